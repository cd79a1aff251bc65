// The library on a real window: appInitFramework with the teapot, the three drawing forms (and what
// they say when there is no teapot to draw), screenshots of the framework's swapchain images, and
// appDestroyFramework.

#include "Utils.h"

#include "BoundedCall.h"
#include "FatalError.h"
#include "LibraryOnAWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

constexpr uint32_t kSize = 200;
constexpr VkClearColorValue kBlue = {{0.0f, 0.0f, 1.0f, 1.0f}};
using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kGreen = {0, 255, 0};
constexpr Rgb kBlueBytes = {0, 0, 255};

// A fragment shader colouring the teapot from a uniform block in descriptor set 0.
constexpr const char* kVertexShader = "#version 450\nlayout(location = 0) in vec3 position;\n"
                                      "void main() { gl_Position = vec4(position.x, -position.y, position.z, 1); }\n";
constexpr const char* kUniformColourShader = "#version 450\nlayout(set = 0, binding = 0) uniform Colour { vec4 colour; };\n"
                                             "layout(location = 0) out vec4 color;\nvoid main() { color = colour; }\n";

class FrameworkStart : public LibraryOnAWindow {
protected:
    FrameworkStart() : LibraryOnAWindow(kSize, kSize, false, kBlue) {}

    /// One frame: `record` draws inside the framework's render pass; the acquired image is saved
    /// before it is presented, and returned as read back from the file.
    template <typename Recorder>
    Screenshot drawAndSave(Recorder record, std::string* printed = nullptr)
    {
        gfxWaitForNextSwapchainImage();
        gfxStartRecordingCommands();
        record();
        gfxEndRecordingCommands();
        return saveAndPresent(printed);
    }

    static void expectTeapotOnBackground(const Screenshot& shot, Rgb teapot)
    {
        ASSERT_EQ(shot.width, static_cast<int>(kSize));
        ASSERT_EQ(shot.height, static_cast<int>(kSize));
        EXPECT_EQ(shot.pixel(kSize / 2, kSize / 2), teapot);
        for (const auto& [x, y] : {std::pair{0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}}) {
            EXPECT_EQ(shot.pixel(x, y), kBlueBytes) << x << "," << y;
        }
    }

};

} // namespace

TEST(AppDrawTeapot, FatalBeforeTheFrameworkStarts)
{
    const struct {
        const char* form;
        void (*draw)();
    } forms[] = {{"built-in pipeline", [] { appDrawTeapot(); }},
                 {"given pipeline", [] { appDrawTeapot(VK_NULL_HANDLE); }},
                 {"given pipeline and set", [] { appDrawTeapot(VK_NULL_HANDLE, VK_NULL_HANDLE); }}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        testing::internal::CaptureStdout();
        EXPECT_THROW(form.draw(), std::runtime_error);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(output.rfind("ERROR:   Framework not initialized. Ensure to invoke appInitFramework beforehand! (in Utils.cpp at line #", 0),
                  0u)
            << output;
    }
}

