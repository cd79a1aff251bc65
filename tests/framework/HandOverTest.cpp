// The tests gfxInitFramework applies to what it is handed, with their exact messages.

#include "FatalError.h"
#include "FrameworkTestDevice.h"

#include "Forgeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {
// Stand-ins for handles that the hand-over tests only compare against null.
template <typename Handle>
Handle fakeHandle(uintptr_t value)
{
    return reinterpret_cast<Handle>(value);
}

struct HandOver {
    VkInstance instance = fakeHandle<VkInstance>(0x10);
    VkSurfaceKHR surface = fakeHandle<VkSurfaceKHR>(0x20);
    VkPhysicalDevice physicalDevice = fakeHandle<VkPhysicalDevice>(0x30);
    VkDevice device = fakeHandle<VkDevice>(0x40);
    VkQueue queue = fakeHandle<VkQueue>(0x50);
    GfxSwapchainConfig config;
};

GfxSwapchainImageDetails colorDetails(uintptr_t handle)
{
    return {fakeHandle<VkImage>(handle), VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, {}};
}

// Three colour-only compositions on a 1280 x 720 swapchain: passes every test.
HandOver goodHandOver()
{
    HandOver h;
    h.config.swapchainHandle = fakeHandle<VkSwapchainKHR>(0x60);
    h.config.imageExtent = {1280, 720};
    for (uintptr_t i = 0; i < 3; ++i) {
        h.config.swapchainImages.push_back({colorDetails(0x100 + i), {}});
    }
    return h;
}

// The message of the fatal error, or "" when the tests pass.
std::string failureOf(const std::function<void()>& call)
{
    const FatalOutcome outcome = runCatchingFatal(call);
    const std::string& message = outcome.message;
    const std::string& printed = outcome.printed;
    if (!message.empty()) {
        // The fatal line names the framework's source file.
        EXPECT_EQ(printed.rfind("ERROR:   " + message + " (in Forgeline.cpp at line #", 0), 0u) << printed;
    }
    return message;
}

constexpr VkImageUsageFlags colorUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
constexpr VkImageUsageFlags depthUsage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

std::string handOverFailure(const HandOver& h)
{
    return failureOf([&] { testHandOverArguments(h.instance, h.surface, h.physicalDevice, h.device, h.queue, h.config); });
}
} // namespace

TEST(HandOverTests, StopAtTheFirstFaultyArgumentWithItsMessage)
{
    struct Case {
        const char* label;
        std::function<void(HandOver&)> spoil;
        const char* expected;
    };
    const Case cases[] = {
        {"all good", [](HandOver&) {}, ""},
        {"instance", [](HandOver& h) { h.instance = VK_NULL_HANDLE; h.device = VK_NULL_HANDLE; },
         "Invalid VkInstance passed to gfxInitFramework"},
        {"surface", [](HandOver& h) { h.surface = VK_NULL_HANDLE; }, "Invalid VkSurfaceKHR passed to gfxInitFramework"},
        {"physical device", [](HandOver& h) { h.physicalDevice = VK_NULL_HANDLE; },
         "Invalid VkPhysicalDevice passed to gfxInitFramework"},
        {"device", [](HandOver& h) { h.device = VK_NULL_HANDLE; }, "Invalid VkDevice passed to gfxInitFramework"},
        {"queue before an empty composition list",
         [](HandOver& h) { h.queue = VK_NULL_HANDLE; h.config.swapchainImages.clear(); },
         "Invalid VkQueue passed to gfxInitFramework"},
        {"swapchain", [](HandOver& h) { h.config.swapchainHandle = VK_NULL_HANDLE; },
         "Invalid VkSwapchainKHR passed to gfxInitFramework"},
        {"extent 0 x 720 is invalid, not small", [](HandOver& h) { h.config.imageExtent = {0, 720}; },
         "Invalid VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent"},
        {"extent 1280 x 0", [](HandOver& h) { h.config.imageExtent = {1280, 0}; },
         "Invalid VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent"},
        {"extent 100 x 720", [](HandOver& h) { h.config.imageExtent = {100, 720}; },
         "VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128)"},
        {"extent 128 x 127", [](HandOver& h) { h.config.imageExtent = {128, 127}; },
         "VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128)"},
        {"extent 128 x 128 is enough", [](HandOver& h) { h.config.imageExtent = {128, 128}; }, ""},
        {"no compositions", [](HandOver& h) { h.config.swapchainImages.clear(); },
         "No data about swapchain images passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages"},
        {"composition 2 without colour image, before any format test",
         [](HandOver& h) {
             h.config.swapchainImages[0].colorAttachmentImageDetails.imageFormat = VK_FORMAT_UNDEFINED;
             h.config.swapchainImages[2].colorAttachmentImageDetails.imageHandle = VK_NULL_HANDLE;
         },
         "No/invalid color attachment image details passed to gfxInitFramework through "
         "GfxSwapchainConfig::swapchainImages[2]::colorAttachmentImageDetails"},
        {"colour format of composition 1",
         [](HandOver& h) { h.config.swapchainImages[1].colorAttachmentImageDetails.imageFormat = VK_FORMAT_UNDEFINED; },
         "Invalid VkFormat passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages[1]::imageDetails[0]::imageFormat"},
        {"colour usage of composition 1",
         [](HandOver& h) { h.config.swapchainImages[1].colorAttachmentImageDetails.imageUsage = 0; },
         "Invalid VkImageUsageFlags passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages[1]::imageDetails[0]::imageUsage"},
        {"depth usage of composition 0 before colour format of composition 1",
         [](HandOver& h) {
             h.config.swapchainImages[0].depthAttachmentImageDetails = {fakeHandle<VkImage>(0x200), VK_FORMAT_D32_SFLOAT, 0, {}};
             h.config.swapchainImages[1].colorAttachmentImageDetails.imageFormat = VK_FORMAT_UNDEFINED;
         },
         "Invalid VkImageUsageFlags passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages[0]::imageDetails[1]::imageUsage"},
        {"depth format of composition 2",
         [](HandOver& h) {
             h.config.swapchainImages[2].depthAttachmentImageDetails = {fakeHandle<VkImage>(0x200), VK_FORMAT_UNDEFINED,
                                                                        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, {}};
         },
         "Invalid VkFormat passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages[2]::imageDetails[1]::imageFormat"},
        {"absent depth image with format 0 and usage 0 is fine",
         [](HandOver& h) { h.config.swapchainImages[1].depthAttachmentImageDetails = {VK_NULL_HANDLE, VK_FORMAT_UNDEFINED, 0, {}}; },
         ""},
    };
    for (const Case& c : cases) {
        HandOver h = goodHandOver();
        c.spoil(h);
        EXPECT_EQ(handOverFailure(h), c.expected) << c.label;
    }
}

