#version 450
#extension GL_GOOGLE_include_directive : require
// HUD quads: the unit square placed in normalised device coordinates, in front of everything.

#include "hud_push_constants.glsl"

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec2 texcoord;

void main()
{
    texcoord = inTexcoord;
    const vec4 placed = hud.transform * vec4(inPosition, 0.0, 1.0);
    gl_Position = vec4(placed.xy, 0.0, 1.0); // depth 0: the HUD is never hidden by the scene
}
