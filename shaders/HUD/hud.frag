#version 450
#extension GL_GOOGLE_include_directive : require
// HUD quads: the texture with its own alpha (blended over the scene), or the flat colour.

#include "hud_push_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D hudTexture;

layout(location = 0) in vec2 texcoord;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = hud.hasTexture == 1 ? texture(hudTexture, texcoord) * hud.color : hud.color;
}
