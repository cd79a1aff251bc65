// Smoke particles: spawn accounting and dispatch size, then real systems on lavapipe: what the
// compute shader spawns and how it ages, moves and fades particles, the ping-pong pairing, the
// alive count over many frames, the draw, and the deadlock guard.
#include "HeadlessVulkan.h"

#include "PathUtils.h"
#include "Vulkan/Buffers.h"
#include "Vulkan/Particles.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/ShaderBlocks.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(ParticleSpawns, CarryTheFractionOfAParticleFromFrameToFrame)
{
    struct Frame {
        float deltaTime;
        float rate;
        uint32_t spawned;    ///< expected count
        float accumulator;   ///< expected carry afterwards
    };
    struct Scenario {
        const char* name;
        float startAccumulator;
        std::vector<Frame> frames;
    };
    const Scenario scenarios[] = {
        {"no rate spawns nothing and keeps the carry", 0.25f, {{1.0f / 60, 0, 0, 0.25f}, {0.5f, 0, 0, 0.25f}}},
        {"30 per second at 60 frames alternates 0 and 1", 0.0f,
         {{1.0f / 60, 30, 0, 0.5f}, {1.0f / 60, 30, 1, 0.0f}, {1.0f / 60, 30, 0, 0.5f}, {1.0f / 60, 30, 1, 0.0f}}},
        {"a whole frame of a fast rate", 0.0f, {{0.1f, 1000, 100, 0.0f}}},
        {"a negative rate spawns nothing and carries the negative value", 0.0f,
         {{0.1f, -10, 0, -1.0f}, {0.1f, -10, 0, -2.0f}, {0.5f, 10, 3, 0.0f}}},
    };
    for (const Scenario& s : scenarios) {
        float accumulator = s.startAccumulator;
        for (size_t i = 0; i < s.frames.size(); ++i) {
            const Frame& f = s.frames[i];
            EXPECT_EQ(accountSpawns(f.deltaTime, f.rate, accumulator), f.spawned) << s.name << ", frame " << i;
            EXPECT_NEAR(accumulator, f.accumulator, 1e-4f) << s.name << ", frame " << i;
        }
    }
}

TEST(ParticleDispatch, CoversEveryParticleInGroupsOf512)
{
    EXPECT_EQ(particleDispatchGroupCount(12288), 25u);
    EXPECT_EQ(particleDispatchGroupCount(512), 2u);
    EXPECT_EQ(particleDispatchGroupCount(511), 1u);
    EXPECT_EQ(particleDispatchGroupCount(1), 1u);
}

/// A renderer with the smoke pipeline and the game's particle compute interface.
class ParticleSystems : public testing::Test {
protected:
    ParticleSystems()
    {
        renderer.createRenderTargets(VK_FORMAT_R8G8B8A8_UNORM);
        createSmokeParticlePipeline(renderer.vars());
        computeShaderPath = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
    }

    ~ParticleSystems() override
    {
        destroyPipeline(renderer.vars(), renderer.vars().smokeParticlePipeline);
        for (const std::string& message : renderer.validationMessages()) {
            ADD_FAILURE() << message;
        }
    }

    ParticleSystem makeSystem(unsigned long count)
    {
        return ParticleSystem(renderer.vars(), computeInterface, computeShaderPath.c_str(), count, renderer.vars().smokeParticlePipeline);
    }

