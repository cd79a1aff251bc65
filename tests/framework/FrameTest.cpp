// Real frames through the frame protocol, drawn with the built-in pipeline; each test once under
// the validation layer's standard checks and once with synchronisation validation as well, which
// finds hazards between the frame's GPU work and the presentation engine.

#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include "BoundedCall.h"
#include "FatalError.h"
#include "ForgelineState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {
constexpr uint32_t kSize = 256;

// One triangle over the middle of the image, in clip space.
void drawFrame(VkBuffer triangle) { drawTriangleFrame(gfxGetBasicPipeline(), triangle); }

class FrameProtocol : public testing::TestWithParam<Validation> {
protected:
    /// The caller's window, validated as the test's parameter asks.
    std::unique_ptr<FrameworkWindow> openWindow(bool withDepth)
    {
        auto caller = std::make_unique<FrameworkWindow>(kSize, kSize, 3, withDepth, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}},
                                                        GetParam());
        if (GetParam() == Validation::SYNCHRONISATION && !caller->gpu().validating()) {
            ADD_FAILURE() << "synchronisation validation needs the validation layer, which is not installed";
        }
        return caller;
    }
};

std::string validationName(const testing::TestParamInfo<Validation>& info) { return nameOf(info.param); }

// Makes the window `size` x `size` pixels and waits until its surface has taken the size (false
// when it never does).
bool growWindowTo(FrameworkWindow& caller, uint32_t size)
{
    glfwSetWindowSize(caller.window(), static_cast<int>(size), static_cast<int>(size));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    VkSurfaceCapabilitiesKHR capabilities{};
    do {
        glfwWaitEventsTimeout(0.05);
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(caller.gpu().physicalDevice(), caller.surface(), &capabilities);
    } while (capabilities.currentExtent.width != size && std::chrono::steady_clock::now() < deadline);
    return capabilities.currentExtent.width == size;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Validation, FrameProtocol, testing::Values(Validation::STANDARD, Validation::SYNCHRONISATION), validationName);

