#pragma once
// The blocks the game's shaders read, as C++ records copied byte for byte into uniform buffers or
// push constants. Each follows the std140 rules of its GLSL declaration (shaders/), so the offsets
// below are part of the shader interface: the static_asserts keep the two sides in step.
// Matrices are column-major, as glm stores them.

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>

/// Set 0 binding 0 of the scene-object vertex and fragment shaders (320 bytes).
struct SceneObjectUniforms {
    glm::vec4 color;          ///< RGBA colour factor; multiplied into the surface colour when alpha is non-zero
    glm::mat4 model;          ///< model-to-world matrix
    glm::mat4 normalMatrix;   ///< transpose of the inverse of model
    glm::mat4 viewProjection; ///< camera projection x view
    glm::vec4 cameraPosition; ///< camera position in world space, w = 1
    glm::vec4 material;       ///< lighting coefficients: ambient, diffuse, specular, shininess exponent
    glm::mat4 lightSpace;     ///< light projection x light view, for the shadow-map look-up
    int32_t drawNormals;      ///< 1: show the world normal as colour
    int32_t drawTexcoords;    ///< 1: show the texture coordinates as colour
    int32_t hasVertexColors;  ///< 1: vertex binding 2 holds colours, 0: texture coordinates (u, v, 0)
    int32_t padding;          ///< pads the block to 320 bytes
};

static_assert(sizeof(SceneObjectUniforms) == 320);
static_assert(offsetof(SceneObjectUniforms, color) == 0);
static_assert(offsetof(SceneObjectUniforms, model) == 16);
static_assert(offsetof(SceneObjectUniforms, normalMatrix) == 80);
static_assert(offsetof(SceneObjectUniforms, viewProjection) == 144);
static_assert(offsetof(SceneObjectUniforms, cameraPosition) == 208);
static_assert(offsetof(SceneObjectUniforms, material) == 224);
static_assert(offsetof(SceneObjectUniforms, lightSpace) == 240);
static_assert(offsetof(SceneObjectUniforms, drawNormals) == 304);
static_assert(offsetof(SceneObjectUniforms, drawTexcoords) == 308);
static_assert(offsetof(SceneObjectUniforms, hasVertexColors) == 312);

/// Set 0 binding 0 of the shadow vertex shader (64 bytes): lightSpace x model of one object.
using SceneObjectShadowUniforms = glm::mat4;

static_assert(sizeof(SceneObjectShadowUniforms) == 64);

/// Binding 0 of the particle compute shader (96 bytes). What the ranges mean is defined with the
/// particle record in shaders/particle/particle_record.glsl.
struct ParticleParameters {
    glm::vec3 emitterPosition; ///< world position where new particles appear
    float deltaTime;           ///< seconds since the previous dispatch
    glm::vec2 range1;          ///< (minimum, maximum) start half-size, metres
    glm::vec2 range2;          ///< (minimum, maximum) lifetime, seconds
    glm::vec2 range3;          ///< (minimum, maximum) horizontal start speed along x and z, metres per second
    glm::vec2 range4;          ///< (minimum, maximum) upward start speed, metres per second
    glm::vec4 baseColor;       ///< RGBA 0 to 1 of a new particle; alpha is its starting opacity
    glm::vec2 range5;          ///< (minimum, maximum) growth of the puff's width, metres per second
    uint32_t spawnCount;       ///< particles to spawn in this dispatch
    uint32_t aliveCount;       ///< live particles written by the previous dispatch
    glm::vec2 random;          ///< (r, r), r in 0 to 999 drawn per frame: seeds the shader's random numbers
    uint32_t maxParticles;     ///< capacity of each particle buffer
    uint32_t padding;          ///< pads the block to 96 bytes
};

static_assert(sizeof(ParticleParameters) == 96);
static_assert(offsetof(ParticleParameters, emitterPosition) == 0);
static_assert(offsetof(ParticleParameters, deltaTime) == 12);
static_assert(offsetof(ParticleParameters, range1) == 16);
static_assert(offsetof(ParticleParameters, range2) == 24);
static_assert(offsetof(ParticleParameters, range3) == 32);
static_assert(offsetof(ParticleParameters, range4) == 40);
static_assert(offsetof(ParticleParameters, baseColor) == 48);
static_assert(offsetof(ParticleParameters, range5) == 64);
static_assert(offsetof(ParticleParameters, spawnCount) == 72);
static_assert(offsetof(ParticleParameters, aliveCount) == 76);
static_assert(offsetof(ParticleParameters, random) == 80);
static_assert(offsetof(ParticleParameters, maxParticles) == 88);

/// Binding 0 of the particle vertex and geometry shaders (128 bytes), in the same buffer as the
/// parameters: written after the dispatch that read them has finished.
struct ParticleCameraUniforms {
    glm::mat4 view;       ///< world to view
    glm::mat4 projection; ///< view to Vulkan clip space
};

static_assert(sizeof(ParticleCameraUniforms) == 128);
static_assert(offsetof(ParticleCameraUniforms, view) == 0);
static_assert(offsetof(ParticleCameraUniforms, projection) == 64);

/// One particle in the particle storage buffers (64 bytes, std430). The program only zero-fills the
/// buffers; the compute, vertex and geometry shaders read and write the records.
struct ParticleRecord {
    glm::vec3 position; ///< world position, metres
    float age;          ///< seconds since it was spawned
    glm::vec3 velocity; ///< metres per second
    float lifetime;     ///< seconds it lives in all
    glm::vec4 color;    ///< RGB colour and current opacity (alpha falls to 0 over the lifetime)
    float size;         ///< half-size of its camera-facing quad, metres
    float growth;       ///< increase of size per second, metres
    float seed;         ///< random number 0 to 1 fixed at spawn: varies the outline of the puff
    float padding;      ///< pads the record to 64 bytes
};

static_assert(sizeof(ParticleRecord) == 64);
static_assert(offsetof(ParticleRecord, age) == 12);
static_assert(offsetof(ParticleRecord, velocity) == 16);
static_assert(offsetof(ParticleRecord, lifetime) == 28);
static_assert(offsetof(ParticleRecord, color) == 32);
static_assert(offsetof(ParticleRecord, size) == 48);
static_assert(offsetof(ParticleRecord, growth) == 52);

/// Push constants of the HUD vertex and fragment shaders (84 bytes, offset 0).
struct HUDPushConstants {
    glm::mat4 transform; ///< translate(centre) x scale(half-size, y stretched by width / height)
    glm::vec4 color;     ///< colour factor; the game always pushes white
    int32_t hasTexture;  ///< 1: draw the texture with its alpha, 0: draw color
};

static_assert(sizeof(HUDPushConstants) == 84);
static_assert(offsetof(HUDPushConstants, transform) == 0);
static_assert(offsetof(HUDPushConstants, color) == 64);
static_assert(offsetof(HUDPushConstants, hasTexture) == 80);
