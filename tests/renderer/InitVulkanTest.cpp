// The whole renderer start-up and tear-down on a real window in a private X server, with the
// validation layer switched on through the environment as a player's debugging session would.
//
// The destroying Vulkan and GLFW calls are wrapped in this program: while destroyVulkan runs, the
// wrappers write down what is released, in order, and hand the calls on to the loader and GLFW.
#include "SceneContent.h"
#include "Vulkan/Setup.h"

#include "XvfbDisplay.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Only calls made while this flag is set are written down, so anything released during initVulkan
// or elsewhere in the test stays out of the list.
bool g_recordingTearDown = false;
/// "<function> <handle>" per call made while g_recordingTearDown is set.
std::vector<std::string> g_tearDown;

// The expected list and the recorded one both use this format, the function name and the handle as
// an integer, so the two compare as plain strings.
template <typename Handle>
std::string released(const char* function, Handle handle)
{
    return std::string(function) + " " + std::to_string(reinterpret_cast<uintptr_t>(handle));
}

template <typename Handle>
void noteRelease(const char* function, Handle handle)
{
    if (g_recordingTearDown) {
        g_tearDown.push_back(released(function, handle));
    }
}

// RTLD_NEXT finds the next definition of the name after this program, which is the loader's or
// GLFW's own function that each wrapper hands on to.
template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Each notes its call, then hands it on.
#define SKIDMIRE_WRAP_DESTROY(function, Parent, Handle)                                                                   \
    extern "C" VKAPI_ATTR void VKAPI_CALL function(Parent parent, Handle handle, const VkAllocationCallbacks* allocator) \
    {                                                                                                                    \
        noteRelease(#function, handle);                                                                                  \
        static const auto handOn = next<PFN_##function>(#function);                                                      \
        handOn(parent, handle, allocator);                                                                               \
    }

// Each wrapper is an exported function under the Vulkan name, so the program's calls reach it
// before the loader; the static handOn looks the real function up once, on the first call.
SKIDMIRE_WRAP_DESTROY(vkDestroyFramebuffer, VkDevice, VkFramebuffer)
SKIDMIRE_WRAP_DESTROY(vkDestroyRenderPass, VkDevice, VkRenderPass)
SKIDMIRE_WRAP_DESTROY(vkDestroySampler, VkDevice, VkSampler)
SKIDMIRE_WRAP_DESTROY(vkDestroyImageView, VkDevice, VkImageView)
SKIDMIRE_WRAP_DESTROY(vkDestroyImage, VkDevice, VkImage)
SKIDMIRE_WRAP_DESTROY(vkFreeMemory, VkDevice, VkDeviceMemory)
SKIDMIRE_WRAP_DESTROY(vkDestroyDescriptorPool, VkDevice, VkDescriptorPool)
SKIDMIRE_WRAP_DESTROY(vkDestroySwapchainKHR, VkDevice, VkSwapchainKHR)
SKIDMIRE_WRAP_DESTROY(vkDestroyCommandPool, VkDevice, VkCommandPool)
SKIDMIRE_WRAP_DESTROY(vkDestroySurfaceKHR, VkInstance, VkSurfaceKHR)

extern "C" VKAPI_ATTR void VKAPI_CALL vkFreeCommandBuffers(VkDevice device, VkCommandPool pool, uint32_t count,
                                                          const VkCommandBuffer* buffers)
{
    // Each freed command buffer is noted on its own, so freeing one buffer adds one entry.
    for (uint32_t i = 0; i < count; ++i) {
        noteRelease("vkFreeCommandBuffers", buffers[i]);
    }
    static const auto handOn = next<PFN_vkFreeCommandBuffers>("vkFreeCommandBuffers");
    handOn(device, pool, count, buffers);
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator)
{
    noteRelease("vkDestroyDevice", device);
    static const auto handOn = next<PFN_vkDestroyDevice>("vkDestroyDevice");
    handOn(device, allocator);
}

// Dispatchable handles such as the device and the instance are noted the same way, by their
// pointer value.
extern "C" VKAPI_ATTR void VKAPI_CALL vkDestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator)
{
    noteRelease("vkDestroyInstance", instance);
    static const auto handOn = next<PFN_vkDestroyInstance>("vkDestroyInstance");
    handOn(instance, allocator);
}

extern "C" void glfwDestroyWindow(GLFWwindow* window)
{
    noteRelease("glfwDestroyWindow", window);
    static const auto handOn = next<void (*)(GLFWwindow*)>("glfwDestroyWindow");
    handOn(window);
}

extern "C" void glfwTerminate()
{
    // glfwTerminate has no handle, so it is noted with a null pointer and appears as
    // "glfwTerminate 0".
    noteRelease("glfwTerminate", static_cast<void*>(nullptr));
    static const auto handOn = next<void (*)()>("glfwTerminate");
    handOn();
}

