// One smoke particle, 64 bytes in both particle storage buffers (std430; ParticleRecord in
// src/Vulkan/ShaderBlocks.h). Written by particle.comp, read by particle.vert.
struct Particle {
    vec3 position;  // world position, metres
    float age;      // seconds since it was spawned
    vec3 velocity;  // metres per second
    float lifetime; // seconds it lives in all
    vec4 color;     // RGB colour and current opacity (alpha falls to 0 over the lifetime)
    float size;     // half-size of its camera-facing quad, metres
    float growth;   // increase of size per second, metres
    float seed;     // random number 0 to 1 fixed at spawn: varies the outline of the puff
    float padding;  // pads the record to 64 bytes
};
