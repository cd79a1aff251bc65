// A frame whose acquire failed: the exception is the caller's to catch, and a loop that goes on
// anyway is told that the swapchain is out of date (or what else the acquire said), not that a
// present is missing. The acquire's failure comes from the wrapped vkAcquireNextImageKHR
// (InterposedVulkanCalls.h), as a minimised or resized window gives it on other drivers.

#include "FrameworkWindow.h"
#include "InterposedVulkanCalls.h"
#include "TestTriangle.h"

#include "CallFailures.h"
#include "FatalError.h"

#include <gtest/gtest.h>

namespace {
constexpr uint32_t kSize = 256;

std::string outOfDate()
{
    return "The swapchain is out of date (VK_ERROR_OUT_OF_DATE_KHR from the acquire in the last gfxWaitForNextSwapchainImage): no "
           "image was acquired, and this swapchain gives none any more. Re-create the swapchain (a minimised window needs a size "
           "again first) and hand it over anew with gfxDestroyFramework and gfxInitFramework, as Forgeline.h describes!";
}

std::string failedWith(const std::string& result)
{
    return "The acquire in the last gfxWaitForNextSwapchainImage failed with " + result +
           ": no swapchain image was acquired, so no frame can follow on this swapchain. Hand over a new one with gfxDestroyFramework "
           "and gfxInitFramework, as Forgeline.h describes!";
}
} // namespace

// Each case in a child: the fatal error terminates GLFW, and a wait that blocked on the fence only
// a present signals would otherwise hang the suite.
TEST(AcquireFailure, TheNextFrameCallNamesTheFailedAcquire)
{
    struct Case {
        const char* label;
        VkResult failure;                           ///< what the second frame's acquire returns
        std::function<void(FrameworkWindow&)> goOn; ///< what the caller does after catching it
        std::string fatal;                          ///< "" when the caller goes on without a fatal error
    };
    const Case cases[] = {
        {"out of date, then the next wait", VK_ERROR_OUT_OF_DATE_KHR, [](FrameworkWindow&) { gfxWaitForNextSwapchainImage(); },
         outOfDate()},
        {"out of date, then the frame's recording", VK_ERROR_OUT_OF_DATE_KHR, [](FrameworkWindow&) { gfxStartRecordingCommands(); },
         outOfDate()},
        {"out of date, then the frame's end", VK_ERROR_OUT_OF_DATE_KHR, [](FrameworkWindow&) { gfxEndRecordingCommands(); }, outOfDate()},
        {"out of date, then the frame's present", VK_ERROR_OUT_OF_DATE_KHR, [](FrameworkWindow&) { gfxPresentCurrentSwapchainImage(); },
         outOfDate()},
        {"surface lost, then the next wait", VK_ERROR_SURFACE_LOST_KHR, [](FrameworkWindow&) { gfxWaitForNextSwapchainImage(); },
         failedWith("VK_ERROR_SURFACE_LOST_KHR")},
        {"out of date, then handed over anew",
         VK_ERROR_OUT_OF_DATE_KHR,
         [](FrameworkWindow& caller) {
             gfxDestroyFramework();
             caller.initFramework();
             for (size_t frame = 0; frame < 2 * caller.config().swapchainImages.size(); ++frame) {
                 drawTriangleFrame(VK_NULL_HANDLE, VK_NULL_HANDLE);
             }
         },
         ""},
    };
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ChildOutcome> outcome = runInChildWithin(std::chrono::seconds(60), [&] {
            FrameworkWindow caller(kSize, kSize, 3, false, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}}, Validation::STANDARD,
                                   FrameworkWindow::Display::INHERITED);
            ChildOutcome result;
            caller.initFramework();
            drawTriangleFrame(VK_NULL_HANDLE, VK_NULL_HANDLE);
            callfailures::failCall("vkAcquireNextImageKHR", 1, c.failure);
            try {
                gfxWaitForNextSwapchainImage();
                result.note = "the acquire did not throw\n";
            } catch (const vk::SystemError& error) {
                result.note = std::string(error.what()).substr(0, std::string("vk::Device::acquireNextImageKHR").size()) + "\n";
            }
            result.fatal = runCatchingFatal([&] { c.goOn(caller); });
            if (result.fatal.message.empty()) result.note += joined(caller.finish());
            return result;
        });
        ASSERT_TRUE(outcome.has_value()) << "the caller crashed or did not come back within 60 seconds";
        EXPECT_EQ(outcome->note, "vk::Device::acquireNextImageKHR\n"); // thrown to the caller; no validation findings
        EXPECT_EQ(outcome->fatal.message, c.fatal);
        if (!c.fatal.empty()) {
            EXPECT_EQ(outcome->fatal.printed.rfind("ERROR:   " + c.fatal + " (in Forgeline.cpp at line #", 0), 0u) << outcome->fatal.printed;
        }
    }
}