namespace {

/// What destroyVulkan must release, in its order: each stage of initVulkan undone, the last made
/// first, and the window and GLFW at the very end.
std::vector<std::string> expectedTearDown(const VulkanVars& vars)
{
    // Built from vars before destroyVulkan runs, so every handle is still the one initVulkan made;
    // the shadow-map objects come first, then the shared sampler and descriptor pool, the main
    // targets and the swapchain image views.
    std::vector<std::string> order = {
        released("vkDestroyFramebuffer", vars.shadowFramebuffer),
        released("vkDestroyRenderPass", vars.shadowRenderPass),
        released("vkDestroySampler", vars.shadowMapSampler),
        released("vkDestroyImageView", vars.shadowMapImageView),
        released("vkDestroyImage", vars.shadowMapImage),
        released("vkFreeMemory", vars.shadowMapMemory),
        released("vkDestroySampler", vars.sampler),
        released("vkDestroyDescriptorPool", vars.descriptorPool),
    };
    for (VkFramebuffer framebuffer : vars.framebuffers) {
        order.push_back(released("vkDestroyFramebuffer", framebuffer));
    }
    order.push_back(released("vkDestroyRenderPass", vars.renderPass));
    order.push_back(released("vkDestroyImage", vars.depthImage));
    order.push_back(released("vkFreeMemory", vars.depthImageMemory));
    order.push_back(released("vkDestroyImageView", vars.depthImageView));
    for (VkImageView view : vars.swapchainImageViews) {
        order.push_back(released("vkDestroyImageView", view));
    }
    for (const std::string& last : {released("vkDestroySwapchainKHR", vars.swapchain), released("vkFreeCommandBuffers", vars.commandBuffer),
                                    released("vkDestroyCommandPool", vars.commandPool), released("vkDestroyDevice", vars.device),
                                    released("vkDestroySurfaceKHR", vars.surface), released("vkDestroyInstance", vars.instance),
                                    released("glfwDestroyWindow", vars.window), released("glfwTerminate", static_cast<void*>(nullptr))}) {
        order.push_back(last);
    }
    return order;
}

// Size of the virtual screen; a full-screen window must take exactly this size.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class InitVulkan : public testing::Test {
protected:
    // The display is made first, as a member, and the environment variable then makes the Vulkan
    // loader enable the validation layer for every instance the test creates.
    InitVulkan() : display(kScreenWidth, kScreenHeight)
    {
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    }
    // Unset so later tests do not start with the layer forced on.
    ~InitVulkan() override { unsetenv("VK_INSTANCE_LAYERS"); }

    // A 320 x 200 window whose aspect 1.6 equals 320 / 200, cleared to blue; the full-screen test
    // expects width, height and aspect to be overwritten.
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

    // initVulkan, the checks, destroyVulkan (in its order); whatever was printed on the way comes back.
    std::string runSetUp(VulkanArgs& args, const std::function<void(VulkanVars&)>& check)
    {
        // Standard output is captured across both initVulkan and destroyVulkan, so validation
        // messages printed on the way end up in the returned string.
        testing::internal::CaptureStdout();
        VulkanVars vars{};
        initVulkan(vars, args, kSceneDescriptors);
        check(vars);
        // The device must be idle before teardown, and the expected order is taken while vars
        // still holds the handles.
        vkDeviceWaitIdle(vars.device);
        const std::vector<std::string> expected = expectedTearDown(vars);
        // The list is cleared first so entries from an earlier test cannot leak in, and recording
        // covers destroyVulkan alone.
        g_tearDown.clear();
        g_recordingTearDown = true;
        destroyVulkan(vars);
        g_recordingTearDown = false;
        const std::string output = testing::internal::GetCapturedStdout();
        // Whole-list equality, so a missing, extra or reordered release each fail the test.
        EXPECT_EQ(g_tearDown, expected);
        return output;
    }

    XvfbDisplay display;
};

// The swapchain extent, the per-image views and framebuffers and the GLFW window size must all
// agree with the requested size.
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
        // Either of the two 8-bit sRGB channel orders is accepted.
        EXPECT_EQ(vars.swapchainImageFormat == VK_FORMAT_B8G8R8A8_SRGB || vars.swapchainImageFormat == VK_FORMAT_R8G8B8A8_SRGB, true);

        // Colour first, then depth.
        ASSERT_EQ(vars.clearValues.size(), 2u);
        // The colour clear is the configured background (0, 0, 1) with alpha 1, and depth clears
        // to 1 with stencil 0.
        EXPECT_EQ(vars.clearValues[0].color.float32[0], 0.0f);
        EXPECT_EQ(vars.clearValues[0].color.float32[1], 0.0f);
        EXPECT_EQ(vars.clearValues[0].color.float32[2], 1.0f);
        EXPECT_EQ(vars.clearValues[0].color.float32[3], 1.0f);
        EXPECT_EQ(vars.clearValues[1].depthStencil.depth, 1.0f);
        EXPECT_EQ(vars.clearValues[1].depthStencil.stencil, 0u);

        // The main and shadow passes, the shadow framebuffer, pool, sampler and command buffer are
        // all made by initVulkan itself.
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
    // The captured output must hold no validation message ID, no validation error and no ERROR
    // line.
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

// In full screen the window takes the 1024 x 768 screen, and args is rewritten to that size with
// aspect 1024 / 768 ≈ 1.333.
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
