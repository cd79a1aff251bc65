// The framework's accessors before anything has been handed over.

#include "Forgeline.h"

#include <gtest/gtest.h>

TEST(FrameworkState, AccessorsReturnTheStartValuesBeforeInitialisation)
{
    EXPECT_FALSE(gfxFrameworkInitialized());
    EXPECT_EQ(gfxGetDevice(), VK_NULL_HANDLE);
    EXPECT_EQ(gfxGetRenderpass(), VK_NULL_HANDLE);
    EXPECT_EQ(gfxGetBasicPipeline(), VK_NULL_HANDLE);
    EXPECT_EQ(gfxGetNumFramebuffers(), 0u);
    EXPECT_EQ(gfxGetNumClearValues(), 0u);
    EXPECT_EQ(gfxGetCurrentSwapChainImageIndex(), 0u);
}
