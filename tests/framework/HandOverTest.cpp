// The tests gfxInitFramework applies to what it is handed, with their exact messages, in the order
// gfxInitFramework itself applies them.

#include "FatalError.h"
#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include "ForgelineState.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {
// Each side of the windows below is this size, which is also the smallest extent side the
// hand-over accepts: 128 x 127 is refused, while 128 x 128 initialises.
constexpr uint32_t kSize = 128;

// Stand-ins for handles that the hand-over tests only compare against null: a hand-over that
// fails is rejected before anything in it is used.
template <typename Handle>
Handle fakeHandle(uintptr_t value)
{
    // Each call gets its own non-zero value, so every fake handle is non-null and told apart from
    // the others, which is all the null tests look at.
    return reinterpret_cast<Handle>(value);
}

// Every handle starts non-null; config starts with no swapchain, extent or compositions until
// goodHandOver fills them in.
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
    // Handle, format, usage and a default last member: a colour image that passes the format and
    // usage tests, with no depth image beside it.
    return {fakeHandle<VkImage>(handle), VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, {}};
}

// Three colour-only compositions on a 1280 x 720 swapchain: passes every hand-over test.
HandOver goodHandOver()
{
    HandOver h;
    h.config.swapchainHandle = fakeHandle<VkSwapchainKHR>(0x60);
    h.config.imageExtent = {1280, 720};
    // Images 0x100, 0x101 and 0x102, with the depth details left empty, so no composition has a
    // depth image and the depth tests never apply.
    for (uintptr_t i = 0; i < 3; ++i) {
        h.config.swapchainImages.push_back({colorDetails(0x100 + i), {}});
    }
    return h;
}

// The message of the fatal error, or "" when initialisation went through.
std::string failureOf(const std::function<void()>& call)
{
    // runCatchingFatal gives the fatal message (empty when the call returned) and everything
    // printed while it ran.
    const FatalOutcome outcome = runCatchingFatal(call);
    if (!outcome.message.empty()) {
        // The fatal line names the framework's source file.
        const size_t line = outcome.printed.find("ERROR:   " + outcome.message + " (in Forgeline.cpp at line #");
        EXPECT_NE(line, std::string::npos) << outcome.printed;
    }
    return outcome.message;
}

/// What gfxInitFramework stores; a rejected hand-over leaves all of it as it was.
struct StoredHandOver {
    VkInstance instance;
    VkSurfaceKHR surface;
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    VkQueue queue;
    VkSwapchainKHR swapchain;
    VkDebugUtilsMessengerEXT messenger;
    // Only the number of view lists, not the views in them: enough to see whether the framework
    // began making views.
    size_t views;
    bool initialized;
    // The defaulted comparison covers every member, so a change to any one of them fails the check
    // after a rejected hand-over.
    bool operator==(const StoredHandOver&) const = default;
};

StoredHandOver storedHandOver()
{
    // Read straight from the framework's globals at the moment of the call, so a snapshot taken
    // before a call can be compared with one taken after it.
    return {mInstance, mSurface, mPhysicalDevice, mDevice, mQueue, mSwapchainConfig.swapchainHandle, mDebugUtilsMessenger,
            mSwapchainImageViews.size(), mFrameworkInitialized};
}

// Colour images made for real in CompositionsMustMatchTheFirstOne get this usage; composition
// colour usages are compared, so each colour image uses the same flags.
constexpr VkImageUsageFlags colorUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
constexpr VkImageUsageFlags depthUsage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

