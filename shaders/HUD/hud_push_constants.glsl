// The HUD push constants, vertex and fragment stages (HUDPushConstants in
// src/Vulkan/ShaderBlocks.h, 84 bytes).
layout(push_constant, std140) uniform HUDPushConstants {
    mat4 transform; // places the unit quad: translate(centre) x scale(half-size)
    vec4 color;     // colour factor (white in the game); the whole colour without a texture
    int hasTexture; // 1: draw the texture with its alpha, 0: draw color
} hud;
