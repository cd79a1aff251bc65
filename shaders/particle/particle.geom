#version 450
#extension GL_GOOGLE_include_directive : require
// Smoke particles: each live point becomes a quad facing the camera, of half-size `size`.

#include "particle_camera.glsl"

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

layout(location = 0) in vec4 inColor[];
layout(location = 1) in float inSize[];
layout(location = 2) in float inSeed[];
layout(location = 3) in vec2 inPhase[];

layout(location = 0) out vec4 color;
layout(location = 1) out vec2 corner; // -1 to 1 across the quad
layout(location = 2) out float seed;
layout(location = 3) flat out vec2 phase; // the same for the whole quad

void main()
{
    if (inSize[0] <= 0.0 || inColor[0].a <= 0.0) {
        return; // nothing to see
    }
    const vec4 centre = gl_in[0].gl_Position; // view space
    const vec2 corners[4] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
    for (int i = 0; i < 4; ++i) {
        color = inColor[0];
        corner = corners[i];
        seed = inSeed[0];
        phase = inPhase[0];
        // Offsets in the view plane keep the quad square to the camera.
        gl_Position = camera.projection * (centre + vec4(corners[i] * inSize[0], 0.0, 0.0));
        EmitVertex();
    }
    EndPrimitive();
}
