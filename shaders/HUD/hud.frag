#version 450
#extension GL_GOOGLE_include_directive : require
// HUD quads: the texture with its own alpha (blended over the scene), or the flat colour.

#include "hud_push_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D hudTexture;

layout(location = 0) in vec2 texcoord;

layout(location = 0) out vec4 outColor;

void main()
{
    // Sampled either way and chosen by a select: a branch on the push constant could make the
    // driver build a shader variant per value.
    const vec4 textured = texture(hudTexture, texcoord) * hud.color;
    outColor = mix(hud.color, textured, bvec4(hud.hasTexture == 1));
}
