#pragma once
// GPU smoke: one ParticleSystem is one emitter simulated and drawn entirely on the graphics card.
// Each frame a compute dispatch advances the previous frame's particles from one storage buffer into
// the other (ping-pong), spawning new ones at the emitter and counting the survivors in a one-word
// counter; the smoke-particle pipeline then draws the live particles as points that its geometry
// shader turns into camera-facing puffs. The simulation itself is shaders/particle/particle.comp.

#include "DescriptorBudget.h"
#include "ShaderBlocks.h"
#include "ShaderInterface.h"
#include "VulkanVars.h"

#include <glm/glm.hpp>

#include <cstdint>

/// Work-group width of the particle compute shader.
inline constexpr uint32_t kParticleWorkGroupSize = 512;

/// The particle compute shader's interface, which main builds once and hands to every system:
/// binding 0 the parameters (uniform buffer), 1 the previous particles, 2 the next particles and 3
/// the counter (storage buffers), one descriptor each, compute stage only; no vertex input.
ShaderInterface makeParticleComputeShaderInterface();

/// Work groups one dispatch covers: maxParticles / 512 + 1 (integer division).
uint32_t particleDispatchGroupCount(uint32_t maxParticles);

/// Particles to spawn this frame: t = deltaTime x spawnRate + accumulator; a positive t spawns its
/// whole part and carries the fraction, anything else spawns none and carries t unchanged.
uint32_t accountSpawns(float deltaTime, float spawnRate, float& accumulator);

/// What one system takes from the descriptor pool: two compute sets (parameters, two particle buffers,
/// counter) and two draw sets (camera block, particles).
inline constexpr DescriptorBudget kParticleSystemDescriptors{.sets = 4, .uniformBuffers = 4, .storageBuffers = 8};

/// One smoke emitter. A plain record: it may be copied or moved bitwise (as a growing std::vector
/// does), and exactly one copy is destroyed with destroy(). Main thread only.
class ParticleSystem {
public:
    /// Creates the buffers (zero-filled), descriptor sets, compute pipeline and command buffer of a
    /// system of `count` particles. `computeShaderPath` is already resolved; `graphicsPipeline` is
    /// VulkanVars::smokeParticlePipeline (copied, not owned). Run after the pipelines exist.
    ParticleSystem(VulkanVars& vars, const ShaderInterface& computeInterface, const char* computeShaderPath, unsigned long count,
                   VulkanPipeline graphicsPipeline);

    /// Stores the shader's five ranges and base colour (meanings in ParticleParameters) and the
    /// spawn rate in particles per second. Call before the first compute.
    void configureState(glm::vec2 range1, glm::vec2 range2, glm::vec2 range3, glm::vec2 range4, glm::vec4 baseColor,
                        glm::vec2 range5, float spawnRate);

    /// Changes the colour of particles spawned from now on.
    void configureBaseColor(glm::vec4 baseColor);

    /// Once per frame, after the frame fence and before the frame is recorded: reads back the
    /// previous count, uploads the parameters and submits this frame's dispatch with its own fence.
    /// The dispatch's output is cleared over the previous count first, so the draw, which shows that
    /// many records, finds only this frame's particles and empty records there.
    void compute(VulkanVars& vars, float deltaTime);

    /// Inside the main render pass: waits for this frame's dispatch, uploads the camera block and
    /// records the draw into VulkanVars::commandBuffer. Fatal without a compute since the last render.
    void render(VulkanVars& vars, const glm::mat4& view, const glm::mat4& projection);

    /// Releases everything the system owns; call once, after the device has gone idle.
    void destroy(VulkanVars& vars);

    // Construction steps, in this order: compute side, then graphics side.
    void prepareCompute(VulkanVars& vars, const ShaderInterface& computeInterface, const char* computeShaderPath);
    void prepareComputeDs(VulkanVars& vars);
    void prepareGraphic(VulkanVars& vars);
    void prepareGraphicsDs(VulkanVars& vars);

    VulkanBuffer particleBufferA;  ///< maxParticles x 64 bytes, device-local
    VulkanBuffer particleBufferB;  ///< maxParticles x 64 bytes, device-local
    VulkanBuffer counterBuffer;    ///< 4 bytes, device-local: live particles written by a dispatch
    bool pingPong = true;          ///< picks the set pair; flipped at the start of each compute
    VulkanBuffer uniformBuffer;    ///< 128 bytes, host-coherent: parameters for the dispatch, then the camera block
    VulkanBuffer stagingBuffer;    ///< maxParticles x 64 bytes, host-coherent: zero-fill and counter read-back
    uint32_t maxParticles = 0;     ///< capacity
    VkDescriptorSetLayout computeDescriptorSetLayout = VK_NULL_HANDLE;
    VkDescriptorSet computeDescriptorSets[2] = {}; ///< [0]: uniform, A, B, counter; [1]: uniform, B, A, counter
    VkPipelineLayout computePipelineLayout = VK_NULL_HANDLE;
    VkPipeline computePipeline = VK_NULL_HANDLE;
    VulkanPipeline graphicsPipeline;               ///< copy of smokeParticlePipeline; not owned
    VkDescriptorSet graphicsDescriptorSets[2] = {}; ///< [0]: uniform, B; [1]: uniform, A
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE; ///< the dispatch's own, re-recorded every frame
    VkFence computeFence = VK_NULL_HANDLE;          ///< signalled by the dispatch, waited and reset by render
    VkShaderModule computeShaderModule = VK_NULL_HANDLE;
    ParticleParameters parameters{};               ///< CPU copy of the parameter block
    float spawnRate = 0.0f;                        ///< particles per second for the next compute
    float spawnAccumulator = 0.0f;                 ///< fraction of a particle carried to the next frame
    float configuredSpawnRate = 0.0f;              ///< the rate given to configureState
    glm::mat4 viewMatrix{0.0f};                    ///< camera block of the last draw
    glm::mat4 projectionMatrix{0.0f};
    bool computeSubmitted = false;                 ///< set by compute, required and cleared by render
};