// A fatal error terminates GLFW, which would take a window of this process with it, so each case
// runs in a child that makes the whole caller (nothing of a Vulkan device survives a fork) on this
// process's X server.
TEST(AppDrawTeapot, WithoutATeapotTheLineNamesWhatIsMissing)
{
    const std::string destroyed = "The teapot's geometry was destroyed by destroyTeapotGeometry. Ensure to invoke createTeapotGeometry "
                                  "before drawing the teapot again!";
    const std::string notInitialized = "Framework not initialized. Ensure to invoke appInitFramework beforehand!";
    enum class Start {
        LIBRARY,   ///< appInitFramework
        FRAMEWORK, ///< gfxInitFramework alone, which makes no teapot
    };
    struct Case {
        const char* label;
        Start start;
        void (*after)();   // what happens after the start, before the frame
        void (*draw)();    // inside the frame, while the framework runs
        std::string fatal; // the draw's fatal message; "" when the frame is drawn and presented
    };
    const auto destroy = [] { destroyTeapotGeometry(); };
    const auto builtIn = [] { appDrawTeapot(); };
    const Case cases[] = {
        {"destroyed, drawn with the built-in pipeline", Start::LIBRARY, destroy, builtIn, destroyed},
        {"destroyed, drawn with a given pipeline", Start::LIBRARY, destroy, [] { appDrawTeapot(gfxGetBasicPipeline()); }, destroyed},
        {"destroyed, drawn with a given pipeline and set", Start::LIBRARY, destroy,
         [] { appDrawTeapot(gfxGetBasicPipeline(), VK_NULL_HANDLE); }, destroyed},
        {"destroyed twice", Start::LIBRARY, [] { destroyTeapotGeometry(), destroyTeapotGeometry(); }, builtIn, destroyed},
        {"destroyed and made again", Start::LIBRARY, [] { destroyTeapotGeometry(), createTeapotGeometry(); }, builtIn, ""},
        {"never destroyed", Start::LIBRARY, [] {}, builtIn, ""},
        {"the framework started without the library", Start::FRAMEWORK, [] {}, builtIn, notInitialized},
        {"the library stopped", Start::LIBRARY, [] { appDestroyFramework(); }, builtIn, notInitialized},
    };
    constexpr char kSeparator = '\x1f';
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<std::string> outcome = callInChildWithin(std::chrono::seconds(60), [&] {
            FrameworkWindow caller(kSize, kSize, 2, false, kBlue, Validation::STANDARD, FrameworkWindow::Display::INHERITED);
            const bool started = c.start == Start::LIBRARY
                                     ? appInitFramework(caller.gpu().instance(), caller.surface(), caller.gpu().physicalDevice(),
                                                        caller.gpu().device(), caller.gpu().queue(), caller.config())
                                     : caller.initFramework();
            if (!started) return std::string("initialisation failed");
            c.after();
            // A frame is begun only while the framework runs; the draw itself comes first either way.
            const bool inFrame = gfxFrameworkInitialized();
            if (inFrame) {
                gfxWaitForNextSwapchainImage();
                gfxStartRecordingCommands();
            }
            const FatalOutcome fatal = runCatchingFatal(c.draw);
            std::string findings;
            if (fatal.message.empty()) {
                if (inFrame) {
                    gfxEndRecordingCommands();
                    gfxPresentCurrentSwapchainImage();
                    vkQueueWaitIdle(caller.gpu().queue());
                }
                if (gfxFrameworkInitialized()) appDestroyFramework();
                for (const std::string& finding : caller.finish()) findings += finding + "\n";
            }
            return fatal.message + kSeparator + findings + kSeparator + fatal.printed;
        });
        ASSERT_TRUE(outcome.has_value()) << "the child did not come back within 60 seconds (a crash or a signal)";
        const size_t first = outcome->find(kSeparator);
        const size_t second = outcome->find(kSeparator, first + 1);
        ASSERT_NE(second, std::string::npos) << *outcome;
        const std::string message = outcome->substr(0, first);
        const std::string findings = outcome->substr(first + 1, second - first - 1);
        const std::string printed = outcome->substr(second + 1);
        EXPECT_EQ(message, c.fatal);
        EXPECT_EQ(findings, "");
        if (!c.fatal.empty()) {
            EXPECT_EQ(printed.rfind("ERROR:   " + c.fatal + " (in Utils.cpp at line #", 0), 0u) << printed;
        }
    }
}