// Every framebuffer must fit the one render pass built from composition 0. Real images, so that the
// configurations are what a caller would hand over.
TEST(HandOverTests, CompositionsMustMatchTheFirstOne)
{
    FrameworkTestDevice gpu;
    auto image = [&](VkFormat format, VkImageUsageFlags usage) {
        return gfxCreateDeviceLocalImageWithBackingMemory(gpu.physicalDevice(), gpu.device(), 128, 128, format, usage);
    };
    std::vector<VkImage> images;
    auto color = [&](VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
        images.push_back(image(format, colorUsage));
        return GfxSwapchainImageDetails{images.back(), format, colorUsage, {}};
    };
    auto depth = [&](VkImageUsageFlags usage = depthUsage) {
        images.push_back(image(VK_FORMAT_D32_SFLOAT, usage));
        return GfxSwapchainImageDetails{images.back(), VK_FORMAT_D32_SFLOAT, usage, {}};
    };

    struct Case {
        const char* label;
        std::vector<GfxSwapchainFramebufferComposition> compositions;
        const char* expected;
    };
    const Case cases[] = {
        {"matching colour and depth", {{color(), depth()}, {color(), depth()}}, ""},
        {"composition 1 lacks the depth image",
         {{color(), depth()}, {color(), {}}},
         "If one GfxSwapchainFramebufferComposition entry has a valid depth image handle set, all other "
         "GfxSwapchainFramebufferComposition entries must have valid depth image handles set, too. However, swapchainImages[0] has "
         "a valid handle, while swapchainImages[1]  has a invalid handle"},
        {"composition 2 has a depth image the first lacks",
         {{color(), {}}, {color(), {}}, {color(), depth()}},
         "If one GfxSwapchainFramebufferComposition entry has a valid depth image handle set, all other "
         "GfxSwapchainFramebufferComposition entries must have valid depth image handles set, too. However, swapchainImages[0] has "
         "a invalid handle, while swapchainImages[2]  has a valid handle"},
        {"composition 1 colour format",
         {{color(), {}}, {color(VK_FORMAT_B8G8R8A8_UNORM), {}}},
         "Corresponding GfxSwapchainImageDetails::imageFormat entries must be set to the same formats! However, element[1, 0] is "
         "set to B8G8R8A8Unorm, while element[0, 0] is set to R8G8B8A8Unorm"},
        {"composition 1 depth usage",
         {{color(), depth()}, {color(), depth(depthUsage | VK_IMAGE_USAGE_SAMPLED_BIT)}},
         "Corresponding GfxSwapchainImageDetails::imageUsage entries must be set to the same values! However, element[1, 1] is set "
         "to { Sampled | DepthStencilAttachment }, while element[0, 1] is set to { DepthStencilAttachment }"},
    };
    gpu.handOverToFramework();
    for (const Case& c : cases) {
        GfxSwapchainConfig config{fakeHandle<VkSwapchainKHR>(0x60), {128, 128}, c.compositions};
        // The order in which initialisation applies them: per composition, then per attachment.
        const std::string message = failureOf([&] {
            for (size_t i = 0; i < config.swapchainImages.size(); ++i) {
                testCompositionConsistency(config, i);
                for (size_t j = 0; j < gfxGetAttachmentsOfComposition(config.swapchainImages[i]).size(); ++j) {
                    testAttachmentConsistency(config, i, j);
                }
            }
        });
        EXPECT_EQ(message, c.expected) << c.label;
    }
    for (VkImage created : images) gfxDestroyDeviceLocalImageAndItsBackingMemory(created);
    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << gpu.validationFindings().front();
}
