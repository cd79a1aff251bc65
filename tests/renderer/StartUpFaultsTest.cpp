// The real game started in a private X server with something wrong before its first frame: bad
// settings, damaged shader files, a driver that fails one call or lacks the swapchain extension.
// Every case must end the game with exit status 1, its ERROR line being the last thing printed —
// never a signal, never a hang, never silence.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Everything here fails before the textures are read, within seconds even on a loaded machine;
// the margin only matters when a fault lets the game run on.
constexpr auto kRunLimit = 120s;

const std::string kPlainSettings = "[window]\nwidth = 320\nheight = 240\n";

/// Regex-escapes a fixed message.
std::string literal(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

/// An ERROR line of the diagnostic form, issued in `file`.
std::string errorLine(const std::string& message, const std::string& file)
{
    return "ERROR:   " + literal(message) + " \\(in " + literal(file) + " at line #[0-9]+\\)";
}

/// The result-check line of a failed Vulkan call made in `file`.
std::string vulkanLine(const std::string& file, const std::string& code = "VK_ERROR_OUT_OF_DEVICE_MEMORY")
{
    return "ERROR:   Vulkan operation was not successful with error code " + code + " \\(in " + literal(file) +
           " at line #[0-9]+\\)";
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct FaultCase {
    std::string name;
    std::string settings = kPlainSettings;
    /// Asset files put in place of the built ones: path below the sandbox root, content.
    std::vector<std::pair<std::string, std::string>> damagedFiles;
    /// Added to the game's environment.
    std::vector<std::string> environment;
    /// What the game prints last, line by line (regular expressions).
    std::vector<std::string> lastLines;
};

/// Runs the game once per case and checks how each run ended.
void expectEachEndsWithItsFatalLine(const std::vector<FaultCase>& cases)
{
    XvfbDisplay display(640, 480);
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, c.settings);
        for (const auto& [path, content] : c.damagedFiles) {
            sandbox.replaceAsset(path, content);
        }
        std::vector<std::string> environment = {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        GameProcess game(sandbox.executable(), environment);

        const std::optional<int> status = game.waitForExit(kRunLimit);
        const std::string output = game.output();
        if (!status.has_value()) {
            ADD_FAILURE() << "killed by a signal or still running after " << kRunLimit.count() << " s:\n" << output;
            continue;
        }
        EXPECT_EQ(*status, EXIT_FAILURE) << output;

        const std::vector<std::string> lines = linesOf(output);
        if (lines.size() < c.lastLines.size()) {
            ADD_FAILURE() << "too few lines:\n" << output;
            continue;
        }
        const size_t first = lines.size() - c.lastLines.size();
        for (size_t i = 0; i < c.lastLines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[first + i], std::regex(c.lastLines[i])))
                << "line " << first + i << " is '" << lines[first + i] << "', expected /" << c.lastLines[i] << "/\n"
                << output;
        }
        EXPECT_TRUE(!output.empty() && output.back() == '\n') << "the fatal line ends the output";
    }
}