TEST_F(FrameworkStart, TeapotExistsUntilTheFrameworkStops)
{
    EXPECT_TRUE(gfxFrameworkInitialized());
    EXPECT_EQ(appGetNumTeapotIndices(), 1728u);
    EXPECT_NE(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
    EXPECT_NE(appGetTeapotIndicesBuffer(), VK_NULL_HANDLE);

    appDestroyFramework();
    EXPECT_FALSE(gfxFrameworkInitialized());
    EXPECT_EQ(appGetNumTeapotIndices(), 0u);
    EXPECT_EQ(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
    // Started again on the same swapchain, the library has its teapot again.
    ASSERT_TRUE(appInitFramework(caller.gpu().instance(), caller.surface(), caller.gpu().physicalDevice(), caller.gpu().device(),
                                 caller.gpu().queue(), caller.config()));
    EXPECT_EQ(appGetNumTeapotIndices(), 1728u);
}

TEST_F(FrameworkStart, BuiltInPipelineDrawsTheRedTeapot)
{
    std::string printed;
    const Screenshot shot = drawAndSave([] { appDrawTeapot(); }, &printed);
    expectTeapotOnBackground(shot, kRed);
    EXPECT_NE(printed.find("\nScreenshot saved to disk\n"), std::string::npos) << printed;

    // What the window shows after the present is the same picture.
    vkQueueWaitIdle(caller.gpu().queue());
    EXPECT_EQ(caller.screenPixel(kSize / 2, kSize / 2), kRed);
    EXPECT_EQ(caller.screenPixel(2, 2), kBlueBytes);
}

TEST_F(FrameworkStart, OwnPipelineWithDescriptorSet)
{
    // A pipeline of the user's own, coloured through a uniform buffer in set 0.
    GfxGraphicsPipelineConfig config;
    config.vertexShader = kVertexShader;
    config.fragmentShader = kUniformColourShader;
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    config.descriptorBindings = {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, true);

    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const VkBuffer colour = gfxCreateHostCoherentBufferAndUploadData(green, sizeof(green), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    const VkDevice device = caller.gpu().device();
    const VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool), VK_SUCCESS);

    // The set's layout is the one the framework made for the pipeline; rebuild it from the same
    // bindings, which Vulkan treats as compatible.
    VkDescriptorSetLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = config.descriptorBindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateDescriptorSets(device, &allocateInfo, &set), VK_SUCCESS);
    const VkDescriptorBufferInfo bufferInfo{colour, 0, sizeof(green)};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &bufferInfo;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

    expectTeapotOnBackground(drawAndSave([&] { appDrawTeapot(pipeline, set); }), kGreen);
    // The one-argument form draws with the given pipeline as well; here the caller binds the set.
    expectTeapotOnBackground(drawAndSave([&] {
                                 gfxBindDescriptorSetToPipeline(set, pipeline);
                                 appDrawTeapot(pipeline);
                             }),
                             kGreen);

    vkDeviceWaitIdle(device);
    gfxDestroyGraphicsPipeline(pipeline);
    vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    vkDestroyDescriptorPool(device, pool, nullptr);
    gfxDestroyHostCoherentBufferAndItsBackingMemory(colour);
}

TEST_F(FrameworkStart, StopRightAfterTheFrameLoopWaitsForTheLastFrames)
{
    // The natural order of an exercise: frames drawn and presented, then the library stopped at
    // once, with nothing waited for in between. The last frames may still read the teapot's
    // buffers; the validation layer reports any that are freed while they do.
    ASSERT_TRUE(caller.gpu().validating()) << "the check needs the validation layer";
    for (int frame = 0; frame < 4; ++frame) {
        gfxWaitForNextSwapchainImage();
        gfxStartRecordingCommands();
        // Many draws keep the last frame busy on the device for a while.
        for (int draw = 0; draw < 64; ++draw) appDrawTeapot();
        gfxEndRecordingCommands();
        gfxPresentCurrentSwapchainImage();
    }
    appDestroyFramework();
    EXPECT_EQ(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
    EXPECT_TRUE(caller.gpu().validationFindings().empty()) << ::joined(caller.gpu().validationFindings());
}

// appDestroyFramework with hot reloading enabled makes no call on the window: the framework's key
// callback stays installed on a window still open, and a window destroyed before it (GLFW would
// write into its freed memory) is no harm; the library stops as usual either way.
TEST_F(FrameworkStart, TheWindowMayGoBeforeAppDestroyFramework)
{
    for (const bool destroyWindowFirst : {false, true}) {
        SCOPED_TRACE(destroyWindowFirst ? "window destroyed first" : "window still open");
        if (!gfxFrameworkInitialized()) {
            ASSERT_TRUE(appInitFramework(caller.gpu().instance(), caller.surface(), caller.gpu().physicalDevice(), caller.gpu().device(),
                                         caller.gpu().queue(), caller.config()));
        }
        gfxEnablePipelineHotReloading(caller.window(), GLFW_KEY_F5, 0);
        for (int frame = 0; frame < 2; ++frame) {
            gfxWaitForNextSwapchainImage();
            gfxStartRecordingCommands();
            appDrawTeapot();
            gfxEndRecordingCommands();
            gfxPresentCurrentSwapchainImage();
        }
        if (destroyWindowFirst) glfwDestroyWindow(caller.window());
        testing::internal::CaptureStdout();
        appDestroyFramework();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(gfxFrameworkInitialized());
        EXPECT_EQ(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
        if (!destroyWindowFirst) {
            const GLFWkeyfun installed = glfwSetKeyCallback(caller.window(), nullptr);
            glfwSetKeyCallback(caller.window(), installed);
            EXPECT_EQ(installed, &pipelineHotReloadingCallback);
        }
    }
}
