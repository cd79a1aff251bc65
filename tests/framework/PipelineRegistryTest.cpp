// The pipeline registry whatever handle values the driver returns, and pipeline creation that
// fails partway: the Vulkan calls are wrapped (InterposedVulkanCalls.h), everything else is real.

#include "FrameworkWindow.h"
#include "TestTriangle.h"
#include "InterposedVulkanCalls.h"

#include "CallFailures.h"
#include "FatalError.h"
#include "ForgelineState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace {
constexpr uint32_t kSize = 256;
using Rgb = std::array<uint8_t, 3>;

std::string fragmentShaderOf(Rgb colour)
{
    return "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(" + std::to_string(colour[0] / 255) + ", " +
           std::to_string(colour[1] / 255) + ", " + std::to_string(colour[2] / 255) + ", 1); }\n";
}

constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kGreen = {0, 255, 0};
constexpr Rgb kBlue = {0, 0, 255};
constexpr Rgb kYellow = {255, 255, 0};
constexpr Rgb kCyan = {0, 255, 255};
constexpr Rgb kMagenta = {255, 0, 255};
constexpr Rgb kBlack = {0, 0, 0};

/// A caller with an initialised framework on a black background, a triangle to draw and GLSL files
/// of its own.
class FrameworkCaller : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(caller.initFramework());
        triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        vertexPath = shaders.write("shader.vert", kTriangleVertexShader).string();
    }
    void TearDown() override
    {
        vkDeviceWaitIdle(caller.gpu().device());
        if (gfxFrameworkInitialized()) gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
        const auto findings = caller.finish(); // leak reports included
        EXPECT_TRUE(findings.empty()) << joined(findings);
        EXPECT_EQ(interposed::livePipelines(), 0u);
        EXPECT_EQ(interposed::liveShaderModules(), 0u);
        interposed::setPipelineHandleValues(interposed::PipelineHandleValues::FRESH);
    }

    /// The configuration of a pipeline drawing the triangle from the shader files given.
    GfxGraphicsPipelineConfig configFor(const std::string& fragmentPath)
    {
        paths.push_back(fragmentPath); // the config points into it
        GfxGraphicsPipelineConfig config;
        config.vertexShader = vertexPath.c_str();
        config.fragmentShader = paths.back().c_str();
        config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
        return config;
    }

    /// A pipeline from its own fragment shader file `name`, drawing `colour`.
    VkPipeline createPipeline(const std::string& name, Rgb colour)
    {
        const std::string path = shaders.write(name, fragmentShaderOf(colour)).string();
        const GfxGraphicsPipelineConfig config = configFor(path);
        testing::internal::CaptureStdout();
        const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, false);
        testing::internal::GetCapturedStdout();
        return pipeline;
    }

    void hotReload()
    {
        testing::internal::CaptureStdout();
        gfxHotReloadPipelines();
        testing::internal::GetCapturedStdout();
    }

    /// One frame drawing the triangle with `pipeline`, or nothing.
    void drawFrame(VkPipeline pipeline) { drawTriangleFrame(pipeline, triangle); }

    /// What the window shows in the middle once `pipeline` has drawn every swapchain image.
    Rgb drawnBy(VkPipeline pipeline)
    {
        for (size_t i = 0; i < caller.config().swapchainImages.size(); ++i) drawFrame(pipeline);
        vkDeviceWaitIdle(caller.gpu().device());
        return caller.screenPixel(kSize / 2, kSize / 2);
    }

    FrameworkWindow caller{kSize, kSize, 3, false, {{0.0f, 0.0f, 0.0f, 1.0f}}};
    TempDir shaders;
    std::string vertexPath;
    std::deque<std::string> paths;
    VkBuffer triangle = VK_NULL_HANDLE;
};

class PipelineRegistry : public FrameworkCaller, public testing::WithParamInterface<interposed::PipelineHandleValues> {};

std::string policyName(const testing::TestParamInfo<interposed::PipelineHandleValues>& info) { return interposed::nameOf(info.param); }
} // namespace

