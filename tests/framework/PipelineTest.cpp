// Pipelines from GLSL files, hot reloading through the installed key callback, and the delayed
// destruction of replaced pipelines.

#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include "ForgelineState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {
constexpr uint32_t kSize = 256;
constexpr int kReloadKey = GLFW_KEY_F5;

std::string fragmentShaderOf(const char* colour)
{
    return std::string("#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(") + colour + "); }\n";
}

// Key events the previous callback received.
int gForwardedEvents = 0;
int gForwardedReleases = 0;
void countingKeyCallback(GLFWwindow*, int, int, int action, int)
{
    ++gForwardedEvents;
    if (action == GLFW_RELEASE) ++gForwardedReleases;
}

class HotReloading : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(caller.initFramework());
        triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        vertexPath = shaders.write("shader.vert", kTriangleVertexShader).string();
        fragmentPath = shaders.write("shader.frag", fragmentShaderOf("1, 0, 0, 1")).string();
        config.vertexShader = vertexPath.c_str();
        config.fragmentShader = fragmentPath.c_str();
        config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
        testing::internal::CaptureStdout();
        pipeline = gfxCreateGraphicsPipeline(config, false);
        testing::internal::GetCapturedStdout();
        glfwSetKeyCallback(caller.window(), countingKeyCallback);
        gfxEnablePipelineHotReloading(caller.window(), kReloadKey, 0);
        gForwardedEvents = 0;
    }
    void TearDown() override
    {
        vkDeviceWaitIdle(caller.gpu().device());
        gfxDestroyGraphicsPipeline(pipeline);
        gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
        const auto findings = caller.finish();
        EXPECT_TRUE(findings.empty()) << joined(findings);
    }

    // A key event delivered through whatever GLFW has installed for the window.
    std::string pressKey(int key, int action, int mods)
    {
        const GLFWkeyfun installed = glfwSetKeyCallback(caller.window(), nullptr);
        glfwSetKeyCallback(caller.window(), installed);
        testing::internal::CaptureStdout();
        installed(caller.window(), key, 0, action, mods);
        return testing::internal::GetCapturedStdout();
    }

    void drawFrame() { drawTriangleFrame(pipeline, triangle); }

    std::array<uint8_t, 3> middleAfterFrames()
    {
        for (int i = 0; i < 4; ++i) drawFrame();
        vkDeviceWaitIdle(caller.gpu().device());
        return caller.screenPixel(kSize / 2, kSize / 2);
    }

    /// Reloads with `source` as the fragment shader, which must fail: returns what the reload
    /// printed, after checking that the red pipeline stays in place and that, once the file is
    /// fixed, the next reload takes the green one.
    std::string expectFailedReloadKeepsThePipeline(const std::string& source)
    {
        shaders.write("shader.frag", source);
        const std::string printed = pressKey(kReloadKey, GLFW_RELEASE, 0);
        EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(pipeline), pipeline);
        EXPECT_TRUE(mPipelineGraveyard.empty());
        EXPECT_EQ(middleAfterFrames(), (std::array<uint8_t, 3>{255, 0, 0}));

        shaders.write("shader.frag", fragmentShaderOf("0, 1, 0, 1"));
        pressKey(kReloadKey, GLFW_RELEASE, 0);
        EXPECT_NE(getGraphicsPipelineOrItsSurrogate(pipeline), pipeline);
        EXPECT_EQ(middleAfterFrames(), (std::array<uint8_t, 3>{0, 255, 0}));
        return printed;
    }

    FrameworkWindow caller{kSize, kSize, 3, false};
    TempDir shaders;
    std::string vertexPath, fragmentPath;
    GfxGraphicsPipelineConfig config;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkBuffer triangle = VK_NULL_HANDLE;
};
} // namespace

