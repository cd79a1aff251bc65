// The smoke on a real (lavapipe) device against the reference smoke shaders (tests/renderer/
// reference): the same particles, simulated by the game's compute shader from the same random
// numbers, drawn by the game's smoke pipeline once with its own shaders and once with the references
// swapped in (ShaderSwap).
//
// The two compute the bumps of a puff's outline in different ways (the five-fold angle formulas
// against an arc tangent and a sine), equal up to rounding. A pixel whose coverage lies within that
// rounding of its noise threshold may come out the other way; a handful of such pixels in a picture
// full of smoke is all the difference there may be.
#include "HeadlessVulkan.h"
#include "PathUtils.h"
#include "ShaderSwap.h"

#include "Vulkan/Particles.h"
#include "Vulkan/Pipelines.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr VkExtent2D kExtent{160, 160};
constexpr VkClearColorValue kBlack{{0.0f, 0.0f, 0.0f, 1.0f}};

class SmokeViews : public testing::Test {
protected:
    void SetUp() override { gpu.createRenderTargets(VK_FORMAT_B8G8R8A8_UNORM, kExtent, kBlack); }

    void TearDown() override
    {
        clearShaderSwaps();
        EXPECT_TRUE(gpu.validationMessages().empty()) << gpu.validationMessages().front();
    }

    /// The game's wheel smoke from four emitters at the corners of a car, seen from behind and above:
    /// 40 frames at 30 per second with the wheels slipping, one more after they stopped (so every
    /// puff has left its emitter and no two lie at one depth), then two frames in which no time
    /// passes. In those nothing dies, so each draw shows exactly the particles alive, whatever order
    /// the compute shader packed them in. The last frame's texels.
    std::vector<uint8_t> drawSmoke(bool withReference)
    {
        VulkanVars& v = gpu.vars();
        if (withReference) {
            for (const char* stage : {"vert", "geom", "frag"}) {
                EXPECT_TRUE(swapShader(std::string("assets/shaders/particle/particle.spirv.") + stage,
                                       std::string(SKIDMIRE_REFERENCE_SHADERS "/particle_reference.spirv.") + stage));
            }
        }
        createSmokeParticlePipeline(v);
        clearShaderSwaps();

        const ShaderInterface computeInterface = makeParticleComputeShaderInterface();
        const std::string computeShader = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
        std::vector<ParticleSystem> systems;
        systems.reserve(4);
        for (int wheel = 0; wheel < 4; ++wheel) {
            ParticleSystem& smoke = systems.emplace_back(v, computeInterface, computeShader.c_str(), 4096, v.smokeParticlePipeline);
            smoke.configureState({0.01f, 0.1f}, {0.5f, 1.5f}, {-0.1f, 0.1f}, {0.125f, 0.35f}, {0.7f, 0.7f, 0.7f, 1.0f},
                                 {0.2f, 1.0f}, 1000.0f);
            smoke.parameters.emitterPosition = glm::vec3(wheel % 2 == 0 ? -0.8f : 0.8f, 0.0f, wheel < 2 ? -1.2f : 1.2f);
        }

        const glm::mat4 view = glm::lookAt(glm::vec3(0.0f, 2.5f, 4.0f), glm::vec3(0.0f, 0.4f, 0.0f), glm::vec3(0, 1, 0));
        glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(50.0f), 1.0f, 0.1f, 50.0f);
        projection[1][1] *= -1.0f; // Vulkan's y points down
        std::srand(2024); // each dispatch draws one random number: both drawings get the same ones
        for (int frame = 0; frame < 43; ++frame) {
            for (ParticleSystem& smoke : systems) {
                smoke.spawnRate = frame < 40 ? 1000.0f : 0.0f;
                smoke.compute(v, frame <= 40 ? 1.0f / 30.0f : 0.0f);
            }
            gpu.submitAndWait([&](VkCommandBuffer cmd) {
                gpu.beginMainPass(cmd, kBlack.float32);
                for (ParticleSystem& smoke : systems) {
                    smoke.render(v, view, projection);
                }
                vkCmdEndRenderPass(cmd);
            });
        }
        std::vector<uint8_t> texels = gpu.readColorTarget();

        vkDeviceWaitIdle(v.device);
        for (ParticleSystem& smoke : systems) {
            smoke.destroy(v);
        }
        destroyPipeline(v, v.smokeParticlePipeline);
        return texels;
    }

    HeadlessVulkan gpu{true};
};

bool isBackground(const std::vector<uint8_t>& texels, size_t at)
{
    return texels[at] == 0 && texels[at + 1] == 0 && texels[at + 2] == 0;
}

} // namespace

TEST_F(SmokeViews, TheSmokeAsTheReferenceShadersDrawIt)
{
    const std::vector<uint8_t> reference = drawSmoke(true);
    const std::vector<uint8_t> game = drawSmoke(false);
    ASSERT_EQ(reference.size(), game.size());

    int smoke = 0;
    int differing = 0;
    for (size_t at = 0; at < reference.size(); at += 4) {
        smoke += isBackground(reference, at) ? 0 : 1;
        differing += std::equal(&reference[at], &reference[at] + 3, &game[at]) ? 0 : 1;
    }
    EXPECT_GT(smoke, 2000) << "too little smoke to compare";
    EXPECT_LE(differing, std::max(3, smoke / 2000)) << "of " << smoke << " smoke pixels";
}
