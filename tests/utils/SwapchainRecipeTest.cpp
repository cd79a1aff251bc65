// A course program that re-creates its swapchain exactly as Forgeline.h's "Re-creating the
// swapchain" says, step by step, while its window is made bigger, smaller and too small (below the
// framework's 128 x 128) and back: one picture per size, of that size, and nothing for the
// validation layer to report. The same program written to the recipe as it was before (waiting
// only while the window is 0 x 0) ends at the too small window with a line that says what to do.

#include "Utils.h"

#include "FatalError.h"
#include "FrameworkWindow.h"
#include "GameSession.h"
#include "TempDir.h"
#include "TestTriangle.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStartWidth = 640;
constexpr uint32_t kStartHeight = 480;
constexpr VkClearColorValue kBlue = {{0.0f, 0.0f, 1.0f, 1.0f}};
constexpr std::array<uint8_t, 3> kBlueBytes = {0, 0, 255};
constexpr std::array<uint8_t, 3> kGreenBytes = {0, 255, 0};
constexpr const char* kGreenShader = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0, 1, 0, 1); }\n";

/// How the GLFW callback tells the program of a new size, as the header advises.
bool gFramebufferResized = false;
void onFramebufferSize(GLFWwindow* /*window*/, int /*width*/, int /*height*/) { gFramebufferResized = true; }

/// Step 4 of the recipe: as it reads now, and as it read before.
enum class WaitWhile {
    BELOW_128, ///< either side below 128 pixels
    ZERO_SIZE, ///< only while the window is minimised (0 x 0)
};

/// The course program: a green triangle in a pipeline of its own, over the framework's clear colour,
/// on the window's device, with depth images made by the framework.
class RecipeProgram {
public:
    RecipeProgram(FrameworkWindow& caller, WaitWhile waitWhile, const TempDir& dir) : m_caller(caller), m_waitWhile(waitWhile), m_dir(dir)
    {
        m_config.vertexShader = kTriangleVertexShader;
        m_config.fragmentShader = kGreenShader;
        m_config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        m_config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    }

    void start()
    {
        handOver();
        m_triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        m_pipeline = gfxCreateGraphicsPipeline(m_config, true);
        glfwSetFramebufferSizeCallback(m_caller.window(), onFramebufferSize);
    }

    /// One frame, with a screenshot of it when `shot` is given. False when the acquire or the
    /// present found the swapchain out of date (step 1: the frame is over).
    bool drawFrame(Screenshot* shot = nullptr)
    {
        try {
            gfxWaitForNextSwapchainImage();
        } catch (const vk::OutOfDateKHRError&) {
            return false;
        }
        gfxStartRecordingCommands();
        recordTriangle(m_pipeline, m_triangle);
        gfxEndRecordingCommands();
        if (shot != nullptr) {
            const GfxSwapchainConfig& config = m_caller.config();
            vkQueueWaitIdle(m_caller.gpu().queue());
            appSaveScreenshot((m_dir.path() / "frame").string(),
                              config.swapchainImages[gfxGetCurrentSwapChainImageIndex()].colorAttachmentImageDetails.imageHandle,
                              static_cast<int>(config.imageExtent.width), static_cast<int>(config.imageExtent.height),
                              VK_FORMAT_B8G8R8A8_UNORM, m_caller.gpu().device(), m_caller.gpu().physicalDevice(), m_caller.gpu().queue(),
                              0);
            *shot = readPpm(m_dir.path() / "frame.ppm");
        }
        try {
            gfxPresentCurrentSwapchainImage();
        } catch (const vk::OutOfDateKHRError&) {
            return false;
        }
        return true;
    }

    /// Draws until GLFW tells of a new framebuffer size or a frame finds the swapchain out of date.
    void drawUntilResized()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!gFramebufferResized && std::chrono::steady_clock::now() < deadline) {
            glfwPollEvents();
            if (!drawFrame()) break;
        }
        gFramebufferResized = false;
    }

    /// Steps 2 to 7 of the recipe. `whileWaiting` runs in every round of step 4's wait, with the
    /// size the window has then.
    void recreateSwapchain(const std::function<void(VkExtent2D)>& whileWaiting)
    {
        gfxDestroyGraphicsPipeline(m_pipeline); // 2.
        appDestroyFramework();                  // 3.
        for (VkExtent2D extent = surfaceExtent(); tooSmall(extent); extent = surfaceExtent()) {
            whileWaiting(extent); // 4.
            glfwWaitEventsTimeout(1.0);
        }
        m_caller.recreateSwapchain(2); // 5., 6.: the old depth images go after the tear-down
        handOver();                    // 7.
        m_pipeline = gfxCreateGraphicsPipeline(m_config, true);
    }

    void stop()
    {
        gfxDestroyGraphicsPipeline(m_pipeline);
        gfxDestroyHostCoherentBufferAndItsBackingMemory(m_triangle);
        appDestroyFramework();
    }

private:
    void handOver()
    {
        appInitFramework(m_caller.gpu().instance(), m_caller.surface(), m_caller.gpu().physicalDevice(), m_caller.gpu().device(),
                         m_caller.gpu().queue(), m_caller.config());
    }

    VkExtent2D surfaceExtent() const
    {
        VkSurfaceCapabilitiesKHR capabilities{};
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_caller.gpu().physicalDevice(), m_caller.surface(), &capabilities);
        return capabilities.currentExtent;
    }

    bool tooSmall(VkExtent2D extent) const
    {
        if (m_waitWhile == WaitWhile::ZERO_SIZE) return extent.width == 0 || extent.height == 0;
        return extent.width < 128 || extent.height < 128;
    }

    FrameworkWindow& m_caller;
    WaitWhile m_waitWhile;
    const TempDir& m_dir;
    GfxGraphicsPipelineConfig m_config;
    VkBuffer m_triangle = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
};

