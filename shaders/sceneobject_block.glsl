// The scene object's block, set 0 binding 0 of sceneobject.vert and sceneobject.frag
// (SceneObjectUniforms in src/Vulkan/ShaderBlocks.h, 320 bytes, std140).
layout(set = 0, binding = 0, std140) uniform SceneObjectUniforms {
    vec4 color;          // colour factor, multiplied in where alpha is non-zero
    mat4 model;          // model to world
    mat4 normalMatrix;   // transpose(inverse(model))
    mat4 viewProjection; // camera projection x view
    vec4 cameraPosition; // world position of the camera, w = 1
    vec4 material;       // ambient, diffuse, specular coefficients and the shininess exponent
    mat4 lightSpace;     // light projection x light view
    int drawNormals;     // 1: show normals as colour
    int drawTexcoords;   // 1: show texture coordinates as colour
    int hasVertexColors; // 1: location 2 is a colour, 0: texture coordinates (u, v, 0)
} object;