    /// One frame as the game runs it: the dispatch, then the draw inside the main pass.
    void frame(ParticleSystem& system, float deltaTime)
    {
        system.compute(renderer.vars(), deltaTime);
        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            const float black[4] = {0, 0, 0, 1};
            renderer.beginMainPass(commandBuffer, black);
            system.render(renderer.vars(), view(), projection());
            vkCmdEndRenderPass(commandBuffer);
        });
    }

    /// Swaps the system's particle buffers for host-visible ones the test can read (the game's are
    /// device-local), and points both set pairs at them.
    void observeParticles(ParticleSystem& system)
    {
        const std::vector<uint8_t> zeros(size_t{system.maxParticles} * sizeof(ParticleRecord));
        for (VulkanBuffer* buffer : {&system.particleBufferA, &system.particleBufferB}) {
            destroyBuffer(renderer.vars(), *buffer);
            *buffer = createAndUploadIntoHostCoherentBuffer(
                renderer.vars(), zeros.data(), zeros.size(),
                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        }
        system.prepareComputeDs(renderer.vars());
        system.prepareGraphicsDs(renderer.vars());
    }

    /// The first `count` records of an observed particle buffer.
    std::vector<ParticleRecord> read(const VulkanBuffer& particles, uint32_t count)
    {
        std::vector<ParticleRecord> records(count);
        void* mapped = nullptr;
        vkMapMemory(renderer.vars().device, particles.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        std::memcpy(records.data(), mapped, count * sizeof(ParticleRecord));
        vkUnmapMemory(renderer.vars().device, particles.memory);
        return records;
    }

    static glm::mat4 view() { return glm::mat4(1.0f); }
    static glm::mat4 projection()
    {
        glm::mat4 p(1.0f); // orthographic, y down, view depth -1..-3 to 0..1
        p[1][1] = -1.0f;
        p[2][2] = -0.5f;
        p[3][2] = -0.5f;
        return p;
    }

    HeadlessVulkan renderer;
    const ShaderInterface computeInterface = makeParticleComputeShaderInterface();
    std::string computeShaderPath;
};

// The game's wheel-smoke settings: size, lifetime, sideways speed, rise speed, colour, growth.
const glm::vec2 kSize(0.01f, 0.1f);
const glm::vec2 kLifetime(0.5f, 1.5f);
const glm::vec2 kSideways(-0.1f, 0.1f);
const glm::vec2 kRise(0.125f, 0.35f);
const glm::vec4 kGrey(0.7f, 0.7f, 0.7f, 1.0f);
const glm::vec2 kGrowth(0.2f, 1.0f);

bool within(float value, glm::vec2 range)
{
    return value >= range.x - 1e-5f && value <= range.y + 1e-5f;
}

TEST_F(ParticleSystems, SpawnAtTheEmitterThenAgeMoveGrowAndFade)
{
    ParticleSystem system = makeSystem(512);
    system.configureState(kSize, kLifetime, kSideways, kRise, kGrey, kGrowth, 100.0f);
    system.parameters.emitterPosition = glm::vec3(1, 2, 3);
    observeParticles(system);
    EXPECT_TRUE(system.pingPong);

    // Frame 1: the first dispatch uses the [1] sets and writes buffer A; the draw shows A with a
    // count of 0 (nothing had been counted before this dispatch).
    frame(system, 0.1f);
    EXPECT_FALSE(system.pingPong);
    EXPECT_EQ(system.parameters.spawnCount, 10u);
    EXPECT_EQ(system.parameters.aliveCount, 0u);
    const std::vector<ParticleRecord> spawned = read(system.particleBufferA, 10);
    for (const ParticleRecord& p : read(system.particleBufferB, 10)) {
        EXPECT_EQ(p.lifetime, 0.0f) << "buffer B is untouched";
    }
    float firstSeed = -1.0f;
    bool seedsDiffer = false;
    for (const ParticleRecord& p : spawned) {
        EXPECT_EQ(p.position, glm::vec3(1, 2, 3));
        EXPECT_EQ(p.age, 0.0f);
        EXPECT_TRUE(within(p.size, kSize)) << p.size;
        EXPECT_TRUE(within(p.lifetime, kLifetime)) << p.lifetime;
        EXPECT_TRUE(within(p.velocity.y, kRise)) << p.velocity.y;
        EXPECT_LE(std::hypot(p.velocity.x, p.velocity.z), 0.1f + 1e-5f);
        EXPECT_TRUE(within(2.0f * p.growth, kGrowth)) << "the width grows at a rate of range5: " << p.growth;
        EXPECT_EQ(p.color, kGrey);
        seedsDiffer = seedsDiffer || (firstSeed >= 0.0f && p.seed != firstSeed);
        firstSeed = p.seed;
    }
    EXPECT_TRUE(seedsDiffer) << "every particle gets its own random values";

    // Frame 2, emitter off: the ten survive into buffer B, a tenth of a second older.
    system.spawnRate = 0.0f;
    frame(system, 0.1f);
    EXPECT_TRUE(system.pingPong);
    EXPECT_EQ(system.parameters.aliveCount, 10u);
    std::vector<ParticleRecord> aged = read(system.particleBufferB, 10);
    // The compute shader packs survivors in any order: match them by their lifetime.
    for (const ParticleRecord& before : spawned) {
        const ParticleRecord* after = nullptr;
        for (const ParticleRecord& candidate : aged) {
            if (candidate.lifetime == before.lifetime && candidate.seed == before.seed) {
                after = &candidate;
            }
        }
        ASSERT_NE(after, nullptr);
        EXPECT_NEAR(after->age, 0.1f, 1e-6f);
        EXPECT_GT(after->velocity.y, before.velocity.y) << "warm smoke rises ever faster";
        EXPECT_NEAR(after->position.y, 2.0f + after->velocity.y * 0.1f, 1e-5f);
        EXPECT_LE(std::abs(after->velocity.x), std::abs(before.velocity.x)) << "sideways drift slows down";
        EXPECT_NEAR(after->size, before.size + before.growth * 0.1f, 1e-5f);
        const float remaining = 1.0f - 0.1f / before.lifetime;
        EXPECT_NEAR(after->color.a, remaining, 1e-5f) << "fades over its lifetime";
        EXPECT_EQ(glm::vec3(after->color), glm::vec3(kGrey));
    }
    system.destroy(renderer.vars());
}

TEST_F(ParticleSystems, AliveCountRisesToTheCapacityAndFallsToZeroOnceTheEmitterStops)
{
    ParticleSystem system = makeSystem(300);
    // Short lives (0.2 to 0.25 s) so the smoke clears within a few frames of 0.1 s.
    system.configureState(kSize, glm::vec2(0.2f, 0.25f), kSideways, kRise, kGrey, kGrowth, 1000.0f);

    std::vector<uint32_t> counts;
    for (int i = 0; i < 6; ++i) {
        frame(system, 0.1f);
        counts.push_back(system.parameters.aliveCount);
    }
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[1], 100u);
    EXPECT_GT(counts[2], counts[1]);
    for (uint32_t count : counts) {
        EXPECT_LE(count, 300u);
    }

    // Emitter off: the rest dies within the longest lifetime.
    system.spawnRate = 0.0f;
    for (int i = 0; i < 5; ++i) {
        frame(system, 0.1f);
    }
    EXPECT_EQ(system.parameters.aliveCount, 0u);
    frame(system, 0.1f);
    EXPECT_EQ(system.parameters.aliveCount, 0u);
    system.destroy(renderer.vars());
}