// The synchronisation runs are only worth something if the layer really checks: two copies into
// the same bytes without a barrier between them are a hazard it must report.
TEST(SynchronisationValidation, ReportsAHazardOnTheTestDevice)
{
    FrameworkTestDevice gpu({}, {}, Validation::SYNCHRONISATION);
    ASSERT_TRUE(gpu.validating()) << "synchronisation validation needs the validation layer, which is not installed";
    gpu.handOverToFramework();
    const VkBuffer source = gfxCreateHostCoherentBufferWithBackingMemory(256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    const VkBuffer target = gfxCreateHostCoherentBufferWithBackingMemory(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    gpu.submitAndWait([&](VkCommandBuffer commands) {
        const VkBufferCopy region{0, 0, 64};
        vkCmdCopyBuffer(commands, source, target, 1, &region);
        vkCmdCopyBuffer(commands, source, target, 1, &region);
    });
    gfxDestroyHostCoherentBufferAndItsBackingMemory(target);
    gfxDestroyHostCoherentBufferAndItsBackingMemory(source);
    gpu.withdrawFromFramework();
    ASSERT_EQ(gpu.validationFindings().size(), 1u) << joined(gpu.validationFindings());
    EXPECT_EQ(gpu.validationFindingIds()[0], "SYNC-HAZARD-WRITE-AFTER-WRITE") << gpu.validationFindings()[0];
}

TEST_P(FrameProtocol, DrawsFramesWithOneFrameInFlight)
{
    const auto window = openWindow(true);
    FrameworkWindow& caller = *window;
    const size_t images = caller.config().swapchainImages.size();
    ASSERT_TRUE(caller.initFramework());
    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);

    // Before the first frame the current framebuffer is the first one.
    EXPECT_EQ(gfxGetCurrentFramebuffer(), gfxGetFramebuffer(0));

    for (size_t frame = 0; frame < images + 3; ++frame) {
        const double waited = gfxWaitForNextSwapchainImage();
        EXPECT_GE(waited, 0.0);
        EXPECT_EQ(mFrameId, static_cast<int64_t>(frame)); // -1 after initialisation, then one per wait
        EXPECT_EQ(mFrameInFlightIndex, 0);
        // The previous present marked its image with slot 0; this wait has cleared the mark.
        EXPECT_EQ(mImagesInFlightFenceIndices, std::vector<int32_t>(images, -1));
        EXPECT_EQ(gfxGetCurrentFramebuffer(), gfxGetFramebuffer(gfxGetCurrentSwapChainImageIndex()));

        gfxStartRecordingCommands();
        // A fresh buffer per frame, and never more than one per image plus the new one.
        EXPECT_EQ(mSingleUseCommandBuffers.size(), std::min(frame + 1, images + 1));
        const VkCommandBuffer commands = gfxGetCurrentCommandBuffer();
        gfxCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, gfxGetBasicPipeline());
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &triangle, &offset);
        vkCmdDraw(commands, 3, 1, 0, 0);
        gfxEndRecordingCommands();
        EXPECT_EQ(gfxGetCurrentCommandBuffer(), commands); // still the ended buffer
        gfxPresentCurrentSwapchainImage();
        EXPECT_EQ(mImagesInFlightFenceIndices[gfxGetCurrentSwapChainImageIndex()], 0);
    }
    vkDeviceWaitIdle(caller.gpu().device());

    // The player sees the red triangle on the clear colour.
    const auto middle = caller.screenPixel(kSize / 2, kSize / 2);
    const auto corner = caller.screenPixel(4, 4);
    EXPECT_EQ(middle, (std::array<uint8_t, 3>{255, 0, 0}));
    EXPECT_EQ(corner, (std::array<uint8_t, 3>{0, 0, 255}));

    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST_P(FrameProtocol, ASecondInitialisationClearsWithItsOwnValues)
{
    const auto window = openWindow(false);
    FrameworkWindow& caller = *window;
    ASSERT_TRUE(caller.initFramework());
    gfxDestroyFramework();
    GfxSwapchainConfig green = caller.config();
    for (auto& composition : green.swapchainImages) {
        composition.colorAttachmentImageDetails.clearValue.color = {{0.0f, 1.0f, 0.0f, 1.0f}};
    }
    ASSERT_TRUE(caller.initFramework(green));
    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    // Every image is acquired again after its present, which is where the frame must wait for the
    // presentation engine to let go of it.
    for (size_t frame = 0; frame < 2 * caller.config().swapchainImages.size(); ++frame) drawFrame(triangle);
    vkDeviceWaitIdle(caller.gpu().device());
    EXPECT_EQ(caller.screenPixel(4, 4), (std::array<uint8_t, 3>{0, 255, 0}));
    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST_P(FrameProtocol, FramebufferIndicesAreChecked)
{
    const auto window = openWindow(false);
    FrameworkWindow& caller = *window;
    ASSERT_TRUE(caller.initFramework());
    const uint32_t count = gfxGetNumFramebuffers();
    for (uint32_t index : {count, count + 5}) {
        testing::internal::CaptureStdout();
        std::string message;
        try {
            gfxGetFramebuffer(index);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(message, "The given index[" + std::to_string(index) + "] is larger than the number of available framebuffers[" +
                               std::to_string(count) + "]");
    }
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

namespace {
/// The frame calls of one case, in the caller's order, and the framework's own recording calls.
enum class FrameCall { WAIT, START, BIND_PIPELINE, BIND_SET, END, PRESENT };

void make(FrameCall call)
{
    switch (call) {
    case FrameCall::WAIT: gfxWaitForNextSwapchainImage(); break;
    case FrameCall::START: gfxStartRecordingCommands(); break;
    case FrameCall::BIND_PIPELINE:
        gfxCmdBindPipeline(gfxGetCurrentCommandBuffer(), VK_PIPELINE_BIND_POINT_GRAPHICS, gfxGetBasicPipeline());
        break;
    case FrameCall::BIND_SET: gfxBindDescriptorSetToPipeline(VK_NULL_HANDLE, gfxGetBasicPipeline()); break;
    case FrameCall::END: gfxEndRecordingCommands(); break;
    case FrameCall::PRESENT: gfxPresentCurrentSwapchainImage(); break;
    }
}

/// Makes the calls on a framework initialised on a window of the child's own (on the display of
/// the test process), in a child with a time limit; the report holds the validation findings of a
/// run without fatal error.
std::optional<ChildOutcome> callsInChild(const std::vector<FrameCall>& calls)
{
    return runInChildWithin(std::chrono::seconds(30), [&] {
        FrameworkWindow caller(kSize, kSize, 3, false, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}}, Validation::STANDARD,
                               FrameworkWindow::Display::INHERITED);
        if (!caller.initFramework()) return ChildOutcome{{"initialisation failed", ""}, ""};
        ChildOutcome outcome;
        outcome.fatal = runCatchingFatal([&] {
            for (FrameCall call : calls) make(call);
        });
        // Calls in a valid order leave the validation layer silent.
        if (outcome.fatal.message.empty()) outcome.note = joined(caller.finish());
        return outcome;
    });
}
} // namespace

// A frame loop with an early `continue` waits a second time without a present. That wait used to
// block for good on the fence that only a present signals again, and an end without its start used
// to crash in any frame but the first (the last frame's ended buffer is still there), so each case
// runs in a child with a time limit of its own: a call that blocks or crashes fails the test at
// once instead of hanging the suite. The X server is this process's, so that it goes away
// whatever the child does.
TEST(FrameOrder, CallsOutOfTurnAreFatalAndNeverBlockOrCrash)
{
    using C = FrameCall;
    const std::string notPresented = "The swapchain image of the last gfxWaitForNextSwapchainImage has not been presented. Have you "
                                     "called gfxPresentCurrentSwapchainImage beforehand?";
    const std::string nothingToPresent = "There is no swapchain image to present. Have you called gfxWaitForNextSwapchainImage beforehand?";
    const std::string notRecording =
        "There are no command buffers which could be recording.Have you called gfxStartRecordingCommands beforehand?";
    const std::string nothingToRecordInto =
        "There are no command buffers to record commands into. Have you called gfxStartRecordingCommands() beforehand?";
    const auto endedAlready = [](const std::string& call) {
        return call + " records into the frame's command buffer, which gfxEndRecordingCommands has ended already. Record between "
                      "gfxStartRecordingCommands and gfxEndRecordingCommands!";
    };
    const std::vector<FrameCall> frame = {C::WAIT, C::START, C::END, C::PRESENT};
    const auto afterAFrame = [&](std::vector<FrameCall> calls) {
        calls.insert(calls.begin(), frame.begin(), frame.end());
        return calls;
    };
    struct Case {
        const char* label;
        std::vector<FrameCall> calls;
        std::string fatal; ///< the last call's fatal message, "" when every call returns
    };
    const Case cases[] = {
        {"two whole frames", afterAFrame(frame), ""},
        {"a pipeline bound while recording", afterAFrame({C::WAIT, C::START, C::BIND_PIPELINE, C::END, C::PRESENT}), ""},
        {"a second wait at once", afterAFrame({C::WAIT, C::WAIT}), notPresented},
        {"a second wait after recording began", {C::WAIT, C::START, C::WAIT}, notPresented},
        {"a second wait after the submit", {C::WAIT, C::START, C::END, C::WAIT}, notPresented},
        {"a present before any wait", {C::PRESENT}, nothingToPresent},
        {"a second present", afterAFrame({C::PRESENT}), nothingToPresent},
        {"an end without a start in the first frame", {C::WAIT, C::END}, notRecording},
        {"an end without a start in the second frame", afterAFrame({C::WAIT, C::END}), notRecording},
        {"a second end in the first frame", {C::WAIT, C::START, C::END, C::END}, notRecording},
        {"a second end in the second frame", afterAFrame({C::WAIT, C::START, C::END, C::END}), notRecording},
        {"a pipeline bound after the end", {C::WAIT, C::START, C::END, C::BIND_PIPELINE}, endedAlready("gfxCmdBindPipeline")},
        {"a descriptor set bound after the end", afterAFrame({C::WAIT, C::START, C::END, C::BIND_SET}),
         endedAlready("gfxBindDescriptorSetToPipeline")},
        {"a pipeline bound after the present", afterAFrame({C::BIND_PIPELINE}), endedAlready("gfxCmdBindPipeline")},
        {"a pipeline bound in the second frame before its start", afterAFrame({C::WAIT, C::BIND_PIPELINE}), nothingToRecordInto},
        {"a descriptor set bound in the second frame before its start", afterAFrame({C::WAIT, C::BIND_SET}), nothingToRecordInto},
    };
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ChildOutcome> outcome = callsInChild(c.calls);
        ASSERT_TRUE(outcome.has_value()) << "the calls crashed or did not come back within 30 seconds";
        EXPECT_EQ(outcome->fatal.message, c.fatal);
        EXPECT_EQ(outcome->note, "");
        if (!c.fatal.empty()) {
            EXPECT_EQ(outcome->fatal.printed.rfind("ERROR:   " + c.fatal + " (in Forgeline.cpp at line #", 0), 0u) << outcome->fatal.printed;
        }
    }
}