// What a failed initialisation leaves in place (messenger, views made so far, clear values) is
// released here, so that the device can go without leak reports.
void releaseWhatAFailedInitialisationLeft()
{
    // Lists are per composition, then per attachment; a null entry is a view that was never made,
    // so it is skipped rather than destroyed.
    for (const auto& views : mSwapchainImageViews) {
        for (VkImageView view : views) {
            if (view != VK_NULL_HANDLE) vkDestroyImageView(mDevice, view, nullptr);
        }
    }
    // Emptied so that the next case, and storedHandOver, start from no views and no clear values.
    mSwapchainImageViews.clear();
    mClearValues.clear();
    if (mDebugUtilsMessenger != VK_NULL_HANDLE) {
        // The messenger is an extension object, so it goes through the dynamic dispatcher; nulling
        // the handle afterwards keeps it from being destroyed a second time.
        vk::Instance(mInstance).destroyDebugUtilsMessengerEXT(mDebugUtilsMessenger, nullptr, mDynamicDispatch);
        mDebugUtilsMessenger = VK_NULL_HANDLE;
    }
}
} // namespace

TEST(HandOverTests, StopAtTheFirstFaultyArgumentBeforeStoringAnything)
{
    struct Case {
        const char* label;
        std::function<void(HandOver&)> spoil;
        const char* expected;
    };
    // Where a case spoils two fields, the message shows which test comes first: the VkInstance
    // test runs before the VkDevice test, and the VkQueue test runs before the test for an empty
    // composition list.
    const Case cases[] = {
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
         "VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128): 100 x 720 pixels, "
         "while both sides must be at least 128. Wait while the window is smaller (glfwWaitEvents), or keep it from getting smaller "
         "with glfwSetWindowSizeLimits."},
        {"extent 128 x 127", [](HandOver& h) { h.config.imageExtent = {128, 127}; },
         "VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128): 128 x 127 pixels, "
         "while both sides must be at least 128. Wait while the window is smaller (glfwWaitEvents), or keep it from getting smaller "
         "with glfwSetWindowSizeLimits."},
        {"no compositions", [](HandOver& h) { h.config.swapchainImages.clear(); },
         "No data about swapchain images passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages"},
        {"composition 2 without colour image, before any format test",
         [](HandOver& h) {
             // Composition 0 gets a bad format as well, yet composition 2's missing colour image
             // is reported: every colour handle is tested before any format.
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
             // Composition 0's depth usage is reported ahead of composition 1's colour format, so
             // one composition's attachments are all tested before the next one's.
             h.config.swapchainImages[0].depthAttachmentImageDetails = {fakeHandle<VkImage>(0x200), VK_FORMAT_D32_SFLOAT, 0, {}};
             h.config.swapchainImages[1].colorAttachmentImageDetails.imageFormat = VK_FORMAT_UNDEFINED;
         },
         "Invalid VkImageUsageFlags passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages[0]::imageDetails[1]::imageUsage"},
        {"depth format of composition 2",
         [](HandOver& h) {
             // A depth image with a handle and the right usage but an undefined format: the format
             // of a present depth image is tested as well.
             h.config.swapchainImages[2].depthAttachmentImageDetails = {fakeHandle<VkImage>(0x200), VK_FORMAT_UNDEFINED,
                                                                        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, {}};
         },
         "Invalid VkFormat passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages[2]::imageDetails[1]::imageFormat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh good hand-over per case, so only this case's spoil can make it fail.
        HandOver h = goodHandOver();
        c.spoil(h);
        const StoredHandOver before = storedHandOver();
        // The fake handles are never used, because each of these hand-overs is rejected before
        // anything in it is used; a case that passed would reach them.
        EXPECT_EQ(failureOf([&] { gfxInitFramework(h.instance, h.surface, h.physicalDevice, h.device, h.queue, h.config); }), c.expected);
        // A rejected hand-over must leave every stored handle, the view count and the initialised
        // flag as they were before the call.
        EXPECT_TRUE(storedHandOver() == before);
    }
}

