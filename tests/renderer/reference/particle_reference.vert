#version 450
#extension GL_GOOGLE_include_directive : require
// Reference for SmokeViewsTest: the smoke particles' vertex shader as the game drew with it while
// the outline came from atan and sin, kept unchanged so that today's smoke can be compared with it.
//
// Smoke particles: no vertex input; vertex i is particle i of the storage buffer, passed on in
// view space for the geometry shader to expand.

#include "particle_record.glsl"
#include "particle_camera.glsl"

layout(set = 0, binding = 1, std430) readonly buffer Particles {
    Particle particles[];
} storage;

layout(location = 0) out vec4 color;
layout(location = 1) out float size;
layout(location = 2) out float seed;

void main()
{
    const Particle particle = storage.particles[gl_VertexIndex];
    color = particle.color;
    size = particle.size;
    seed = particle.seed;
    gl_Position = camera.view * vec4(particle.position, 1.0); // view space; projected per corner
}
