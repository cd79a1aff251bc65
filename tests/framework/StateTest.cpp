// The framework before anything has been handed over: accessors give the start values, and the
// calls that need an initialised framework stop with their own messages.

#include "Forgeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// Nothing here initialises the framework, so accessors must give false, null handles and zero
// counts.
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

TEST(FrameworkState, CallsNeedingAnInitialisedFrameworkStopWithTheirMessage)
{
    const std::string notInitialised = "Framework not initialized. Ensure to invoke gfxInitFramework beforehand!";
    GfxGraphicsPipelineConfig files;
    files.vertexShader = "shader.vert";
    files.fragmentShader = "shader.frag";
    // This is a non-null handle that no call here created. It reaches the lookup paths without any
    // real pipeline.
    const VkPipeline unknown = reinterpret_cast<VkPipeline>(uintptr_t{0x1234});
    struct Case {
        const char* label;
        std::function<void()> call;
        std::string expected;
    };
    // Most calls stop with the shared message. The command buffer, framebuffer (index 0 against 0
    // available) and layout lookups fail on their own checks first.
    const Case cases[] = {
        {"wait", [] { gfxWaitForNextSwapchainImage(); }, notInitialised},
        {"start", [] { gfxStartRecordingCommands(); }, notInitialised},
        {"end", [] { gfxEndRecordingCommands(); }, notInitialised},
        {"present", [] { gfxPresentCurrentSwapchainImage(); }, notInitialised},
        {"command buffer", [] { gfxGetCurrentCommandBuffer(); },
         "There are no command buffers. Have you called gfxStartRecordingCommands beforehand?"},
        {"framebuffer", [] { gfxGetCurrentFramebuffer(); }, "The given index[0] is larger than the number of available framebuffers[0]"},
        {"pipeline from files", [&] { gfxCreateGraphicsPipeline(files, false); }, notInitialised},
        {"pipeline from memory", [&] { gfxCreateGraphicsPipeline(files, true); }, notInitialised},
        {"destroy pipeline", [&] { gfxDestroyGraphicsPipeline(unknown); },
         "Framework not initialized. Ensure to not invoke gfxDestroyFramework beforehand! gfxDestroyGraphicsPipeline(...) was called "
         "without an initialized framework: call it before gfxDestroyFramework (or after the next gfxInitFramework)."},
        {"bind descriptor set", [&] { gfxBindDescriptorSetToPipeline(VK_NULL_HANDLE, unknown); }, notInitialised},
        {"layout of an unknown pipeline", [&] { gfxGetLayoutForPipeline(unknown); },
         "Couldn't find the VkPipeline passed to gfxBindDescriptorSetToPipeline. Is it a valid handle and has it been created with "
         "gfxCreateGraphicsPipeline(...)?"},
    };
    // Each call is expected to print an ERROR line and throw std::runtime_error. If a call returns
    // normally, `message` stays empty and the comparison fails.
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        std::string message;
        try {
            c.call();
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(message, c.expected) << c.label;
        // rfind with position 0 checks that the printed text begins with the ERROR line. The line
        // number after '#' is not compared.
        EXPECT_EQ(printed.rfind("ERROR:   " + c.expected + " (in Forgeline.cpp at line #", 0), 0u) << c.label << ": " << printed;
    }

    // A reload with nothing registered only says so, initialised or not.
    testing::internal::CaptureStdout();
    // With no pipelines registered, the reload only logs a count of 0 and then returns.
    gfxHotReloadPipelines();
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("LOG:     About to hot-reload 0 known graphics pipelines... (in Forgeline.cpp", 0), 0u);
}