TEST_F(HotReloading, AKeyReleaseRebuildsFromTheChangedFile)
{
    EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(pipeline), pipeline); // before any reload: the pipeline itself
    EXPECT_EQ(middleAfterFrames(), (std::array<uint8_t, 3>{255, 0, 0}));

    shaders.write("shader.frag", fragmentShaderOf("0, 1, 0, 1"));
    const std::string printed = pressKey(kReloadKey, GLFW_RELEASE, 0);
    EXPECT_EQ(printed.rfind("LOG:     About to hot-reload 1 known graphics pipelines... (in Forgeline.cpp at line #", 0), 0u) << printed;
    EXPECT_NE(printed.find("Loading shader file from path[" + fragmentPath + "]..."), std::string::npos);
    EXPECT_EQ(gForwardedEvents, 1); // the previous callback still hears about it

    const VkPipeline rebuilt = getGraphicsPipelineOrItsSurrogate(pipeline);
    EXPECT_NE(rebuilt, pipeline);
    EXPECT_EQ(gfxGetLayoutForPipeline(pipeline), static_cast<VkPipelineLayout>(std::get<1>(mPipelineLayouts.at(rebuilt)).get()));
    ASSERT_EQ(mPipelineGraveyard.size(), 1u);
    EXPECT_EQ(mPipelineGraveyard.front(), std::make_tuple(mFrameId + 1, pipeline));

    // Two frame starts keep the retired pipeline, the third destroys it.
    drawFrame();
    drawFrame();
    EXPECT_EQ(mPipelineGraveyard.size(), 1u);
    drawFrame();
    EXPECT_TRUE(mPipelineGraveyard.empty());
    EXPECT_EQ(middleAfterFrames(), (std::array<uint8_t, 3>{0, 255, 0}));
}

TEST_F(HotReloading, TwoReloadsInOneFrameRetireBothVersionsTogether)
{
    drawFrame();
    pressKey(kReloadKey, GLFW_RELEASE, 0);
    const VkPipeline firstRebuild = getGraphicsPipelineOrItsSurrogate(pipeline);
    pressKey(kReloadKey, GLFW_RELEASE, 0);
    const VkPipeline secondRebuild = getGraphicsPipelineOrItsSurrogate(pipeline);
    EXPECT_NE(secondRebuild, firstRebuild);
    ASSERT_EQ(mPipelineGraveyard.size(), 2u);
    EXPECT_EQ(mPipelineGraveyard[0], std::make_tuple(mFrameId + 1, pipeline));
    EXPECT_EQ(mPipelineGraveyard[1], std::make_tuple(mFrameId + 1, firstRebuild));
    drawFrame();
    drawFrame();
    EXPECT_EQ(mPipelineGraveyard.size(), 2u);
    drawFrame();
    EXPECT_TRUE(mPipelineGraveyard.empty());
}

TEST_F(HotReloading, ABrokenFileKeepsTheLastGoodPipeline)
{
    const std::string printed = expectFailedReloadKeepsThePipeline("#version 450\nvoid main() { broken }\n");
    EXPECT_NE(printed.find("Failed to parse shader[" + fragmentPath + "] of kind[GLSLANG_STAGE_FRAGMENT]"), std::string::npos) << printed;
}