INSTANTIATE_TEST_SUITE_P(Driver, PipelineRegistry,
                         testing::Values(interposed::PipelineHandleValues::FRESH, interposed::PipelineHandleValues::RECYCLED_LATEST),
                         policyName);

// A driver may give a new pipeline the value of one destroyed before. Whatever it gives, each
// pipeline keeps an entry of its own and draws with its own shaders, and nothing is left behind.
TEST_P(PipelineRegistry, TwoPipelinesNeverShareAnEntry)
{
    interposed::setPipelineHandleValues(GetParam());
    const size_t basic = interposed::livePipelines(); // the built-in pipeline
    ASSERT_EQ(basic, 1u);

    // A is rebuilt from its edited file; its first-built object serves its delay in the graveyard.
    const VkPipeline a = createPipeline("a.frag", kRed);
    shaders.write("a.frag", fragmentShaderOf(kGreen));
    hotReload();
    ASSERT_NE(getGraphicsPipelineOrItsSurrogate(a), a);
    EXPECT_EQ(drawnBy(a), kGreen);
    EXPECT_TRUE(mPipelineGraveyard.empty());

    // B is made after A's first-built object has served its delay.
    const VkPipeline b = createPipeline("b.frag", kBlue);
    EXPECT_NE(b, a);
    EXPECT_EQ(mUserKnownPipelines.size(), 2u);
    EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(b), b);
    EXPECT_EQ(drawnBy(b), kBlue);
    EXPECT_EQ(interposed::lastBoundPipeline(), b);
    EXPECT_EQ(drawnBy(a), kGreen);

    // Once A is gone, C may well get one of A's values; it still draws with its own shaders.
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(a);
    const VkPipeline c = createPipeline("c.frag", kYellow);
    EXPECT_NE(c, b);
    EXPECT_EQ(mUserKnownPipelines.size(), 2u);
    EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(c), c);
    EXPECT_EQ(drawnBy(c), kYellow);
    EXPECT_EQ(drawnBy(b), kBlue);

    // A reload rebuilds each from its own file.
    shaders.write("b.frag", fragmentShaderOf(kCyan));
    shaders.write("c.frag", fragmentShaderOf(kMagenta));
    hotReload();
    EXPECT_EQ(drawnBy(b), kCyan);
    EXPECT_EQ(drawnBy(c), kMagenta);

    // Destroyed, with their retired versions gone after the frame starts: nothing is left.
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(b);
    gfxDestroyGraphicsPipeline(c);
    EXPECT_EQ(drawnBy(VK_NULL_HANDLE), kBlack);
    EXPECT_TRUE(mPipelineGraveyard.empty());
    EXPECT_TRUE(mUserKnownPipelines.empty());
    EXPECT_TRUE(mPipelineSurrogates.empty());
    EXPECT_EQ(interposed::livePipelines(), basic);
}

// Destroying a pipeline whose first-built object still waits in the graveyard leaves that object to
// the frame starts, as every retired version.
TEST_P(PipelineRegistry, ADestroyedPipelinesRetiredVersionsGoWithTheFrameStarts)
{
    interposed::setPipelineHandleValues(GetParam());
    const VkPipeline a = createPipeline("a.frag", kRed);
    hotReload();
    hotReload();
    ASSERT_EQ(mPipelineGraveyard.size(), 2u);
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(a);
    EXPECT_EQ(interposed::livePipelines(), 3u); // the built-in one and the two retired versions
    const VkPipeline b = createPipeline("b.frag", kBlue);
    EXPECT_NE(b, a);
    EXPECT_EQ(drawnBy(b), kBlue);
    EXPECT_TRUE(mPipelineGraveyard.empty());
    EXPECT_EQ(interposed::livePipelines(), 2u);
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(b);
}

