// gfxInitFramework and gfxDestroyFramework on a real window, swapchain and device.

#include "FrameworkWindow.h"

#include "ForgelineState.h"

#include <gtest/gtest.h>

#include <set>

namespace {
constexpr uint32_t kSize = 256;
} // namespace

TEST(FrameworkInit, ColourOnlyCompositionsThenTearDownAndAgainWithFewer)
{
    FrameworkWindow caller(kSize, kSize, 4, false);
    const uint32_t images = static_cast<uint32_t>(caller.config().swapchainImages.size());
    ASSERT_GE(images, 4u);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(caller.initFramework());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // extents match: no warning
    EXPECT_TRUE(gfxFrameworkInitialized());
    EXPECT_EQ(gfxGetDevice(), caller.gpu().device());
    EXPECT_EQ(gfxGetNumFramebuffers(), images);
    EXPECT_EQ(gfxGetNumClearValues(), images);
    EXPECT_NE(gfxGetRenderpass(), VK_NULL_HANDLE);
    EXPECT_NE(gfxGetBasicPipeline(), VK_NULL_HANDLE);
    EXPECT_FALSE(mHasDepthAttachments);
    EXPECT_EQ(mSrcStages0, 0x1400u); // transfer and colour-attachment output, which the acquire wait chains with
    EXPECT_EQ(mSrcAccess0, 0x1000u);
    EXPECT_EQ(mDstStages0, 0x480u);
    EXPECT_EQ(mDstAccess0, 0x120u);
    // Frames wait for the acquired image at mDstStages0: the first dependency's source stages must
    // meet them, or the image's layout transition does not wait for the presentation engine.
    EXPECT_NE(mSrcStages0 & mDstStages0, 0u);
    for (uint32_t i = 0; i < images; ++i) {
        EXPECT_EQ(mSwapchainImageViews[i].size(), 1u);
        EXPECT_EQ(mClearValues[i].size(), 1u);
        EXPECT_EQ(mClearValues[i][0].color.float32[2], 1.0f);
    }
    EXPECT_EQ(mImagesInFlightFenceIndices, std::vector<int32_t>(images, -1));
    EXPECT_EQ(mFrameId, -1);
    EXPECT_EQ(mFrameInFlightIndex, -1);
    EXPECT_EQ(vkGetFenceStatus(caller.gpu().device(), mSyncHostWithDeviceFence[0].get()), VK_SUCCESS); // created signalled
    // One render-finished semaphore per image: a present may still wait on an image's semaphore when
    // the next frame, on another image, signals its own.
    ASSERT_EQ(mRenderFinishedSemaphores.size(), images);
    std::set<VkSemaphore> distinct;
    for (const auto& semaphore : mRenderFinishedSemaphores) {
        distinct.insert(semaphore.get());
    }
    EXPECT_EQ(distinct.size(), images);

    gfxDestroyFramework();
    EXPECT_FALSE(gfxFrameworkInitialized());
    EXPECT_EQ(gfxGetDevice(), caller.gpu().device());
    EXPECT_EQ(gfxGetNumFramebuffers(), 0u);
    EXPECT_EQ(gfxGetNumClearValues(), 0u);
    EXPECT_EQ(gfxGetRenderpass(), VK_NULL_HANDLE);

    // Everything is built afresh from the new configuration: a swapchain of fewer images.
    caller.recreateSwapchain(3);
    const uint32_t fewer = static_cast<uint32_t>(caller.config().swapchainImages.size());
    ASSERT_LT(fewer, images);
    EXPECT_TRUE(caller.initFramework());
    EXPECT_EQ(gfxGetNumFramebuffers(), fewer);
    EXPECT_EQ(gfxGetNumClearValues(), fewer);
    EXPECT_EQ(mImagesInFlightFenceIndices.size(), fewer);
    EXPECT_EQ(mRenderFinishedSemaphores.size(), fewer);

    const auto findings = caller.finish(); // tears the framework down, then the device
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(FrameworkInit, DepthCompositionsGiveTwoAttachmentsAndTheDepthMasks)
{
    FrameworkWindow caller(kSize, kSize, 3, true);
    const uint32_t images = static_cast<uint32_t>(caller.config().swapchainImages.size());
    EXPECT_TRUE(caller.initFramework());
    EXPECT_TRUE(mHasDepthAttachments);
    EXPECT_EQ(mSrcStages0, 0x1300u);
    EXPECT_EQ(mSrcAccess0, 0x1400u);
    EXPECT_EQ(mDstStages0, 0x780u);
    EXPECT_EQ(mDstAccess0, 0x720u);
    EXPECT_NE(mSrcStages0 & mDstStages0, 0u); // chains with the wait for the acquired image
    EXPECT_EQ(gfxGetNumFramebuffers(), images);
    for (uint32_t i = 0; i < images; ++i) {
        ASSERT_EQ(mSwapchainImageViews[i].size(), 2u);
        ASSERT_EQ(mClearValues[i].size(), 2u);
        EXPECT_EQ(mClearValues[i][0].color.float32[2], 1.0f); // colour first
        EXPECT_EQ(mClearValues[i][1].depthStencil.depth, 1.0f); // then depth
    }
    EXPECT_NE(gfxGetBasicPipeline(), VK_NULL_HANDLE);
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(FrameworkInit, AnExtentOtherThanTheSurfacesIsOnlyAWarning)
{
    FrameworkWindow caller(kSize, kSize, 3, false);
    GfxSwapchainConfig smaller = caller.config();
    smaller.imageExtent = {200, 128}; // framebuffers may be smaller than their images
    testing::internal::CaptureStdout();
    EXPECT_TRUE(caller.initFramework(smaller));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("WARNING: Swapchain config's extents[200x128] do not match the surface capabilities' extents[256x256] (in "
                            "Forgeline.cpp at line #",
                            0),
              0u)
        << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_TRUE(gfxFrameworkInitialized());
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}