TEST_F(HotReloading, AShaderTheValidatorRejectsKeepsTheLastGoodPipeline)
{
    // glslang compiles ifs nested deeper than SPIR-V allows (1023 levels); the validator turns the
    // result down, as a driver might not.
    std::string nested = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() {\n    color = vec4(1, 0, 0, 1);\n";
    constexpr int kDepth = 1100;
    for (int i = 0; i < kDepth; ++i) nested += "if (gl_FragCoord.x > 0.5) {\n";
    nested += "color = vec4(0, 0, 1, 1);\n";
    for (int i = 0; i < kDepth; ++i) nested += "}\n";
    nested += "}\n";

    const std::string printed = expectFailedReloadKeepsThePipeline(nested);
    const std::string rejection = "ERROR:   Shader[" + fragmentPath +
                                  "] is rejected: not valid SPIR-V for Vulkan 1.1: Maximum Control Flow nesting depth exceeded. ";
    EXPECT_NE(printed.find(rejection + "(in Forgeline.cpp"), std::string::npos) << printed;
}

// A rebuilt shader that compiles but does not fit the pipeline (its configuration has no
// descriptors and gives the vertex stage no outputs to read) is refused by name, as a compile error
// is: the running pipeline stays. A rebuilt shader that reads less than before is taken.
TEST_F(HotReloading, AShaderThatDoesNotFitItsPipelineKeepsTheLastGoodOne)
{
    struct Case {
        const char* label;
        const char* fragment;
        const char* reason; ///< "" when the rebuild is taken
    };
    const Case cases[] = {
        {"a sampler without its binding",
         "#version 450\nlayout(set = 0, binding = 0) uniform sampler2D tex;\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = texture(tex, vec2(0.5)); }\n",
         "its fragment stage reads combined image sampler set 0 binding 0 ('tex'), which its pipeline does not have"},
        {"a uniform block without its binding",
         "#version 450\nlayout(set = 0, binding = 2) uniform Colour { vec4 colour; };\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = colour; }\n",
         "its fragment stage reads uniform buffer set 0 binding 2 ('Colour'), which its pipeline does not have"},
        {"an input that the vertex stage does not write",
         "#version 450\nlayout(location = 0) in vec3 normal;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(normal, 1); }\n",
         "its fragment stage reads input location 0 ('normal'), which the vertex stage does not write"},
        {"green, reading nothing", "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0, 1, 0, 1); }\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Red again, rebuilt: the version a failed reload must keep.
        shaders.write("shader.frag", fragmentShaderOf("1, 0, 0, 1"));
        pressKey(kReloadKey, GLFW_RELEASE, 0);
        const VkPipeline running = getGraphicsPipelineOrItsSurrogate(pipeline);
        const size_t retired = mPipelineGraveyard.size();

        shaders.write("shader.frag", c.fragment);
        const std::string printed = pressKey(kReloadKey, GLFW_RELEASE, 0);
        if (*c.reason != '\0') {
            const std::string rejection = "ERROR:   Shader[" + fragmentPath + "] is rejected: " + c.reason + " (in Forgeline.cpp";
            EXPECT_NE(printed.find(rejection), std::string::npos) << printed;
            EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(pipeline), running);
            EXPECT_EQ(mPipelineGraveyard.size(), retired);
            EXPECT_EQ(middleAfterFrames(), (std::array<uint8_t, 3>{255, 0, 0}));
        } else {
            EXPECT_EQ(printed.find("ERROR:"), std::string::npos) << printed;
            EXPECT_NE(getGraphicsPipelineOrItsSurrogate(pipeline), running);
            EXPECT_EQ(middleAfterFrames(), (std::array<uint8_t, 3>{0, 255, 0}));
        }
    }
}

TEST_F(HotReloading, OnlyTheReleaseWithExactModifiersReloadsAndEveryEventIsForwarded)
{
    struct Case {
        const char* label;
        int key, action, mods;
    };
    const Case ignored[] = {
        {"press", kReloadKey, GLFW_PRESS, 0},
        {"repeat", kReloadKey, GLFW_REPEAT, 0},
        {"with shift", kReloadKey, GLFW_RELEASE, GLFW_MOD_SHIFT},
        {"another key", GLFW_KEY_F6, GLFW_RELEASE, 0},
    };
    int forwarded = 0;
    for (const Case& c : ignored) {
        EXPECT_EQ(pressKey(c.key, c.action, c.mods), "") << c.label;
        EXPECT_EQ(getGraphicsPipelineOrItsSurrogate(pipeline), pipeline) << c.label;
        EXPECT_EQ(gForwardedEvents, ++forwarded) << c.label;
    }

    // Enabling again does not chain the callback to itself: one event, one forward, one reload.
    gfxEnablePipelineHotReloading(caller.window(), kReloadKey, GLFW_MOD_CONTROL);
    EXPECT_EQ(mPreviousKeyCallback, &countingKeyCallback);
    EXPECT_EQ(pressKey(kReloadKey, GLFW_RELEASE, 0), "");
    EXPECT_EQ(gForwardedEvents, ++forwarded);
    const std::string printed = pressKey(kReloadKey, GLFW_RELEASE, GLFW_MOD_CONTROL);
    EXPECT_NE(printed.find("About to hot-reload 1 known graphics pipelines..."), std::string::npos) << printed;
    EXPECT_EQ(gForwardedEvents, ++forwarded);
    EXPECT_NE(getGraphicsPipelineOrItsSurrogate(pipeline), pipeline);
}

TEST_F(HotReloading, DestroyingAReloadedPipelineDestroysItsNewestVersionAtOnce)
{
    pressKey(kReloadKey, GLFW_RELEASE, 0);
    const VkPipeline rebuilt = getGraphicsPipelineOrItsSurrogate(pipeline);
    ASSERT_NE(rebuilt, pipeline);
    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyGraphicsPipeline(pipeline);
    EXPECT_TRUE(mPipelineSurrogates.empty());
    EXPECT_TRUE(mUserKnownPipelines.empty());
    ASSERT_EQ(mPipelineGraveyard.size(), 1u); // the first-built one waits for its frame starts
    for (int i = 0; i < 3; ++i) {
        gfxWaitForNextSwapchainImage();
        gfxStartRecordingCommands();
        gfxEndRecordingCommands();
        gfxPresentCurrentSwapchainImage();
    }
    EXPECT_TRUE(mPipelineGraveyard.empty());
    // Registered again so that TearDown has something to destroy.
    testing::internal::CaptureStdout();
    pipeline = gfxCreateGraphicsPipeline(config, false);
    testing::internal::GetCapturedStdout();
}

TEST_F(HotReloading, PipelinesFromMemoryAndAnEmptyRegistry)
{
    GfxGraphicsPipelineConfig fromMemory = config;
    const std::string vertex = kTriangleVertexShader;
    const std::string fragment = fragmentShaderOf("0, 0, 0, 1");
    fromMemory.vertexShader = vertex.c_str();
    fromMemory.fragmentShader = fragment.c_str();
    fromMemory.alphaBlending = true;
    fromMemory.descriptorBindings = {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}};
    const VkPipeline inMemory = gfxCreateGraphicsPipeline(fromMemory, true);
    EXPECT_NE(inMemory, VK_NULL_HANDLE);
    EXPECT_NE(gfxGetLayoutForPipeline(inMemory), VK_NULL_HANDLE);
    gfxDestroyGraphicsPipeline(inMemory);

    // The basic pipeline is not registered: a reload without user pipelines rebuilds nothing.
    gfxDestroyGraphicsPipeline(pipeline);
    EXPECT_EQ(pressKey(kReloadKey, GLFW_RELEASE, 0).rfind("LOG:     About to hot-reload 0 known graphics pipelines...", 0), 0u);
    EXPECT_TRUE(mPipelineGraveyard.empty());
    testing::internal::CaptureStdout();
    pipeline = gfxCreateGraphicsPipeline(config, false);
    testing::internal::GetCapturedStdout();
}