// The limits of the hand-over tests, on a real window: these hand-overs initialise.
TEST(HandOverTests, AcceptTheSmallestExtentAndAnAbsentDepthImageOfAnyFormat)
{
    FrameworkWindow caller(kSize, kSize, 3, false);
    struct Case {
        const char* label;
        std::function<void(GfxSwapchainConfig&)> change;
    };
    const Case cases[] = {
        {"as the window has it", [](GfxSwapchainConfig&) {}},
        {"extent 128 x 128 is enough", [](GfxSwapchainConfig& config) { config.imageExtent = {128, 128}; }},
        {"absent depth image with format 0 and usage 0",
         [](GfxSwapchainConfig& config) { config.swapchainImages[1].depthAttachmentImageDetails = {VK_NULL_HANDLE, VK_FORMAT_UNDEFINED, 0, {}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy of the window's own configuration, so each case changes only what it names.
        GfxSwapchainConfig config = caller.config();
        c.change(config);
        EXPECT_EQ(failureOf([&] { caller.initFramework(config); }), "");
        EXPECT_TRUE(gfxFrameworkInitialized());
        // Destroyed only when initialised, so the next case starts over; a failed case has nothing
        // to destroy.
        if (gfxFrameworkInitialized()) gfxDestroyFramework();
    }
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

// Every framebuffer must fit the one render pass built from composition 0. gfxInitFramework tests
// each composition, and each attachment, just before it makes its views: what it made before the
// faulty one stays, the rest is never made. Real images on a real window, since the views of the
// compositions before the faulty one are really created. (A fatal error terminates GLFW, so every
// case has a window of its own.)
TEST(HandOverTests, CompositionsMustMatchTheFirstOne)
{
    using Views = std::vector<std::vector<bool>>; // per composition and attachment: was its view made?
    struct Case {
        const char* label;
        /// The compositions: per composition, whether it has a depth image, with any changes.
        std::function<std::vector<GfxSwapchainFramebufferComposition>(const std::function<GfxSwapchainImageDetails(VkFormat)>& color,
                                                                      const std::function<GfxSwapchainImageDetails(VkImageUsageFlags)>& depth)>
            compositions;
        const char* expected;
        // The views expected after the call, per composition and attachment, for the compositions
        // the case itself lists.
        Views viewsMade;
    };
    using Color = const std::function<GfxSwapchainImageDetails(VkFormat)>&;
    using Depth = const std::function<GfxSwapchainImageDetails(VkImageUsageFlags)>&;
    // Different from the B8G8R8A8 format used in the format case, so the two compositions' colour
    // formats differ there.
    constexpr VkFormat rgba = VK_FORMAT_R8G8B8A8_UNORM;
    const Case cases[] = {
        {"matching colour and depth",
         [](Color color, Depth depth) {
             return std::vector<GfxSwapchainFramebufferComposition>{{color(rgba), depth(depthUsage)}, {color(rgba), depth(depthUsage)}};
         },
         "",
         {{true, true}, {true, true}}},
        {"composition 1 lacks the depth image",
         [](Color color, Depth depth) {
             // Composition 0's two views are made; composition 1 fails before its own views,
             // leaving one slot for its single attachment, unmade.
             return std::vector<GfxSwapchainFramebufferComposition>{{color(rgba), depth(depthUsage)}, {color(rgba), {}}};
         },
         "If one GfxSwapchainFramebufferComposition entry has a valid depth image handle set, all other "
         "GfxSwapchainFramebufferComposition entries must have valid depth image handles set, too. However, swapchainImages[0] has "
         "a valid handle, while swapchainImages[1]  has a invalid handle",
         {{true, true}, {false}}},
        {"composition 2 has a depth image the first lacks",
         [](Color color, Depth depth) {
             // The first two compositions have no depth, so each makes one view; composition 2 is
             // refused with both of its slots left unmade.
             return std::vector<GfxSwapchainFramebufferComposition>{{color(rgba), {}}, {color(rgba), {}}, {color(rgba), depth(depthUsage)}};
         },
         "If one GfxSwapchainFramebufferComposition entry has a valid depth image handle set, all other "
         "GfxSwapchainFramebufferComposition entries must have valid depth image handles set, too. However, swapchainImages[0] has "
         "a invalid handle, while swapchainImages[2]  has a valid handle",
         {{true}, {true}, {false, false}}},
        {"composition 1 colour format",
         [](Color color, Depth) {
             // Element indices read [composition, attachment]: [1, 0] is composition 1's colour
             // image, compared with composition 0's.
             return std::vector<GfxSwapchainFramebufferComposition>{{color(rgba), {}}, {color(VK_FORMAT_B8G8R8A8_UNORM), {}}};
         },
         "Corresponding GfxSwapchainImageDetails::imageFormat entries must be set to the same formats! However, element[1, 0] is "
         "set to B8G8R8A8Unorm, while element[0, 0] is set to R8G8B8A8Unorm",
         {{true}, {false}}},
        {"composition 1 depth usage, after composition 1's colour view",
         [](Color color, Depth depth) {
             // Composition 1's colour view is made before its depth usage is compared, so its
             // views come out as {true, false}: the tests run attachment by attachment.
             return std::vector<GfxSwapchainFramebufferComposition>{{color(rgba), depth(depthUsage)},
                                                                   {color(rgba), depth(depthUsage | VK_IMAGE_USAGE_SAMPLED_BIT)}};
         },
         "Corresponding GfxSwapchainImageDetails::imageUsage entries must be set to the same values! However, element[1, 1] is set "
         "to { Sampled | DepthStencilAttachment }, while element[0, 1] is set to { DepthStencilAttachment }",
         {{true, true}, {true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FrameworkWindow caller(kSize, kSize, 3, false);
        FrameworkTestDevice& gpu = caller.gpu();
        std::vector<VkImage> images;
        // Each call makes a real device-local image of kSize on each side and keeps it in images,
        // so it can be destroyed when the case ends.
        auto image = [&](VkFormat format, VkImageUsageFlags usage) {
            images.push_back(gfxCreateDeviceLocalImageWithBackingMemory(gpu.physicalDevice(), gpu.device(), kSize, kSize, format, usage));
            return GfxSwapchainImageDetails{images.back(), format, usage, {}};
        };
        // A configuration built from scratch: the window's swapchain, a kSize extent, and the
        // case's compositions in place of the window's own.
        GfxSwapchainConfig config{caller.config().swapchainHandle, {kSize, kSize}, {}};
        // Every colour image gets colorUsage; every depth image is D32_SFLOAT with the usage the
        // case asks for.
        config.swapchainImages = c.compositions([&](VkFormat format) { return image(format, colorUsage); },
                                                [&](VkImageUsageFlags usage) { return image(VK_FORMAT_D32_SFLOAT, usage); });
        // One composition per swapchain image: those beyond the case's repeat composition 0, and
        // are never reached after a faulty one.
        Views viewsMade = c.viewsMade;
        while (config.swapchainImages.size() < caller.config().swapchainImages.size()) {
            config.swapchainImages.push_back(config.swapchainImages[0]);
            // With three swapchain images and a case of two compositions, one copy of composition
            // 0 is appended; it is expected to have composition 0's views when the case succeeds,
            // and an empty list when an earlier composition failed.
            viewsMade.push_back(std::string(c.expected).empty() ? viewsMade[0] : std::vector<bool>{});
        }

        EXPECT_EQ(failureOf([&] { caller.initFramework(config); }), c.expected);
        Views made;
        // Rebuilt in the same shape as viewsMade, one list per composition and one flag per view
        // slot.
        for (const auto& views : mSwapchainImageViews) {
            made.emplace_back();
            for (VkImageView view : views) made.back().push_back(view != VK_NULL_HANDLE);
        }
        EXPECT_EQ(made, viewsMade);

        // A hand-over that went through is torn down by the framework; after a failed one, what it
        // left is released here.
        if (gfxFrameworkInitialized()) {
            gfxDestroyFramework();
        } else {
            releaseWhatAFailedInitialisationLeft();
        }
        for (VkImage created : images) {
            // Dropped from the framework's record of images with backing memory before the image
            // is destroyed, so that record keeps no handle to a destroyed image.
            mImagesWithBackingMemory.erase(created);
            vkDestroyImage(gpu.device(), created, nullptr);
        }
        const auto findings = caller.finish();
        EXPECT_TRUE(findings.empty()) << joined(findings);
    }
}

// The acquire may hand out any image of the swapchain, and the index it returns picks the
// composition: fewer compositions than images are refused before anything is stored, naming both
// counts. Each case runs in a child, since a fatal error terminates GLFW, and a hand-over that
// got through would read past the list in its frames.
TEST(HandOverTests, OneCompositionPerSwapchainImage)
{
    struct Case {
        const char* label;
        // Maps the swapchain's image count to how many compositions are handed over; with three
        // images, "one fewer" hands over two.
        std::function<size_t(size_t)> compositionsFor; ///< how many compositions, for the swapchain's number of images
    };
    const Case cases[] = {
        {"one per image", [](size_t images) { return images; }},
        {"one fewer", [](size_t images) { return images - 1; }},
        {"only the first", [](size_t) { return size_t{1}; }},
    };
    // One virtual display for every case; each child's window inherits it rather than starting its
    // own.
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No outcome comes back when the child crashed or ran past the time limit.
        const std::optional<ChildOutcome> outcome = runInChildWithin(std::chrono::seconds(60), [&] {
            FrameworkWindow caller(kSize, kSize, 3, false, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}}, Validation::STANDARD,
                                   FrameworkWindow::Display::INHERITED);
            GfxSwapchainConfig config = caller.config();
            const size_t images = config.swapchainImages.size();
            // Resizing down keeps the first compositions and drops the rest.
            config.swapchainImages.resize(c.compositionsFor(images));
            // Taken before the hand-over, so the note can say whether it stored anything.
            const StoredHandOver before = storedHandOver();
            ChildOutcome result;
            result.fatal = runCatchingFatal([&] {
                caller.initFramework(config);
                // Every image in turn, and each one again after its present.
                for (size_t frame = 0; frame < 2 * images; ++frame) drawTriangleFrame(VK_NULL_HANDLE, VK_NULL_HANDLE);
            });
            // The note starts with the image count, since only the child knows it; the parent
            // reads it back with stoul, which stops at the following space.
            result.note = std::to_string(images) + (storedHandOver() == before ? " untouched" : " stored");
            // Validation findings are gathered only after a hand-over that went through; after a
            // fatal error GLFW is terminated.
            if (result.fatal.message.empty()) result.note += "\n" + joined(caller.finish());
            return result;
        });
        ASSERT_TRUE(outcome.has_value()) << "the hand-over crashed or did not come back within 60 seconds";
        // For example, the note "3 untouched" gives 3 images here.
        const size_t images = std::stoul(outcome->note);
        const size_t compositions = c.compositionsFor(images);
        if (compositions == images) {
            EXPECT_EQ(outcome->fatal.message, "");
            // The joined findings follow the newline, so an empty remainder means there were no
            // validation findings.
            EXPECT_EQ(outcome->note, std::to_string(images) + " stored\n"); // and no validation findings
            continue;
        }
        // For two compositions on a three-image swapchain: "... holds 2 compositions, but the
        // swapchain has 3 images: ...".
        const std::string expected = "GfxSwapchainConfig::swapchainImages passed to gfxInitFramework holds " + std::to_string(compositions) +
                                     " compositions, but the swapchain has " + std::to_string(images) +
                                     " images: hand over one GfxSwapchainFramebufferComposition per swapchain image, in the order of "
                                     "vkGetSwapchainImagesKHR";
        EXPECT_EQ(outcome->fatal.message, expected);
        EXPECT_EQ(outcome->fatal.printed.rfind("ERROR:   " + expected + " (in Forgeline.cpp at line #", 0), 0u) << outcome->fatal.printed;
        // A refused count must leave the snapshot equal to the one taken before the call.
        EXPECT_EQ(outcome->note, std::to_string(images) + " untouched");
    }
}