// The tear-down destroys retired versions waiting in the graveyard, but a pipeline still registered
// keeps its handle's object: initialised again, the framework cannot give that value to another.
TEST_P(PipelineRegistry, ATearDownKeepsTheHandleOfAPipelineStillRegistered)
{
    interposed::setPipelineHandleValues(GetParam());
    const VkPipeline a = createPipeline("a.frag", kRed);
    shaders.write("a.frag", fragmentShaderOf(kGreen));
    hotReload();
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyFramework();
    EXPECT_TRUE(mPipelineGraveyard.empty());
    EXPECT_EQ(interposed::livePipelines(), 2u); // a's first-built object and its rebuild

    ASSERT_TRUE(caller.initFramework());
    const VkPipeline b = createPipeline("b.frag", kBlue);
    EXPECT_NE(gfxGetBasicPipeline(), a);
    EXPECT_NE(b, a);
    EXPECT_EQ(drawnBy(b), kBlue);
    EXPECT_EQ(drawnBy(a), kGreen);
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(a);
    gfxDestroyGraphicsPipeline(b);
    EXPECT_EQ(interposed::livePipelines(), 1u); // the built-in one
}

// The registry knows its pipelines. A second destroy of one, the built-in pipeline and a handle it
// never made each get a warning naming the mistake and reach no driver: the built-in pipeline draws
// on and goes once, with the tear-down (TearDown checks that nothing is left, and a pipeline
// destroyed twice would reach the wrapped vkDestroyPipeline as a handle never issued). A new
// pipeline that a recycling driver gives the value of the destroyed one is live all the same.
TEST_P(PipelineRegistry, TheDestroyerRefusesWhatTheRegistryDoesNotHold)
{
    interposed::setPipelineHandleValues(GetParam());
    const VkPipeline a = createPipeline("a.frag", kRed);
    EXPECT_EQ(drawnBy(a), kRed);
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(a);
    const size_t live = interposed::livePipelines();
    ASSERT_EQ(live, 1u); // the built-in one

    const std::string unknown = "The VkPipeline passed to gfxDestroyGraphicsPipeline has not been created with gfxCreateGraphicsPipeline(...). "
                                "Only pipelines made by it are destroyed here; this one is not.";
    struct Case {
        const char* label;
        VkPipeline pipeline;
        std::string warning;
    };
    const Case cases[] = {
        {"a destroyed pipeline", a,
         "The VkPipeline passed to gfxDestroyGraphicsPipeline has been destroyed already. A pipeline is destroyed once; it is not "
         "destroyed again."},
        {"the built-in pipeline", gfxGetBasicPipeline(),
         "The VkPipeline passed to gfxDestroyGraphicsPipeline is the framework's built-in pipeline (gfxGetBasicPipeline()), which "
         "gfxDestroyFramework destroys. It is not destroyed here."},
        {"a handle the framework never made", reinterpret_cast<VkPipeline>(uintptr_t{0x5eed'0000}), unknown},
        {"no pipeline", VK_NULL_HANDLE, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::internal::CaptureStdout();
        gfxDestroyGraphicsPipeline(c.pipeline);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("WARNING: " + c.warning + " (in Forgeline.cpp at line #", 0), 0u) << printed;
        EXPECT_EQ(interposed::livePipelines(), live);
    }
    EXPECT_EQ(drawnBy(gfxGetBasicPipeline()), kRed); // the built-in pipeline draws opaque red

    const VkPipeline b = createPipeline("b.frag", kBlue);
    if (GetParam() == interposed::PipelineHandleValues::RECYCLED_LATEST) {
        EXPECT_EQ(b, a);
    }
    EXPECT_EQ(drawnBy(b), kBlue);
    vkDeviceWaitIdle(caller.gpu().device());
    testing::internal::CaptureStdout();
    gfxDestroyGraphicsPipeline(b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(interposed::livePipelines(), live);
}

// Pipeline creation that fails at any of its Vulkan calls leaves no shader module, layout or
// registry entry behind; a failing rebuild keeps the pipeline's current version.
TEST_F(FrameworkCaller, FailedPipelineCreationReleasesItsShaderModules)
{
    const VkPipeline kept = createPipeline("kept.frag", kRed);
    const std::string path = shaders.write("new.frag", fragmentShaderOf(kBlue)).string();
    const GfxGraphicsPipelineConfig config = configFor(path);
    ASSERT_EQ(interposed::liveShaderModules(), 0u);
    const size_t layouts = mPipelineLayouts.size();

    struct Case {
        const char* label;
        const char* call; ///< the Vulkan function whose call fails
        int occurrence;
        const char* exceptionStart;
    };
    const Case cases[] = {
        {"fragment shader module", "vkCreateShaderModule", 2, "vk::Device::createShaderModule"},
        {"descriptor-set layout", "vkCreateDescriptorSetLayout", 1, "vk::Device::createDescriptorSetLayoutUnique"},
        {"pipeline layout", "vkCreatePipelineLayout", 1, "vk::Device::createPipelineLayoutUnique"},
        {"pipeline", "vkCreateGraphicsPipelines", 1, "vk::Device::createGraphicsPipeline"},
    };
    for (const Case& c : cases) {
        for (const bool reloading : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (reloading ? ", hot reloading" : ", creating"));
            callfailures::failCall(c.call, c.occurrence);
            std::string what;
            testing::internal::CaptureStdout();
            try {
                if (reloading) {
                    gfxHotReloadPipelines();
                } else {
                    gfxCreateGraphicsPipeline(config, false);
                }
            } catch (const vk::SystemError& error) {
                what = error.what();
            }
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(what.rfind(c.exceptionStart, 0), 0u) << what;
            EXPECT_EQ(interposed::liveShaderModules(), 0u);
            EXPECT_EQ(mPipelineLayouts.size(), layouts);
            ASSERT_EQ(mUserKnownPipelines.size(), 1u);
            EXPECT_EQ(mUserKnownPipelines.count(kept), 1u);
            EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(kept), kept);
            EXPECT_TRUE(mPipelineGraveyard.empty());
        }
    }
    EXPECT_EQ(drawnBy(kept), kRed);
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(kept);
}

// A fragment shader file that is missing is fatal after the vertex module was made: it goes too.
TEST_F(FrameworkCaller, AMissingFragmentShaderFileReleasesTheVertexModule)
{
    const std::string missing = (shaders.path() / "missing.frag").string();
    const GfxGraphicsPipelineConfig config = configFor(missing);
    const FatalOutcome outcome = runCatchingFatal([&] { gfxCreateGraphicsPipeline(config, false); });
    EXPECT_EQ(outcome.message, "Unable to load file[" + missing + "].");
    EXPECT_NE(outcome.printed.find("Loading shader file from path[" + vertexPath + "]..."), std::string::npos) << outcome.printed;
    EXPECT_EQ(interposed::liveShaderModules(), 0u);
    EXPECT_TRUE(mUserKnownPipelines.empty());
}

// Images get exactly the full mip chain down to 1 x 1 along the longer side.
TEST(TrackedImages, CarryExactlyTheFullMipChain)
{
    FrameworkTestDevice gpu;
    gpu.handOverToFramework();
    struct Case {
        uint32_t width, height, levels;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{1000, 1000, 10}, Case{1024, 512, 11}, Case{512, 1024, 11}, Case{3, 17, 5}, Case{1025, 1, 11}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        interposed::takeImageMipLevels();
        const VkImage image = gfxCreateDeviceLocalImageWithBackingMemory(c.width, c.height, VK_FORMAT_R8G8B8A8_UNORM,
                                                                         VK_IMAGE_USAGE_SAMPLED_BIT);
        EXPECT_EQ(interposed::takeImageMipLevels(), std::vector<uint32_t>{c.levels});
        EXPECT_EQ(mImagesWithBackingMemory.count(image), 1u);
        // The last level is really there: a view of it is valid (the validation layer checks the range).
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, c.levels - 1, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateImageView(gpu.device(), &viewInfo, nullptr, &view), VK_SUCCESS);
        vkDestroyImageView(gpu.device(), view, nullptr);
        gfxDestroyDeviceLocalImageAndItsBackingMemory(image);
    }
    EXPECT_TRUE(mImagesWithBackingMemory.empty());
    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << joined(gpu.validationFindings());
}