// The swapchain lends out only a few images at a time. A tear-down while one is acquired and not
// yet presented gives it back by presenting it (after an empty frame when the frame's commands
// were not submitted, since the render pass brings the image into the layout a present needs).
// Without that, each round kept an image for good, and the round after the last free one waited
// for ever. Both validations: the tear-down's present is as clean as any frame's, and afterwards
// the swapchain draws as before.
TEST(FrameOrder, ATearDownGivesBackAnImageLeftAcquired)
{
    using C = FrameCall;
    struct Case {
        const char* label;
        std::vector<FrameCall> calls; ///< each round's calls between initialisation and tear-down
    };
    const Case cases[] = {
        {"a whole frame", {C::WAIT, C::START, C::END, C::PRESENT}},
        {"nothing recorded", {C::WAIT}},
        {"recording begun", {C::WAIT, C::START, C::BIND_PIPELINE}},
        {"recording ended", {C::WAIT, C::START, C::END}},
    };
    constexpr int kRounds = 5;
    XvfbDisplay display(1024, 768);
    for (Validation validation : {Validation::STANDARD, Validation::SYNCHRONISATION}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", " + nameOf(validation));
            const std::optional<ChildOutcome> outcome = runInChildWithin(std::chrono::seconds(120), [&] {
                FrameworkWindow caller(kSize, kSize, 3, false, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}}, validation,
                                       FrameworkWindow::Display::INHERITED);
                ChildOutcome result;
                std::array<uint8_t, 3> middle{};
                result.fatal = runCatchingFatal([&] {
                    for (int round = 0; round < kRounds; ++round) {
                        caller.initFramework();
                        for (FrameCall call : c.calls) make(call);
                        gfxDestroyFramework();
                    }
                    caller.initFramework();
                    const VkBuffer triangle =
                        gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                    for (size_t frame = 0; frame < 2 * caller.config().swapchainImages.size(); ++frame) drawFrame(triangle);
                    vkDeviceWaitIdle(caller.gpu().device());
                    middle = caller.screenPixel(kSize / 2, kSize / 2);
                    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
                });
                result.note = std::to_string(middle[0]) + "," + std::to_string(middle[1]) + "," + std::to_string(middle[2]) + "\n";
                if (result.fatal.message.empty()) result.note += joined(caller.finish());
                return result;
            });
            ASSERT_TRUE(outcome.has_value()) << "the rounds crashed or did not come back within 120 seconds";
            EXPECT_EQ(outcome->fatal.message, "") << outcome->fatal.printed;
            EXPECT_EQ(outcome->note, "255,0,0\n"); // the red triangle, and no validation findings
        }
    }
}