TEST_F(ParticleSystems, ACrowdedEmitterNeverOverfillsItsBuffers)
{
    ParticleSystem system = makeSystem(64);
    system.configureState(kSize, glm::vec2(10.0f, 10.0f), kSideways, kRise, kGrey, kGrowth, 10000.0f);
    for (int i = 0; i < 4; ++i) {
        frame(system, 0.1f); // 1000 asked for per frame
        EXPECT_LE(system.parameters.aliveCount, 64u);
    }
    EXPECT_EQ(system.parameters.aliveCount, 64u);
    system.destroy(renderer.vars());
}

TEST_F(ParticleSystems, DrawsWhatThisFramesDispatchWrote)
{
    ParticleSystem system = makeSystem(512);
    // One large white puff, spawned at the centre of the view, rising 5 m/s.
    system.configureState(glm::vec2(0.3f, 0.3f), glm::vec2(10.0f, 10.0f), glm::vec2(0, 0), glm::vec2(5, 5),
                          glm::vec4(1, 1, 1, 1), glm::vec2(0, 0), 10.0f);
    system.parameters.emitterPosition = glm::vec3(0, 0, -2);
    frame(system, 0.1f); // spawned, but the draw's count is still 0
    EXPECT_EQ(renderer.pixel(renderer.readColorTarget(), 32, 32), (std::vector<int>{0, 0, 0, 255}));

    // Next frame it has risen half a metre: the draw shows the moved particle, not last frame's.
    system.spawnRate = 0.0f;
    frame(system, 0.1f);
    const std::vector<uint8_t> image = renderer.readColorTarget();
    EXPECT_EQ(renderer.pixel(image, 32, 16), (std::vector<int>{255, 255, 255, 255})) << "the risen puff";
    EXPECT_EQ(renderer.pixel(image, 32, 36), (std::vector<int>{0, 0, 0, 255})) << "where it was spawned";
    EXPECT_EQ(renderer.pixel(image, 4, 4), (std::vector<int>{0, 0, 0, 255}));
    system.destroy(renderer.vars());
}

