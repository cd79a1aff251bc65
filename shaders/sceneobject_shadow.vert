#version 450
// Scene objects into the shadow map: depth only, placed by lightSpace x model.

layout(set = 0, binding = 0, std140) uniform SceneObjectShadowUniforms {
    mat4 lightSpaceModel; // light projection x light view x model (64 bytes)
} shadow;

layout(location = 0) in vec3 inPosition;

void main()
{
    gl_Position = shadow.lightSpaceModel * vec4(inPosition, 1.0);
}