// Forgeline.h's recipe for re-creating the swapchain, followed by a caller whose window has grown:
// mid-frame, with an image acquired, its pipeline, a depth image per swapchain image, hot
// reloading and a vertex buffer that stays. Afterwards the frames fill the bigger window.
TEST_P(FrameProtocol, TheSwapchainIsRecreatedAsTheHeaderDescribes)
{
    const auto window = openWindow(true);
    FrameworkWindow& caller = *window;
    ASSERT_TRUE(caller.initFramework());
    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const std::string vertexShader = kTriangleVertexShader;
    const std::string greenShader = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0, 1, 0, 1); }\n";
    GfxGraphicsPipelineConfig config;
    config.vertexShader = vertexShader.c_str();
    config.fragmentShader = greenShader.c_str();
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    VkPipeline pipeline = gfxCreateGraphicsPipeline(config, true);
    gfxEnablePipelineHotReloading(caller.window(), GLFW_KEY_F5, 0);
    for (int frame = 0; frame < 3; ++frame) drawTriangleFrame(pipeline, triangle);

    // The window grows while a frame has its image.
    constexpr uint32_t kBigger = 320;
    gfxWaitForNextSwapchainImage();
    ASSERT_TRUE(growWindowTo(caller, kBigger)) << "the window never took its new size";

    // Steps 2 to 7.
    gfxDestroyGraphicsPipeline(pipeline);
    gfxDestroyFramework();
    caller.recreateSwapchain(3);
    ASSERT_EQ(caller.config().imageExtent.width, kBigger);
    ASSERT_TRUE(caller.initFramework());
    pipeline = gfxCreateGraphicsPipeline(config, true);
    gfxEnablePipelineHotReloading(caller.window(), GLFW_KEY_F5, 0);
    for (size_t frame = 0; frame < 2 * caller.config().swapchainImages.size(); ++frame) drawTriangleFrame(pipeline, triangle);
    vkDeviceWaitIdle(caller.gpu().device());

    // The triangle in the middle of the bigger window, the clear colour near its far corner.
    EXPECT_EQ(caller.screenPixel(kBigger / 2, kBigger / 2), (std::array<uint8_t, 3>{0, 255, 0}));
    EXPECT_EQ(caller.screenPixel(kBigger - 4, kBigger - 4), (std::array<uint8_t, 3>{0, 0, 255}));
    gfxDestroyGraphicsPipeline(pipeline);
    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