TEST(StartUpFaults, WindowSizesThatAreNotPositiveIntsEndWithNoWindow)
{
    // The settings keep the low 32 bits of what the file says, without a range test; the window is
    // where such a size must stop the game.
    const std::vector<std::string> noWindow = {errorLine("No GLFW window created.", "Setup.cpp")};
    std::vector<FaultCase> cases;
    for (const char* size : {"width = 320\nheight = -5", "width = -1\nheight = 240", "width = -640\nheight = -480",
                             "width = 0x80000000\nheight = 240", "width = 320\nheight = 0"}) {
        FaultCase c;
        c.name = size;
        c.settings = std::string("[window]\n") + size + "\n";
        c.lastLines = noWindow;
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

/// A SPIR-V module of nothing but its five-word header: the magic number and the version are right,
/// so only the device can tell that there is no shader in it.
std::string headerOnlySpirv()
{
    const uint32_t words[5] = {0x07230203, 0x00010000, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof(words));
}

TEST(StartUpFaults, AShaderTheDeviceCannotBuildEndsWithItsPipelineNamed)
{
    struct Damage {
        const char* shader;
        const char* pipeline;
    };
    const Damage damages[] = {
        {"sceneobject.spirv.frag", "scene object"},
        {"particle/particle.spirv.geom", "smoke particle"},
        {"sceneobject_shadow.spirv.vert", "shadow"},
        {"HUD/hud.spirv.frag", "HUD"},
    };
    std::vector<FaultCase> cases;
    for (const Damage& damage : damages) {
        FaultCase c;
        c.name = damage.shader;
        c.damagedFiles = {{std::string("build/assets/shaders/") + damage.shader, headerOnlySpirv()}};
        // The driver's own code for the failure is its business.
        c.lastLines = {vulkanLine("Pipelines.cpp", "VK_[A-Z_]+"),
                       errorLine(std::string("Failed to create the ") + damage.pipeline + " pipeline!", "Pipelines.cpp")};
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

TEST(StartUpFaults, AFailedCreationThatLaterStepsNeedEndsTheRun)
{
    struct Failure {
        const char* call; ///< function:n, the n-th call of the run failing
        const char* file;
        const char* message;
    };
    // In start-up order: the command pool and buffer, the depth buffer, the main render pass, the
    // descriptor pool, the shadow map and its render pass, then the pipelines (scene objects, smoke
    // particles, shadow, HUD).
    const Failure failures[] = {
        {"vkCreateCommandPool:1", "Setup.cpp", "Failed to create the command pool!"},
        {"vkAllocateCommandBuffers:1", "Setup.cpp", "Failed to allocate the frame's command buffer!"},
        {"vkCreateImage:1", "Setup.cpp", "Failed to create the depth image!"},
        {"vkAllocateMemory:1", "Setup.cpp", "Failed to allocate memory for the depth image!"},
        {"vkCreateRenderPass:1", "Setup.cpp", "Failed to create the main render pass!"},
        {"vkCreateDescriptorPool:1", "Setup.cpp", "Failed to create the descriptor pool!"},
        {"vkCreateImage:2", "Setup.cpp", "Failed to create the shadow map image!"},
        {"vkAllocateMemory:2", "Setup.cpp", "Failed to allocate memory for the shadow map!"},
        {"vkCreateRenderPass:2", "Setup.cpp", "Failed to create the shadow render pass!"},
        {"vkCreateDescriptorSetLayout:1", "Pipelines.cpp", "Failed to create the scene object pipeline!"},
        {"vkCreatePipelineLayout:1", "Pipelines.cpp", "Failed to create the scene object pipeline!"},
        {"vkCreateGraphicsPipelines:2", "Pipelines.cpp", "Failed to create the smoke particle pipeline!"},
        {"vkCreateDescriptorSetLayout:3", "Pipelines.cpp", "Failed to create the shadow pipeline!"},
        {"vkCreatePipelineLayout:4", "Pipelines.cpp", "Failed to create the HUD pipeline!"},
        {"vkCreateGraphicsPipelines:4", "Pipelines.cpp", "Failed to create the HUD pipeline!"},
    };
    std::vector<FaultCase> cases;
    for (const Failure& failure : failures) {
        FaultCase c;
        c.name = failure.call;
        c.environment = {"LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, std::string("FAIL_VULKAN_CALL=") + failure.call};
        c.lastLines = {vulkanLine(failure.file), errorLine(failure.message, failure.file)};
        cases.push_back(c);
    }

    // A device without the swapchain extension: the missing name is printed as for any other
    // extension, then the game stops before it makes a device that could never present.
    FaultCase noSwapchain;
    noSwapchain.name = "no VK_KHR_swapchain";
    noSwapchain.environment = {"LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, "HIDE_DEVICE_EXTENSION=VK_KHR_swapchain"};
    noSwapchain.lastLines = {"Couldn't add device extension VK_KHR_swapchain",
                             errorLine("The device lacks the swapchain extension VK_KHR_swapchain.",
                                       "Setup.cpp")};
    cases.push_back(noSwapchain);

    expectEachEndsWithItsFatalLine(cases);
}

} // namespace