TEST_F(ParticleSystems, ParticlesThatDiedAreNotDrawnAgainWhenThePopulationShrinks)
{
    // The draw shows as many records as the previous dispatch counted, from the buffer this
    // dispatch wrote. When fewer survive than that, the slots between the two counts must not show
    // the particles that buffer held two frames ago.
    ParticleSystem system = makeSystem(512);
    observeParticles(system);
    const glm::vec3 left(-0.5f, 0, -2);  // drawn around pixel (16, 32)
    const glm::vec3 right(0.5f, 0, -2);  // drawn around pixel (48, 32)
    const glm::vec2 still(0, 0);
    const glm::vec4 white(1, 1, 1, 1);

    // Frame 1: 100 short-lived puffs on the left (buffer A).
    system.configureState(glm::vec2(0.3f), glm::vec2(0.02f), still, still, white, still, 1000.0f);
    system.parameters.emitterPosition = left;
    frame(system, 0.1f);
    // Frame 2, a hundredth of a second on: the 100 survive into B, and 50 long-lived ones join them
    // on the right.
    system.configureState(glm::vec2(0.3f), glm::vec2(100.0f), still, still, white, still, 5000.0f);
    system.parameters.emitterPosition = right;
    frame(system, 0.01f);
    ASSERT_EQ(system.parameters.aliveCount, 100u);
    // Frame 3: the left ones die; only the 50 on the right are written to A, whose first 100 slots
    // held frame 1's puffs. The draw takes the 150 counted in frame 2.
    system.spawnRate = 0.0f;
    frame(system, 0.02f);
    ASSERT_EQ(system.parameters.aliveCount, 150u);

    int visible = 0;
    for (const ParticleRecord& p : read(system.particleBufferA, 150)) {
        if (p.size > 0.0f && p.color.a > 0.0f) {
            ++visible;
            EXPECT_NEAR(p.position.x, right.x, 1e-3f) << "a dead particle is still in the drawn range";
        }
    }
    EXPECT_EQ(visible, 50);
    const std::vector<uint8_t> image = renderer.readColorTarget();
    EXPECT_EQ(renderer.pixel(image, 16, 32), (std::vector<int>{0, 0, 0, 255})) << "dead smoke drawn again";
    EXPECT_EQ(renderer.pixel(image, 48, 32), (std::vector<int>{255, 255, 255, 255})) << "the living smoke";
    system.destroy(renderer.vars());
}

TEST_F(ParticleSystems, WheelSmokeRisesAsGreyPuffsAboveTheEmitter)
{
    // The game's wheel smoke, a second of frames at 30 per second, seen from 3 m away.
    ParticleSystem system = makeSystem(12288);
    system.configureState(kSize, kLifetime, kSideways, kRise, kGrey, kGrowth, 1000.0f);
    system.parameters.emitterPosition = glm::vec3(0, 0, 0);
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0.5f, 3), glm::vec3(0, 0.5f, 0), glm::vec3(0, 1, 0));
    glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    projection[1][1] *= -1.0f; // Vulkan's y points down
    for (int i = 0; i < 30; ++i) {
        system.compute(renderer.vars(), 1.0f / 30);
        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            const float black[4] = {0, 0, 0, 1};
            renderer.beginMainPass(commandBuffer, black);
            system.render(renderer.vars(), view, projection);
            vkCmdEndRenderPass(commandBuffer);
        });
    }
    EXPECT_GT(system.parameters.aliveCount, 500u);

    const glm::vec4 clip = projection * view * glm::vec4(system.parameters.emitterPosition, 1);
    const int emitterRow = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * 64);
    const std::vector<uint8_t> image = renderer.readColorTarget();
    int above = 0;
    int below = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const std::vector<int> p = renderer.pixel(image, x, y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                continue;
            }
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[0] <= 180) << "smoke is grey, at most the base colour";
            (static_cast<int>(y) < emitterRow ? above : below) += 1;
        }
    }
    EXPECT_GT(above, 100) << below << " below";
    EXPECT_GT(above, 3 * below) << above << " above";
    system.destroy(renderer.vars());
}

TEST_F(ParticleSystems, RenderWithoutComputeIsFatal)
{
    ParticleSystem system = makeSystem(512);
    system.configureState(kSize, kLifetime, kSideways, kRise, kGrey, kGrowth, 0.0f);
    testing::internal::CaptureStdout();
    EXPECT_THROW(system.render(renderer.vars(), view(), projection()), std::runtime_error);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(output, std::regex(R"(ERROR:   Trying to render a particlesystem without updating it results in a )"
                                                    R"(deadlock! \(in Particles\.cpp at line #\d+\)\n)")))
        << output;
    system.destroy(renderer.vars());
}

} // namespace
