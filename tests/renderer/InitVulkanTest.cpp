// The whole renderer start-up and tear-down on a real window in a private X server, with the
// validation layer switched on through the environment as a player's debugging session would.
#include "Vulkan/Setup.h"

#include "XvfbDisplay.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class InitVulkan : public testing::Test {
protected:
    InitVulkan() : display(kScreenWidth, kScreenHeight)
    {
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    }
    ~InitVulkan() override { unsetenv("VK_INSTANCE_LAYERS"); }

    static VulkanArgs settings(bool fullscreen)
    {
        VulkanArgs args;
        args.title = "Skidmire";
        args.width = 320;
        args.height = 200;
        args.fullscreen = fullscreen;
        args.background_r = 0.0f;
        args.background_g = 0.0f;
        args.background_b = 1.0f;
        args.aspect = 1.6f;
        return args;
    }

    // initVulkan, the checks, destroyVulkan; whatever was printed on the way comes back.
    std::string runSetUp(VulkanArgs& args, const std::function<void(VulkanVars&)>& check)
    {
        testing::internal::CaptureStdout();
        VulkanVars vars{};
        initVulkan(vars, args);
        check(vars);
        vkDeviceWaitIdle(vars.device);
        destroyVulkan(vars);
        return testing::internal::GetCapturedStdout();
    }

    XvfbDisplay display;
};

void expectConsistentTargets(const VulkanVars& vars, uint32_t width, uint32_t height)
{
    EXPECT_EQ(vars.swapchainExtent.width, width);
    EXPECT_EQ(vars.swapchainExtent.height, height);
    EXPECT_FALSE(vars.swapchainImages.empty());
    EXPECT_EQ(vars.swapchainImageViews.size(), vars.swapchainImages.size());
    EXPECT_EQ(vars.framebuffers.size(), vars.swapchainImages.size());
    int windowWidth = 0;
    int windowHeight = 0;
    glfwGetWindowSize(vars.window, &windowWidth, &windowHeight);
    EXPECT_EQ(windowWidth, static_cast<int>(width));
    EXPECT_EQ(windowHeight, static_cast<int>(height));
}

TEST_F(InitVulkan, WindowedStartUpFillsTheRecordInOrderAndTearsDownCleanly)
{
    VulkanArgs args = settings(false);
    const std::string output = runSetUp(args, [](VulkanVars& vars) {
        expectConsistentTargets(vars, 320, 200);
        EXPECT_EQ(glfwGetWindowAttrib(vars.window, GLFW_RESIZABLE), GLFW_FALSE);
        EXPECT_EQ(vars.swapchainImageFormat == VK_FORMAT_B8G8R8A8_SRGB || vars.swapchainImageFormat == VK_FORMAT_R8G8B8A8_SRGB, true);

        // Colour first, then depth.
        ASSERT_EQ(vars.clearValues.size(), 2u);
        EXPECT_EQ(vars.clearValues[0].color.float32[0], 0.0f);
        EXPECT_EQ(vars.clearValues[0].color.float32[1], 0.0f);
        EXPECT_EQ(vars.clearValues[0].color.float32[2], 1.0f);
        EXPECT_EQ(vars.clearValues[0].color.float32[3], 1.0f);
        EXPECT_EQ(vars.clearValues[1].depthStencil.depth, 1.0f);
        EXPECT_EQ(vars.clearValues[1].depthStencil.stencil, 0u);

        for (VkRenderPass pass : {vars.renderPass, vars.shadowRenderPass}) {
            EXPECT_NE(pass, VK_NULL_HANDLE);
        }
        EXPECT_NE(vars.shadowFramebuffer, VK_NULL_HANDLE);
        EXPECT_NE(vars.descriptorPool, VK_NULL_HANDLE);
        EXPECT_NE(vars.sampler, VK_NULL_HANDLE);
        EXPECT_NE(vars.commandBuffer, VK_NULL_HANDLE);
        // What the game's start-up adds afterwards is not there yet.
        EXPECT_EQ(vars.sceneObjectPipeline.pipeline, VK_NULL_HANDLE);
        EXPECT_TRUE(vars.hudGeometries.empty());
        EXPECT_TRUE(vars.textures.empty());
    });
    EXPECT_FLOAT_EQ(args.aspect, 1.6f); // a window keeps the configured size and aspect
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

TEST_F(InitVulkan, FullScreenTakesTheMonitorsSizeAndTheSwapchainFollows)
{
    VulkanArgs args = settings(true);
    const std::string output = runSetUp(args, [](VulkanVars& vars) {
        expectConsistentTargets(vars, kScreenWidth, kScreenHeight);
        EXPECT_NE(glfwGetWindowMonitor(vars.window), nullptr);
    });
    EXPECT_EQ(args.width, static_cast<uint32_t>(kScreenWidth));
    EXPECT_EQ(args.height, static_cast<uint32_t>(kScreenHeight));
    EXPECT_FLOAT_EQ(args.aspect, 1024.0f / 768.0f);
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
}

} // namespace