namespace {
// Presses and releases `keysym` in the window through the X server, then handles events as a frame
// loop does until the caller's callback has heard the release (or a minute has passed).
void typeKey(GLFWwindow* window, const char* keysym)
{
    const int releasesBefore = gForwardedReleases;
    const std::string command =
        "xdotool key --window " + std::to_string(glfwGetX11Window(window)) + " " + keysym + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (gForwardedReleases == releasesBefore && std::chrono::steady_clock::now() < deadline) {
        glfwWaitEventsTimeout(0.05);
    }
    ASSERT_GT(gForwardedReleases, releasesBefore) << "the key release never arrived";
}
} // namespace

// The tear-down takes away the reload key it was given, with a pipeline still registered (the
// reload would have nothing to build on): the window's key events reach the caller's own callback
// only, and a later initialisation can still destroy the pipeline that was left behind. The
// tear-down makes no call on the window, which may be destroyed already: the framework's callback
// stays installed and only forwards.
TEST(HotReloadingAfterTearDown, TheKeyReachesOnlyTheCallersOwnCallback)
{
    FrameworkWindow caller{kSize, kSize, 3, false};
    ASSERT_TRUE(caller.initFramework());
    TempDir shaders;
    const std::string vertexPath = shaders.write("shader.vert", kTriangleVertexShader).string();
    const std::string fragmentPath = shaders.write("shader.frag", fragmentShaderOf("1, 0, 0, 1")).string();
    GfxGraphicsPipelineConfig config;
    config.vertexShader = vertexPath.c_str();
    config.fragmentShader = fragmentPath.c_str();
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    testing::internal::CaptureStdout();
    const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, false);
    testing::internal::GetCapturedStdout();
    glfwSetKeyCallback(caller.window(), countingKeyCallback);
    gfxEnablePipelineHotReloading(caller.window(), GLFW_KEY_F5, 0);

    // While the framework is up, the key reloads and the caller's callback hears it as well.
    testing::internal::CaptureStdout();
    typeKey(caller.window(), "F5");
    const std::string reloaded = testing::internal::GetCapturedStdout();
    EXPECT_NE(reloaded.find("About to hot-reload 1 known graphics pipelines..."), std::string::npos) << reloaded;
    EXPECT_NE(getGraphicsPipelineOrItsSurrogate(pipeline), pipeline);

    vkDeviceWaitIdle(caller.gpu().device());
    gfxDestroyFramework();
    const GLFWkeyfun installed = glfwSetKeyCallback(caller.window(), nullptr);
    glfwSetKeyCallback(caller.window(), installed);
    EXPECT_EQ(installed, &pipelineHotReloadingCallback);
    EXPECT_EQ(mPreviousKeyCallback, &countingKeyCallback);
    EXPECT_EQ(mCallbackWindow, nullptr);

    testing::internal::CaptureStdout();
    typeKey(caller.window(), "F5");
    typeKey(caller.window(), "F6");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // no reload, no fatal error

    // A callback installed over the framework's is not the tear-down's to take away.
    ASSERT_TRUE(caller.initFramework());
    gfxEnablePipelineHotReloading(caller.window(), GLFW_KEY_F5, 0);
    const auto otherCallback = [](GLFWwindow*, int, int, int, int) {};
    glfwSetKeyCallback(caller.window(), otherCallback);
    gfxDestroyGraphicsPipeline(pipeline);
    gfxDestroyFramework();
    EXPECT_EQ(glfwSetKeyCallback(caller.window(), nullptr), static_cast<GLFWkeyfun>(otherCallback));
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

