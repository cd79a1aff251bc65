// What a program forgets to destroy is named by the framework itself, with the destroyer it
// needed: a pipeline at gfxDestroyFramework (its render pass goes there), buffers and images once
// their device is gone (gfxDestroyValidationMessenger), as they may outlive a tear-down that a new
// hand-over follows. With the validation layer, the layer's own reports of the same objects at
// vkDestroyDevice come through the framework's messenger, in the framework's form.

#include "FatalError.h"
#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

template <typename Handle>
std::string hexOf(Handle handle)
{
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<uint64_t>(handle);
    return text.str();
}

struct LeftAlive {
    std::string pipeline, hostCoherentBuffer, deviceLocalBuffer, image;
};

// In a child of its own: the leaks are the point here, and the test device counts every leak
// report as a failure of the test that runs it.
ChildOutcome leaveOneOfEachAlive(bool withLayer, LeftAlive& handles)
{
    if (!withLayer) setenv("VK_LOADER_LAYERS_DISABLE", "~all~", 1);
    FrameworkWindow caller(160, 128, 2, true);
    caller.initFramework();
    GfxGraphicsPipelineConfig config;
    config.vertexShader = kTriangleVertexShader;
    config.fragmentShader = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0, 1, 0, 1); }\n";
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, true);
    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const VkBuffer deviceLocal = gfxCreateDeviceLocalBufferWithBackingMemory(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const VkImage image = gfxCreateDeviceLocalImageWithBackingMemory(16, 16, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
    drawTriangleFrame(pipeline, triangle);
    handles = {hexOf(pipeline), hexOf(triangle), hexOf(deviceLocal), hexOf(image)};

    ChildOutcome outcome;
    outcome.fatal = runCatchingFatal([&] { caller.finish(); }); // the tear-down, the device, the messenger
    outcome.note = caller.gpu().validating() ? "validating" : "not validating";
    return outcome;
}

class LeftAliveAtTheEnd : public testing::TestWithParam<bool> {};

} // namespace

TEST_P(LeftAliveAtTheEnd, EachKindIsNamedWithItsDestroyer)
{
    const bool withLayer = GetParam();
    LeftAlive handles;
    const auto outcome = runInChildWithin(std::chrono::seconds(120), [&] {
        ChildOutcome child = leaveOneOfEachAlive(withLayer, handles);
        // The handles go back in the note, as nothing else of the child comes back.
        child.note += "\n" + handles.pipeline + "\n" + handles.hostCoherentBuffer + "\n" + handles.deviceLocalBuffer + "\n" + handles.image;
        return child;
    });
    ASSERT_TRUE(outcome.has_value()) << "the child did not come back";
    ASSERT_EQ(outcome->fatal.message, "");
    std::istringstream note(outcome->note);
    std::string validating;
    std::getline(note, validating);
    std::getline(note, handles.pipeline);
    std::getline(note, handles.hostCoherentBuffer);
    std::getline(note, handles.deviceLocalBuffer);
    std::getline(note, handles.image);
    if (withLayer && validating != "validating") GTEST_SKIP() << "the validation layer is not installed";
    ASSERT_EQ(validating, withLayer ? "validating" : "not validating");

    const std::string& printed = outcome->fatal.printed;
    const std::string lines[] = {
        "WARNING: VkPipeline[" + handles.pipeline +
            "] made by gfxCreateGraphicsPipeline is still alive at gfxDestroyFramework: destroy it with gfxDestroyGraphicsPipeline "
            "before gfxDestroyFramework. (in Forgeline.cpp at line #",
        "WARNING: VkBuffer[" + handles.hostCoherentBuffer +
            "] was never destroyed: destroy it with gfxDestroyHostCoherentBufferAndItsBackingMemory before its VkDevice is destroyed. "
            "(in Forgeline.cpp at line #",
        "WARNING: VkBuffer[" + handles.deviceLocalBuffer +
            "] was never destroyed: destroy it with gfxDestroyDeviceLocalBufferAndItsBackingMemory before its VkDevice is destroyed. "
            "(in Forgeline.cpp at line #",
        "WARNING: VkImage[" + handles.image +
            "] was never destroyed: destroy it with gfxDestroyDeviceLocalImageAndItsBackingMemory before its VkDevice is destroyed. "
            "(in Forgeline.cpp at line #",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n--- printed:\n" << printed;
    }
    // The framework's depth images were destroyed after the tear-down, and so are not named.
    EXPECT_EQ(printed.find("WARNING: VkImage[", printed.find(lines[3]) + 1), std::string::npos) << printed;

    // The layer's own leak reports, in the framework's form: an empty line, then the report.
    const std::string layerForm = "\n\nERROR:   messageIdNumber[";
    if (!withLayer) {
        EXPECT_EQ(printed.find(layerForm), std::string::npos) << printed;
        return;
    }
    for (const std::string* handle : {&handles.pipeline, &handles.hostCoherentBuffer, &handles.deviceLocalBuffer, &handles.image}) {
        bool reported = false;
        for (size_t at = printed.find(layerForm); at != std::string::npos && !reported; at = printed.find(layerForm, at + 1)) {
            // A report may span lines (a newer layer lists every object left alive in one).
            const std::string report = printed.substr(at, printed.find("]\n", at) - at);
            reported = report.find(*handle) != std::string::npos && report.find("not been destroyed") != std::string::npos;
        }
        EXPECT_TRUE(reported) << *handle << " not reported through the framework's messenger:\n" << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheLayer, LeftAliveAtTheEnd, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithLayer" : "WithoutLayer"; });