// A window that grows leaves its old swapchain working on X11: the acquire and the present return
// VK_SUBOPTIMAL_KHR, the frames go on, stretched, and the framework says so once for the hand-over
// rather than in every frame. A new hand-over is told afresh.
TEST(SuboptimalSwapchain, IsReportedOnceAndTheFramesGoOn)
{
    FrameworkWindow caller(kSize, kSize, 3, false);
    ASSERT_TRUE(caller.initFramework());
    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    drawFrame(triangle);

    const auto reportsIn = [](const std::string& printed) {
        size_t count = 0;
        for (size_t at = printed.find("WARNING:"); at != std::string::npos; at = printed.find("WARNING:", at + 1)) ++count;
        return count;
    };
    const std::string expected = "its images are 256x256, the surface is now 320x320. Frames go on, stretched to the window; re-create the "
                                 "swapchain as Forgeline.h describes (\"Re-creating the swapchain\"). (in Forgeline.cpp at line #";
    ASSERT_TRUE(growWindowTo(caller, 320)) << "the window never took its new size";
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 6; ++frame) drawFrame(triangle);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("WARNING: The swapchain is suboptimal (VK_SUBOPTIMAL_KHR from the ", 0), 0u) << printed;
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_EQ(reportsIn(printed), 1u) << printed;

    // Handed over again as it is (not re-created), the same swapchain is reported once more.
    gfxDestroyFramework();
    ASSERT_TRUE(caller.initFramework());
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame) drawFrame(triangle);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reportsIn(printed), 1u) << printed;
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;

    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}