// The fixed state that the header promises, as the screen shows it: front faces are the triangles
// counter-clockwise on screen, and the depth test is "less" (so a depth image cleared to 0 hides
// everything).
TEST(FixedPipelineState, CullingGoesByTheWindingOnScreenAndTheDepthTestIsLess)
{
    // kTriangle runs upper left, upper right, bottom: clockwise on screen. This is its reverse.
    constexpr float kCounterClockwise[] = {0.0f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
    struct Case {
        const char* label;
        const float* positions;
        VkCullModeFlags cullMode;
        float clearDepth;
        bool drawn;
    };
    const Case cases[] = {
        {"clockwise, no culling", kTriangle, VK_CULL_MODE_NONE, 1.0f, true},
        {"clockwise, back faces culled", kTriangle, VK_CULL_MODE_BACK_BIT, 1.0f, false},
        {"clockwise, front faces culled", kTriangle, VK_CULL_MODE_FRONT_BIT, 1.0f, true},
        {"counter-clockwise, back faces culled", kCounterClockwise, VK_CULL_MODE_BACK_BIT, 1.0f, true},
        {"counter-clockwise, front faces culled", kCounterClockwise, VK_CULL_MODE_FRONT_BIT, 1.0f, false},
        {"depth image cleared to 0", kCounterClockwise, VK_CULL_MODE_NONE, 0.0f, false},
    };
    FrameworkWindow caller{kSize, kSize, 3, true};
    const std::string vertex = kTriangleVertexShader;
    const std::string fragment = fragmentShaderOf("1, 0, 0, 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GfxSwapchainConfig swapchain = caller.config();
        for (auto& composition : swapchain.swapchainImages) composition.depthAttachmentImageDetails.clearValue.depthStencil = {c.clearDepth, 0};
        ASSERT_TRUE(caller.initFramework(swapchain));
        const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(c.positions, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        GfxGraphicsPipelineConfig config;
        config.vertexShader = vertex.c_str();
        config.fragmentShader = fragment.c_str();
        config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
        config.cullMode = c.cullMode;
        const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, true);
        for (int frame = 0; frame < 4; ++frame) drawTriangleFrame(pipeline, triangle);
        vkDeviceWaitIdle(caller.gpu().device());
        const std::array<uint8_t, 3> expected = c.drawn ? std::array<uint8_t, 3>{255, 0, 0} : std::array<uint8_t, 3>{0, 0, 255};
        EXPECT_EQ(caller.screenPixel(kSize / 2, kSize / 2), expected);
        gfxDestroyGraphicsPipeline(pipeline);
        gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
        gfxDestroyFramework();
    }
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

// The header's recipe for descriptor sets: the pipeline's set layout is not handed out, so the
// caller makes an identically defined one of its own; sets allocated with it bind to the pipeline,
// and to its rebuild after a hot reload (a new layout made from the same bindings), with no
// validation message.
TEST(DescriptorSets, ASetFromAnIdenticallyDefinedLayoutBindsToThePipelineAndItsRebuilds)
{
    FrameworkWindow caller{kSize, kSize, 3, false};
    ASSERT_TRUE(caller.initFramework());
    const VkDevice device = caller.gpu().device();
    const std::string vertex = kTriangleVertexShader;
    const std::string fragment = "#version 450\nlayout(set = 0, binding = 0) uniform Colour { vec4 colour; };\n"
                                 "layout(location = 0) out vec4 color;\nvoid main() { color = colour; }\n";
    GfxGraphicsPipelineConfig config;
    config.vertexShader = vertex.c_str();
    config.fragmentShader = fragment.c_str();
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    config.descriptorBindings = {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, true);

    // The caller's own layout, from the same bindings, and one set of it.
    VkDescriptorSetLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layoutInfo.bindingCount = static_cast<uint32_t>(config.descriptorBindings.size());
    layoutInfo.pBindings = config.descriptorBindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
    const VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool), VK_SUCCESS);
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateDescriptorSets(device, &allocateInfo, &set), VK_SUCCESS);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const VkBuffer colour = gfxCreateHostCoherentBufferAndUploadData(green, sizeof(green), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    const VkDescriptorBufferInfo bufferInfo{colour, 0, sizeof(green)};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &bufferInfo;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const auto drawGreenFrames = [&] {
        for (int frame = 0; frame < 4; ++frame) {
            gfxWaitForNextSwapchainImage();
            gfxStartRecordingCommands();
            const VkCommandBuffer commands = gfxGetCurrentCommandBuffer();
            gfxCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            gfxBindDescriptorSetToPipeline(set, pipeline);
            const VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(commands, 0, 1, &triangle, &offset);
            vkCmdDraw(commands, 3, 1, 0, 0);
            gfxEndRecordingCommands();
            gfxPresentCurrentSwapchainImage();
        }
        vkDeviceWaitIdle(device);
        return caller.screenPixel(kSize / 2, kSize / 2);
    };
    EXPECT_EQ(drawGreenFrames(), (std::array<uint8_t, 3>{0, 255, 0}));
    const VkPipelineLayout firstLayout = gfxGetLayoutForPipeline(pipeline);
    testing::internal::CaptureStdout();
    gfxHotReloadPipelines();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(gfxGetLayoutForPipeline(pipeline), firstLayout);
    EXPECT_EQ(drawGreenFrames(), (std::array<uint8_t, 3>{0, 255, 0}));
    EXPECT_TRUE(caller.gpu().validationFindings().empty()) << joined(caller.gpu().validationFindings());

    gfxDestroyGraphicsPipeline(pipeline);
    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
    gfxDestroyHostCoherentBufferAndItsBackingMemory(colour);
    vkDestroyDescriptorPool(device, pool, nullptr);
    vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}
