// The camera block, binding 0 of the particle vertex and geometry shaders (ParticleCameraUniforms
// in src/Vulkan/ShaderBlocks.h, 128 bytes).
layout(set = 0, binding = 0, std140) uniform ParticleCameraUniforms {
    mat4 view;       // world to view
    mat4 projection; // view to clip space
} camera;
