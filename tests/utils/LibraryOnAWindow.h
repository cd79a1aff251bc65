#pragma once
// The utility library started on a real window for each test: appInitFramework with a
// FrameworkWindow's objects before it, appDestroyFramework after it, and whatever the window's
// device reported on the way (leak reports included) as failures. Also the frame a test drew,
// saved with appSaveScreenshot and read back.

#include "Utils.h"

#include "FrameworkTestDevice.h"
#include "FrameworkWindow.h"
#include "GameSession.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LibraryOnAWindow : public testing::Test {
protected:
    /// A window of this size with two or more swapchain images cleared to `clearColor`, and a
    /// depth image for each with `withDepth`.
    LibraryOnAWindow(uint32_t width, uint32_t height, bool withDepth, VkClearColorValue clearColor)
        : caller(width, height, 2, withDepth, clearColor), m_width(width), m_height(height)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(appInitFramework(caller.gpu().instance(), caller.surface(), caller.gpu().physicalDevice(), caller.gpu().device(),
                                     caller.gpu().queue(), caller.config()));
    }

    void TearDown() override
    {
        if (gfxFrameworkInitialized()) appDestroyFramework();
        const std::vector<std::string> findings = caller.finish();
        EXPECT_TRUE(findings.empty()) << joined(findings);
    }

    /// Waits for the frame just ended, saves the acquired image with appSaveScreenshot (what that
    /// prints goes to `printed`, if given), presents it, and returns the picture read back.
    Screenshot saveAndPresent(std::string* printed = nullptr)
    {
        vkQueueWaitIdle(caller.gpu().queue());
        const VkImage image = caller.config().swapchainImages[gfxGetCurrentSwapChainImageIndex()].colorAttachmentImageDetails.imageHandle;
        testing::internal::CaptureStdout();
        appSaveScreenshot((dir.path() / "frame").string(), image, m_width, m_height, VK_FORMAT_B8G8R8A8_UNORM, caller.gpu().device(),
                          caller.gpu().physicalDevice(), caller.gpu().queue(), 0);
        const std::string output = testing::internal::GetCapturedStdout();
        if (printed != nullptr) *printed = output;
        gfxPresentCurrentSwapchainImage();
        return readPpm(dir.path() / "frame.ppm");
    }

    FrameworkWindow caller;
    TempDir dir;

private:
    uint32_t m_width;
    uint32_t m_height;
};
