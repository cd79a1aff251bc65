#version 450
#extension GL_GOOGLE_include_directive : require
// Smoke simulation, one invocation per particle slot: ages, moves, grows and fades the particles of
// the previous frame (binding 1), keeps the survivors and spawns new ones at the emitter, writing
// both packed into binding 2 and counting them in binding 3.

#include "particle_record.glsl"

// The dispatch covers maxParticles / 512 + 1 work groups.
layout(local_size_x = 512) in;

layout(set = 0, binding = 0, std140) uniform ParticleParameters {
    vec3 emitterPosition; // world position where new particles appear
    float deltaTime;      // seconds since the previous dispatch
    vec2 range1;          // (minimum, maximum) start half-size, metres
    vec2 range2;          // (minimum, maximum) lifetime, seconds
    vec2 range3;          // (minimum, maximum) horizontal start speed along x and z, metres per second
    vec2 range4;          // (minimum, maximum) upward start speed, metres per second
    vec4 baseColor;       // RGBA of a new particle; alpha is its starting opacity
    vec2 range5;          // (minimum, maximum) growth of the puff's width, metres per second
    uint spawnCount;      // particles to spawn in this dispatch
    uint aliveCount;      // live particles in binding 1
    vec2 random;          // (r, r), r in 0 to 999 drawn per frame: seeds this dispatch's random numbers
    uint maxParticles;    // capacity of bindings 1 and 2
} params;

layout(set = 0, binding = 1, std430) readonly buffer PreviousParticles {
    Particle particles[];
} previous;

layout(set = 0, binding = 2, std430) writeonly buffer NextParticles {
    Particle particles[];
} next;

layout(set = 0, binding = 3, std430) buffer ParticleCounter {
    uint count; // live particles in binding 2; the program sets it to 0 before each dispatch
} counter;

// Horizontal speed lost per second: smoke slows down as it leaves the wheel.
const float drag = 0.8;
// Upward acceleration of the warm smoke, metres per second squared.
const float buoyancy = 0.6;

// PCG hash: a well-mixed 32-bit value from any 32-bit input.
uint hash(uint value)
{
    const uint state = value * 747796405u + 2891336453u;
    const uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

// Uniform random number 0 to 1, advancing the caller's state.
float nextRandom(inout uint state)
{
    state = hash(state);
    return float(state) / 4294967295.0;
}

float randomIn(vec2 range, inout uint state)
{
    return mix(range.x, range.y, nextRandom(state));
}

// A packed slot in binding 2, or maxParticles when the buffer is full.
uint claimSlot()
{
    const uint slot = atomicAdd(counter.count, 1u);
    if (slot >= params.maxParticles) {
        atomicAdd(counter.count, 0xFFFFFFFFu); // give the count back: it never exceeds the capacity
        return params.maxParticles;
    }
    return slot;
}

void main()
{
    const uint index = gl_GlobalInvocationID.x;
    if (index >= params.maxParticles) {
        return;
    }

    // Survivor: particle `index` of the previous frame, one time step on.
    if (index < params.aliveCount) {
        Particle particle = previous.particles[index];
        particle.age += params.deltaTime;
        if (particle.age < particle.lifetime) {
            const float slowdown = max(1.0 - drag * params.deltaTime, 0.0);
            particle.velocity.xz *= slowdown;
            particle.velocity.y += buoyancy * params.deltaTime;
            particle.position += particle.velocity * params.deltaTime;
            particle.size += particle.growth * params.deltaTime;
            const float remaining = 1.0 - particle.age / particle.lifetime;
            particle.color.a = params.baseColor.a * remaining;
            const uint slot = claimSlot();
            if (slot < params.maxParticles) {
                next.particles[slot] = particle;
            }
        }
    }

    // Newcomer `index` of this frame, as long as the survivors leave room for it.
    if (index < params.spawnCount && params.aliveCount + index < params.maxParticles) {
        uint state = hash(index * 9781u + uint(params.random.x) * 6271u + 1u);
        Particle particle;
        particle.position = params.emitterPosition;
        particle.age = 0.0;
        const float direction = 6.28318531 * nextRandom(state);
        const float speed = randomIn(params.range3, state);
        particle.velocity = vec3(cos(direction) * speed, randomIn(params.range4, state), sin(direction) * speed);
        particle.lifetime = max(randomIn(params.range2, state), 1e-3);
        particle.color = params.baseColor;
        particle.size = randomIn(params.range1, state);
        particle.growth = 0.5 * randomIn(params.range5, state); // the half-size grows by half the width
        particle.seed = nextRandom(state);
        particle.padding = 0.0;
        const uint slot = claimSlot();
        if (slot < params.maxParticles) {
            next.particles[slot] = particle;
        }
    }
}