/// What is wrong with a picture that should be `width` x `height` pixels of the green triangle on
/// blue; "" when nothing is.
std::string problemsOfPicture(const Screenshot& shot, uint32_t width, uint32_t height)
{
    std::ostringstream problems;
    if (shot.width != static_cast<int>(width) || shot.height != static_cast<int>(height)) {
        problems << "picture of " << shot.width << "x" << shot.height << " for a window of " << width << "x" << height << "\n";
        return problems.str();
    }
    if (shot.pixel(shot.width / 2, shot.height / 2) != kGreenBytes) problems << "no triangle in the middle at " << width << "x" << height << "\n";
    if (shot.pixel(2, shot.height - 3) != kBlueBytes) problems << "no clear colour in the corner at " << width << "x" << height << "\n";
    return problems.str();
}

/// The window made 800 x 600, 300 x 200 and 100 x 60 in turn; at 100 x 60 the user, seeing nothing
/// drawn, makes it 640 x 480 again while step 4 waits. After each re-creation one picture. What
/// goes wrong is added to `problems`, one line each, as it happens (a fatal error may follow).
void resizeFollowingTheRecipe(FrameworkWindow& caller, RecipeProgram& program, std::string& problems)
{
    Screenshot shot;
    program.drawFrame(&shot);
    problems += problemsOfPicture(shot, kStartWidth, kStartHeight);
    const VkExtent2D sizes[] = {{800, 600}, {300, 200}, {100, 60}};
    for (const VkExtent2D size : sizes) {
        glfwSetWindowSize(caller.window(), static_cast<int>(size.width), static_cast<int>(size.height));
        program.drawUntilResized();
        bool waited = false;
        program.recreateSwapchain([&](VkExtent2D extent) {
            if (!waited && (extent.width != size.width || extent.height != size.height)) {
                problems += "step 4 waited at " + std::to_string(extent.width) + "x" + std::to_string(extent.height) + "\n";
            }
            if (!waited) glfwSetWindowSize(caller.window(), static_cast<int>(kStartWidth), static_cast<int>(kStartHeight));
            waited = true;
        });
        const bool small = size.width < 128 || size.height < 128;
        if (waited != small) problems += "step 4 " + std::string(waited ? "waited" : "did not wait") + " at " + std::to_string(size.width) + "x" + std::to_string(size.height) + "\n";
        const VkExtent2D expected = small ? VkExtent2D{kStartWidth, kStartHeight} : size;
        if (caller.config().imageExtent.width != expected.width || caller.config().imageExtent.height != expected.height) {
            problems += "new swapchain of " + std::to_string(caller.config().imageExtent.width) + "x" +
                        std::to_string(caller.config().imageExtent.height) + "\n";
        }
        for (size_t frame = 0; frame < caller.config().swapchainImages.size(); ++frame) program.drawFrame();
        program.drawFrame(&shot);
        problems += problemsOfPicture(shot, expected.width, expected.height);
    }
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

} // namespace

TEST(SwapchainRecipe, FollowedAsWrittenSurvivesEverySizeWithAPictureOfIt)
{
    FrameworkWindow caller(kStartWidth, kStartHeight, 2, true, kBlue);
    TempDir dir;
    RecipeProgram program(caller, WaitWhile::BELOW_128, dir);
    testing::internal::CaptureStdout();
    program.start();
    std::string problems;
    resizeFollowingTheRecipe(caller, program, problems);
    program.stop();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(problems, "");
    EXPECT_EQ(printed.find("ERROR:"), std::string::npos) << printed;
    // At most one word per hand-over whose swapchain the window outgrew: three of them.
    EXPECT_LE(countOf(printed, "WARNING: The swapchain is suboptimal"), 3u) << printed;
    EXPECT_EQ(countOf(printed, "WARNING:"), countOf(printed, "WARNING: The swapchain is suboptimal")) << printed;
    const std::vector<std::string> findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(SwapchainRecipe, AsItReadBeforeEndsAtTheTooSmallWindowNamingItsSizeAndTheLimit)
{
    const auto outcome = runInChildWithin(std::chrono::seconds(240), [] {
        FrameworkWindow caller(kStartWidth, kStartHeight, 2, true, kBlue);
        TempDir dir;
        RecipeProgram program(caller, WaitWhile::ZERO_SIZE, dir);
        ChildOutcome child;
        child.fatal = runCatchingFatal([&] {
            program.start();
            resizeFollowingTheRecipe(caller, program, child.note);
        });
        child.note += "validation findings: " + joined(caller.gpu().validationFindings());
        return child;
    });
    ASSERT_TRUE(outcome.has_value()) << "the child did not come back";
    const std::string expected =
        "VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128): 100 x 60 pixels, "
        "while both sides must be at least 128. Wait while the window is smaller (glfwWaitEvents), or keep it from getting smaller with "
        "glfwSetWindowSizeLimits.";
    EXPECT_EQ(outcome->fatal.message, expected);
    EXPECT_NE(outcome->fatal.printed.find("ERROR:   " + expected + " (in Forgeline.cpp at line #"), std::string::npos)
        << outcome->fatal.printed;
    // Up to there it worked: pictures at 640 x 480, 800 x 600 and 300 x 200, and nothing for the layer.
    EXPECT_EQ(countOf(outcome->fatal.printed, "Screenshot saved to disk"), 3u) << outcome->fatal.printed;
    EXPECT_EQ(outcome->note, "validation findings: ");
}
