// The real game started in a private X server with something wrong before its first frame: bad
// settings, damaged shader files, a driver that fails one call or lacks the swapchain extension.
// Every case must end the game with exit status 1, its ERROR line being the last thing printed —
// never a signal, never a hang, never silence.
#include "GameSession.h"
#include "GlslToSpirv.h"
#include "SceneContent.h"
#include "TempDir.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Everything here fails before the first frame, within seconds even on a loaded machine; the margin
// only matters when a fault lets the game run on.
constexpr auto kRunLimit = 120s;

// What the game's start-up makes on lavapipe, for counting calls: the swapchain's images, the
// textures (each with its own command buffer and fence), the descriptor sets of the scene objects
// and the HUD quads before the first smoke system takes its own, and the smoke systems (each with a
// fence). All but the swapchain's come from the game's tables.
constexpr int kSwapchainImages = 3;
constexpr int kTextures = int(kTextureSlotCount);
constexpr int kSceneAndHudSets = int((kSceneObjectCount * kSceneObjectDescriptors + kHudQuadCount * kHudQuadDescriptors).sets);
constexpr int kSmokeSystems = int(kSmokeSystemCount);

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
    /// Further changes to the sandbox, made after the damaged files are in place (a FIFO or a link in
    /// place of an asset, an asset taken away).
    std::function<void(const GameSandbox&)> prepare;
    /// Added to the game's environment.
    std::vector<std::string> environment;
    /// What the game prints last, line by line (regular expressions).
    std::vector<std::string> lastLines;
    /// When set, the run must end this soon (the slowest step of a start-up on a loaded machine
    /// included).
    std::optional<std::chrono::seconds> within;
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
        if (c.prepare) {
            c.prepare(sandbox);
        }
        std::vector<std::string> environment = {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const auto started = std::chrono::steady_clock::now();
        GameProcess game(sandbox.executable(), environment);

        const std::optional<int> status = game.waitForExit(kRunLimit);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const std::string output = game.output();
        if (c.within) {
            EXPECT_LT(took, *c.within) << "the run took " << took.count() << " ms";
        }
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

/// The settings of a window of `size` ("width = ...\nheight = ...").
std::string windowSettings(const std::string& size)
{
    return "[window]\n" + size + "\n";
}

struct SizeCase {
    const char* size;
    std::vector<std::string> lastLines;
};

std::vector<FaultCase> sizeFaults(const std::vector<SizeCase>& sizes)
{
    std::vector<FaultCase> cases;
    for (const SizeCase& size : sizes) {
        FaultCase c;
        c.name = size.size;
        c.settings = windowSettings(size.size);
        c.lastLines = size.lastLines;
        cases.push_back(c);
    }
    return cases;
}

const std::string kNoWindow = errorLine("No GLFW window created.", "Setup.cpp");

/// The error line naming a size from the settings file, ahead of the fatal line.
std::string sizeLine(const std::string& size, const std::string& complaint)
{
    return errorLine("The window size " + size + " from the settings file " + complaint, "Setup.cpp");
}

TEST(StartUpFaults, WindowSizesThatAreNotPositiveIntsEndWithNoWindow)
{
    // The settings keep the low 32 bits of what the file says, without a range test; the window is
    // where such a size must stop the game. A side of 0 reaches GLFW, which refuses it itself.
    const std::string notPositive = "is not a positive size.";
    expectEachEndsWithItsFatalLine(sizeFaults({
        {"width = 320\nheight = -5", {sizeLine("320 x -5", notPositive), kNoWindow}},
        {"width = -1\nheight = 240", {sizeLine("-1 x 240", notPositive), kNoWindow}},
        {"width = -640\nheight = -480", {sizeLine("-640 x -480", notPositive), kNoWindow}},
        {"width = 0x80000000\nheight = 240", {sizeLine("-2147483648 x 240", notPositive), kNoWindow}},
        {"width = 320\nheight = 0", {"GLFW error [0-9]+: Invalid window size 320x0", kNoWindow}},
        {"width = 0\nheight = 0", {"GLFW error [0-9]+: Invalid window size 0x0", kNoWindow}},
    }));
}

TEST(StartUpFaults, WindowSizesBeyondTheDisplayOrTheDeviceEndNamingTheLimit)
{
    // X11 carries window sides in 16 bits: anything above 65535 would reach the server cut short.
    // Below that, lavapipe makes images of at most 16384 texels a side.
    const std::string beyondX = "is larger than the X server's largest window side 65535.";
    const std::string beyondDevice = "is larger than the device's largest image side 16384.";
    const std::string noSwapchain = errorLine("No VkSwapchainKHR created or handle not assigned.", "Setup.cpp");
    expectEachEndsWithItsFatalLine(sizeFaults({
        {"width = 16385\nheight = 100", {sizeLine("16385 x 100", beyondDevice), noSwapchain}},
        {"width = 65535\nheight = 100", {sizeLine("65535 x 100", beyondDevice), noSwapchain}},
        {"width = 100\nheight = 20000", {sizeLine("100 x 20000", beyondDevice), noSwapchain}},
        {"width = 65536\nheight = 100", {sizeLine("65536 x 100", beyondX), kNoWindow}},
        {"width = 70000\nheight = 100", {sizeLine("70000 x 100", beyondX), kNoWindow}},
        {"width = 100\nheight = 70000", {sizeLine("100 x 70000", beyondX), kNoWindow}},
        {"width = 2147483647\nheight = 240", {sizeLine("2147483647 x 240", beyondX), kNoWindow}},
    }));
}

TEST(StartUpFaults, WindowSizesAtTheLimitsStillRun)
{
    XvfbDisplay display(640, 480);
    for (const char* size : {"width = 1\nheight = 1", "width = 16384\nheight = 100"}) {
        SCOPED_TRACE(size);
        const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, windowSettings(size));
        GameProcess game(sandbox.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});
        ASSERT_NE(game.waitForWindow("Skidmire", kRunLimit), "") << game.output();
        ASSERT_TRUE(game.waitForFrames(2, kRunLimit)) << game.output();
        expectCleanQuit(game, kRunLimit);
    }
}

/// A SPIR-V module of nothing but its five-word header: the magic number and the version are right,
/// and a driver takes it as a module, to fail on it only when a pipeline is made.
std::string headerOnlySpirv()
{
    const uint32_t words[5] = {0x07230203, 0x00010000, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof(words));
}

TEST(StartUpFaults, AShaderWithNoCodeIsRejectedBeforeTheDeviceSeesIt)
{
    const char* shaders[] = {"sceneobject.spirv.frag", "particle/particle.spirv.geom", "sceneobject_shadow.spirv.vert",
                             "HUD/hud.spirv.frag"};
    std::vector<FaultCase> cases;
    for (const char* shader : shaders) {
        FaultCase c;
        c.name = shader;
        c.damagedFiles = {{std::string("build/assets/shaders/") + shader, headerOnlySpirv()}};
        c.lastLines = {"ERROR:   Shader file '.*/build/assets/shaders/" + literal(shader) +
                           "' is rejected: not valid SPIR-V for Vulkan 1.1: Missing required OpMemoryModel instruction\\. "
                           "\\(in ShaderModules\\.cpp at line #[0-9]+\\)",
                       errorLine("Unable to create shader module.", "ShaderModules.cpp")};
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

/// A shader file of the build, as the game would read it.
std::string builtShader(const std::string& name)
{
    std::ifstream file(std::string(SKIDMIRE_BINARY_DIR) + "/assets/shaders/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The game's GLSL program `source` (below shaders/) with `edits` made, compiled as the build
/// compiles the game's shaders: the file a modder would put in place of the built one.
std::string moddedShader(const std::string& source, glslang_stage_t stage, const std::vector<std::pair<std::string, std::string>>& edits)
{
    const std::string original = glslWithIncludesInlined(std::string(SKIDMIRE_SOURCE_DIR) + "/shaders/" + source);
    EXPECT_NE(original, "") << source;
    const std::vector<uint32_t> words = spirvFromGlsl(editedGlsl(original, edits), stage, source);
    EXPECT_FALSE(words.empty()) << "the modded " << source << " does not compile";
    return spirvFileContent(words);
}

/// `code` with its header's id bound (word 3) set to `bound`.
std::string withBound(std::string code, uint32_t bound)
{
    std::memcpy(code.data() + 3 * sizeof(uint32_t), &bound, sizeof(bound));
    return code;
}

/// The first `words` 32-bit words of `code`.
std::string firstWords(const std::string& code, size_t words)
{
    return code.substr(0, words * sizeof(uint32_t));
}

size_t wordCount(const std::string& code)
{
    return code.size() / sizeof(uint32_t);
}

TEST(StartUpFaults, AShaderFileTheChecksRejectEndsWithTheFileNamed)
{
    const std::string shaders[] = {
        "sceneobject.spirv.vert",       "sceneobject.spirv.frag",       "sceneobject_shadow.spirv.vert",
        "HUD/hud.spirv.vert",           "HUD/hud.spirv.frag",           "particle/particle.spirv.vert",
        "particle/particle.spirv.geom", "particle/particle.spirv.frag", "particle/particle.spirv.comp",
    };
    const auto rejected = [](const std::string& shader, const std::string& reason) {
        return std::vector<std::string>{"ERROR:   Shader file '.*/build/assets/shaders/" + literal(shader) + "' is rejected: " + reason +
                                            " \\(in ShaderModules\\.cpp at line #[0-9]+\\)",
                                        errorLine("Unable to create shader module.", "ShaderModules.cpp")};
    };
    const std::string invalid = "not valid SPIR-V for Vulkan 1.1: .+";
    const std::string sceneFragment = builtShader("sceneobject.spirv.frag");

    std::vector<FaultCase> cases;
    const auto add = [&](const std::string& name, const std::string& shader, const std::string& content, const std::string& reason) {
        FaultCase c;
        c.name = name;
        c.damagedFiles = {{"build/assets/shaders/" + shader, content}};
        c.lastLines = rejected(shader, reason);
        cases.push_back(c);
    };
    for (const std::string& shader : shaders) {
        add(shader + " with the id bound 0xFFFFFFFF", shader, withBound(builtShader(shader), 0xFFFFFFFF), invalid);
    }
    for (const std::string shader : {"sceneobject.spirv.vert", "particle/particle.spirv.frag", "particle/particle.spirv.comp"}) {
        const std::string code = builtShader(shader);
        add("the first half of " + shader, shader, firstWords(code, wordCount(code) / 2), invalid);
    }
    add("sceneobject.spirv.vert cut to 1356 bytes", "sceneobject.spirv.vert", builtShader("sceneobject.spirv.vert").substr(0, 1356),
        invalid);
    add("the scene fragment shader less its last word", "sceneobject.spirv.frag", firstWords(sceneFragment, wordCount(sceneFragment) - 1),
        invalid);
    add("the HUD fragment shader as the scene fragment shader", "sceneobject.spirv.frag", builtShader("HUD/hud.spirv.frag"),
        "its fragment stage reads combined image sampler set 0 binding 0 .*where its pipeline has a uniform buffer");
    add("the scene fragment shader as the particle fragment shader", "particle/particle.spirv.frag", sceneFragment,
        "its fragment stage reads .* set 0 binding [0-9] .*");
    add("the scene fragment shader as the HUD fragment shader", "HUD/hud.spirv.frag", sceneFragment,
        "its fragment stage reads uniform buffer set 0 binding 0 .*where its pipeline has a combined image sampler");
    add("a fragment shader as the particle compute shader", "particle/particle.spirv.comp", builtShader("particle/particle.spirv.frag"),
        "it has no compute entry point 'main'");
    // A valid module that lavapipe, handed it, crashed on (it writes past the end of its arrays of
    // output locations).
    add("sceneobject.vert writing a block past the device's last output location", "sceneobject.spirv.vert",
        moddedShader("sceneobject.vert", GLSLANG_STAGE_VERTEX,
                     {{"layout(location = 3) out vec4 lightSpacePosition;",
                       "layout(location = 3) out vec4 lightSpacePosition;\nlayout(location = 4000) out Unused { vec4 first; } unused;"},
                      {"lightSpacePosition = object.lightSpace * world;",
                       "lightSpacePosition = object.lightSpace * world;\n    unused.first = world;"}}),
        "its vertex stage uses output location 4000 \\('unused\\.first'\\) over 1 location\\(s\\), beyond the [0-9]+ the device has "
        "for its outputs");

    // A module the device itself turns down: the second made is the scene fragment shader's, the
    // ninth and last the particle compute shader's.
    for (const auto& [call, shader] : {std::pair<const char*, std::string>{"vkCreateShaderModule:2", "sceneobject.spirv.frag"},
                                       {"vkCreateShaderModule:9", "particle/particle.spirv.comp"}}) {
        FaultCase c;
        c.name = call;
        c.environment = {"LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, std::string("FAIL_VULKAN_CALL=") + call};
        c.lastLines = {"ERROR:   The device rejects shader file '.*/build/assets/shaders/" + literal(shader) +
                           "' with VK_ERROR_OUT_OF_DEVICE_MEMORY \\(in ShaderModules\\.cpp at line #[0-9]+\\)",
                       errorLine("Unable to create shader module.", "ShaderModules.cpp")};
        cases.push_back(c);
    }

    // The look-up that finds no file gives an empty path: the name it looked for is printed.
    for (const std::string shader : {"HUD/hud.spirv.vert", "sceneobject_shadow.spirv.vert"}) {
        FaultCase c;
        c.name = shader + " missing";
        c.prepare = [shader](const GameSandbox& sandbox) { sandbox.removeAsset("build/assets/shaders/" + shader); };
        c.lastLines = {errorLine("Shader file 'assets/shaders/" + shader + "' was not found", "ShaderModules.cpp"),
                       errorLine("Failed to open shader file!", "ShaderModules.cpp")};
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

TEST(StartUpFaults, AFailedCreationThatLaterStepsNeedEndsTheRun)
{
    struct Failure {
        std::string call; ///< function:n, the n-th call of the run failing
        const char* file;
        std::string message;
        bool messageIsPattern = false; ///< a regular expression rather than the literal text
    };
    // In start-up order: the command pool and buffer, the depth buffer, the main render pass, the
    // descriptor pool and default sampler, the shadow map and its render pass, then the pipelines
    // (scene objects, smoke particles, shadow, HUD), the first texture and the first smoke system;
    // the views and framebuffers follow the list.
    std::vector<Failure> failures = {
        {"vkCreateCommandPool:1", "Setup.cpp", "Failed to create the command pool!"},
        {"vkAllocateCommandBuffers:1", "Setup.cpp", "Failed to allocate the frame's command buffer!"},
        {"vkCreateImage:1", "Setup.cpp", "Failed to create the depth image!"},
        {"vkAllocateMemory:1", "Setup.cpp", "Failed to allocate memory for the depth image!"},
        {"vkBindImageMemory:1", "Setup.cpp", "Failed to bind memory to the depth image!"},
        {"vkCreateRenderPass:1", "Setup.cpp", "Failed to create the main render pass!"},
        {"vkCreateDescriptorPool:1", "Setup.cpp", "Failed to create the descriptor pool!"},
        {"vkCreateSampler:1", "Setup.cpp", "Failed to create the default sampler!"},
        {"vkCreateImage:2", "ShadowMap.cpp", "Failed to create the shadow map image!"},
        {"vkAllocateMemory:2", "ShadowMap.cpp", "Failed to allocate memory for the shadow map!"},
        {"vkBindImageMemory:2", "ShadowMap.cpp", "Failed to bind memory to the shadow map!"},
        {"vkCreateSampler:2", "ShadowMap.cpp", "Failed to create the shadow map sampler!"},
        {"vkCreateRenderPass:2", "ShadowMap.cpp", "Failed to create the shadow render pass!"},
        {"vkCreateDescriptorSetLayout:1", "Pipelines.cpp", "Failed to create the scene object pipeline!"},
        {"vkCreatePipelineLayout:1", "Pipelines.cpp", "Failed to create the scene object pipeline!"},
        {"vkCreateGraphicsPipelines:2", "Pipelines.cpp", "Failed to create the smoke particle pipeline!"},
        {"vkCreateDescriptorSetLayout:3", "Pipelines.cpp", "Failed to create the shadow pipeline!"},
        {"vkCreatePipelineLayout:4", "Pipelines.cpp", "Failed to create the HUD pipeline!"},
        {"vkCreateGraphicsPipelines:4", "Pipelines.cpp", "Failed to create the HUD pipeline!"},
        // The first texture: its format, its image and memory bind, its view and its upload.
        {"vkGetPhysicalDeviceImageFormatProperties:1", "DdsLoader.cpp",
         "The texture \\[.*/tree_texture2\\.dds\\] has the format Bc[0-9A-Za-z]+SrgbBlock \\([0-9]+\\), which the device "
         "does not support for sampled images\\.",
         true},
        {"vkBindImageMemory:3", "Images.cpp", "Failed to bind memory to image!"},
        {"vkCreateImageView:" + std::to_string(kSwapchainImages + 3), "Images.cpp", "Failed to create an image view!"},
        {"vkQueueSubmit:1", "DdsLoader.cpp", "Failed to submit the upload of texture \\[.*/tree_texture2\\.dds\\]!", true},
        // The first buffer (the HUD quad's), its memory and its bind; the first copy between buffers
        // (the first smoke system's starting particles), after one upload per texture.
        {"vkCreateBuffer:1", "Buffers.cpp", "Failed to create a buffer of [0-9]+ bytes!", true},
        {"vkAllocateMemory:3", "Buffers.cpp", "Failed to allocate memory for a buffer of [0-9]+ bytes!", true},
        {"vkBindBufferMemory:1", "Buffers.cpp", "Failed to bind memory to a buffer!"},
        {"vkAllocateCommandBuffers:" + std::to_string(kTextures + 3), "Buffers.cpp",
         "Failed to allocate the command buffer of a buffer copy!"},
        {"vkQueueSubmit:" + std::to_string(kTextures + 1), "Buffers.cpp", "Failed to submit a buffer copy!"},
        // The first smoke system, after the frame's command buffer, one command buffer and one fence
        // per texture, the four pipelines' layouts and the scene's and HUD's descriptor sets.
        {"vkAllocateCommandBuffers:" + std::to_string(kTextures + 2), "Particles.cpp",
         "Failed to allocate the smoke particles' command buffer!"},
        {"vkCreateFence:" + std::to_string(kTextures + 1), "Particles.cpp", "Failed to create the smoke particles' compute fence!"},
        {"vkCreateDescriptorSetLayout:5", "Particles.cpp", "Failed to create the smoke particles' compute descriptor set layout!"},
        {"vkCreatePipelineLayout:5", "Particles.cpp", "Failed to create the smoke particles' compute pipeline layout!"},
        {"vkCreateComputePipelines:1", "Particles.cpp", "Failed to create the smoke particles' compute pipeline!"},
        {"vkAllocateDescriptorSets:" + std::to_string(kSceneAndHudSets + 3), "Particles.cpp",
         "Failed to allocate a descriptor set for drawing the smoke particles!"},
    };
    // Views and framebuffers, one per swapchain image, then the depth and shadow map views.
    for (int image = 0; image < kSwapchainImages; ++image) {
        const std::string call = std::to_string(image + 1);
        const std::string named = "swapchain image " + std::to_string(image) + "!";
        failures.push_back({"vkCreateImageView:" + call, "Setup.cpp", "Failed to create the view of " + named});
        failures.push_back({"vkCreateFramebuffer:" + call, "Setup.cpp", "Failed to create the framebuffer of " + named});
    }
    const std::string afterSwapchainViews = std::to_string(kSwapchainImages + 1);
    failures.push_back({"vkCreateImageView:" + afterSwapchainViews, "Setup.cpp", "Failed to create the depth image view!"});
    failures.push_back({"vkCreateImageView:" + std::to_string(kSwapchainImages + 2), "ShadowMap.cpp", "Failed to create the shadow map view!"});
    failures.push_back({"vkCreateFramebuffer:" + afterSwapchainViews, "ShadowMap.cpp", "Failed to create the shadow framebuffer!"});
    std::vector<FaultCase> cases;
    for (const Failure& failure : failures) {
        FaultCase c;
        c.name = failure.call;
        c.environment = {"LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, std::string("FAIL_VULKAN_CALL=") + failure.call};
        const std::string fatal = failure.messageIsPattern
                                      ? "ERROR:   " + failure.message + " \\(in " + literal(failure.file) + " at line #[0-9]+\\)"
                                      : errorLine(failure.message, failure.file);
        c.lastLines = {vulkanLine(failure.file), fatal};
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

/// An ERROR line of the diagnostic form issued in `file`, whose message matches `pattern`.
std::string errorPattern(const std::string& pattern, const std::string& file)
{
    return "ERROR:   " + pattern + " \\(in " + literal(file) + " at line #[0-9]+\\)";
}

/// An absolute path ending in `relative`, as the asset look-up gives it.
std::string pathEndingIn(const std::string& relative)
{
    return "/[^']*/" + literal(relative);
}

/// The refusal of an asset that is no regular file.
std::string refusalLine(const std::string& what, const std::string& relative, const std::string& kind, const std::string& file)
{
    return errorPattern("Refusing to read the " + what + " '" + pathEndingIn(relative) + "': it is " + literal(kind) +
                            ", not a regular file\\.",
                        file);
}

// ---- Shaders a modder would write, and shader files that are no files ----

TEST(StartUpFaults, ModdedShadersThatVulkanAcceptsRun)
{
    // Each interface differs from the built shaders' in a way Vulkan allows: the stages still meet
    // per location and component, and a combined image sampler may be read as image and sampler.
    struct Mod {
        const char* name;
        const char* shader; ///< below build/assets/shaders/ and, as GLSL, below shaders/
        glslang_stage_t stage;
        std::vector<std::pair<std::string, std::string>> edits;
    };
    const Mod mods[] = {
        {"particle.frag reading three components of the geometry stage's vec4 colour", "particle/particle", GLSLANG_STAGE_FRAGMENT,
         {{"layout(location = 0) in vec4 color;", "layout(location = 0) in vec3 color;"}, {"density * color.a", "density"}}},
        {"sceneobject.vert writing its first three outputs as one array", "sceneobject", GLSLANG_STAGE_VERTEX,
         {{"layout(location = 0) out vec3 worldPosition;\nlayout(location = 1) out vec3 worldNormal;\n"
           "layout(location = 2) out vec3 colorOrTexcoord;",
           "layout(location = 0) out vec3 passedOn[3]; // position, normal, colour or texture coordinates"},
          {"worldPosition = ", "passedOn[0] = "},
          {"worldNormal = ", "passedOn[1] = "},
          {"colorOrTexcoord = ", "passedOn[2] = "}}},
        {"particle.vert packing its colour as rgb and alpha into one location", "particle/particle", GLSLANG_STAGE_VERTEX,
         {{"layout(location = 0) out vec4 color;",
           "layout(location = 0, component = 0) out vec3 rgb;\nlayout(location = 0, component = 3) out float alpha;"},
          {"color = particle.color;", "rgb = particle.color.rgb;\n    alpha = particle.color.a;"}}},
        // Each member names its location: the validation layer here takes a block given one location
        // as a whole for one variable of the block's type, which the loose inputs do not match.
        {"sceneobject.vert writing its outputs as one block, which the fragment stage reads as loose inputs", "sceneobject",
         GLSLANG_STAGE_VERTEX,
         {{"layout(location = 0) out vec3 worldPosition;\nlayout(location = 1) out vec3 worldNormal;\n"
           "layout(location = 2) out vec3 colorOrTexcoord;\nlayout(location = 3) out vec4 lightSpacePosition;",
           "out PassedOn {\n    layout(location = 0) vec3 worldPosition;\n    layout(location = 1) vec3 worldNormal;\n"
           "    layout(location = 2) vec3 colorOrTexcoord;\n    layout(location = 3) vec4 lightSpacePosition;\n} passedOn;"},
          {"worldPosition = ", "passedOn.worldPosition = "},
          {"worldNormal = ", "passedOn.worldNormal = "},
          {"colorOrTexcoord = ", "passedOn.colorOrTexcoord = "},
          {"lightSpacePosition = ", "passedOn.lightSpacePosition = "}}},
        {"sceneobject.frag reading its texture as a separate image and sampler", "sceneobject", GLSLANG_STAGE_FRAGMENT,
         {{"layout(set = 0, binding = 1) uniform sampler2D objectTexture;",
           "layout(set = 0, binding = 1) uniform texture2D objectImage;\nlayout(set = 0, binding = 1) uniform sampler objectSampler;"},
          {"texture(objectTexture, ", "texture(sampler2D(objectImage, objectSampler), "}}},
    };
    XvfbDisplay display(640, 480);
    for (const Mod& mod : mods) {
        SCOPED_TRACE(mod.name);
        const char* extension = mod.stage == GLSLANG_STAGE_VERTEX ? "vert" : "frag";
        const std::string content = moddedShader(std::string(mod.shader) + "." + extension, mod.stage, mod.edits);
        ASSERT_FALSE(testing::Test::HasFailure());
        const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, kPlainSettings);
        sandbox.replaceAsset(std::string("build/assets/shaders/") + mod.shader + ".spirv." + extension, content);
        // The loader's layer report proves the validation layer ran.
        GameProcess game(sandbox.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD,
                                                "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LOADER_DEBUG=layer"});
        ASSERT_NE(game.waitForWindow("Skidmire", kRunLimit), "") << game.output();
        ASSERT_TRUE(game.waitForFrames(3, kRunLimit)) << game.output();
        expectCleanQuit(game, kRunLimit);
        EXPECT_NE(game.output().find("VK_LAYER_KHRONOS_validation"), std::string::npos) << "validation layer not loaded";
    }
}

TEST(StartUpFaults, ShadersThatOnceReachedTheDriverEndWithinSeconds)
{
    // Each of these reached lavapipe and crashed it, or was read for minutes: a sampler array sized
    // by a specialisation constant (counted as one descriptor), a sampler given two descriptor sets
    // (the check read one, the driver the other), and a 1 GiB file in place of a shader (read whole
    // first). Each now ends the start-up with the file named, before the first model is read.
    const std::string asset = "build/assets/shaders/sceneobject.spirv.frag";
    const std::string texture = "layout(set = 0, binding = 1) uniform sampler2D objectTexture;";
    const auto rejected = [&](const std::string& reason) {
        return std::vector<std::string>{"ERROR:   Shader file '.*/" + literal(asset) + "' is rejected: " + reason +
                                            " \\(in ShaderModules\\.cpp at line #[0-9]+\\)",
                                        errorLine("Unable to create shader module.", "ShaderModules.cpp")};
    };
    TempDir dir;
    const std::filesystem::path huge = dir.path() / "huge.spirv.frag";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, uint64_t(1) << 30); // sparse: nothing is written
    std::vector<FaultCase> cases(3);
    cases[0].name = "a texture array sized by a specialisation constant";
    cases[0].damagedFiles = {{asset, moddedShader("sceneobject.frag", GLSLANG_STAGE_FRAGMENT,
                                                  {{texture, "layout(constant_id = 0) const int kTextures = 4;\n"
                                                             "layout(set = 0, binding = 1) uniform sampler2D objectTextures[kTextures];"},
                                                   {"texture(objectTexture, ", "texture(objectTextures[kTextures - 1], "}})}};
    cases[0].lastLines = rejected("its fragment stage reads combined image sampler set 0 binding 1 \\('objectTextures'\\), as an array of 4 "
                                  "where its pipeline has 1");
    cases[1].name = "a texture given two descriptor sets";
    cases[1].damagedFiles = {{asset, moddedShader("sceneobject.frag", GLSLANG_STAGE_FRAGMENT,
                                                  {{"#version 450\n", "#version 450\n#extension GL_EXT_spirv_intrinsics : require\n"},
                                                   {texture, "spirv_decorate(34, 0) layout(set = 1, binding = 1) uniform sampler2D objectTexture;"}})}};
    cases[1].lastLines = rejected("it decorates 'objectTexture' twice with DescriptorSet");
    cases[2].name = "a 1 GiB file";
    cases[2].prepare = [&](const GameSandbox& sandbox) { sandbox.replaceAssetWithLink(asset, huge); };
    cases[2].lastLines = rejected("its 1073741824 bytes are more than the 1048576 a shader may have");
    for (FaultCase& c : cases) {
        c.within = 30s;
    }
    expectEachEndsWithItsFatalLine(cases);
}

TEST(StartUpFaults, AShaderFileThatIsNoRegularFileEndsWithTheFileNamed)
{
    // A FIFO nothing writes to would block the start for ever, /dev/zero would never end.
    struct Replacement {
        const char* shader;     ///< below build/assets/shaders/
        const char* linkTarget; ///< nullptr: a FIFO
    };
    const Replacement replacements[] = {
        {"sceneobject.spirv.vert", nullptr},
        {"particle/particle.spirv.comp", nullptr},
        {"HUD/hud.spirv.frag", "/dev/zero"},
    };
    std::vector<FaultCase> cases;
    for (const Replacement& replacement : replacements) {
        FaultCase c;
        const std::string asset = std::string("build/assets/shaders/") + replacement.shader;
        const char* const target = replacement.linkTarget;
        c.name = asset + (target == nullptr ? " as a FIFO" : std::string(" linked to ") + target);
        c.prepare = [asset, target](const GameSandbox& sandbox) {
            if (target == nullptr) {
                sandbox.replaceAssetWithFifo(asset);
            } else {
                sandbox.replaceAssetWithLink(asset, target);
            }
        };
        c.lastLines = {errorPattern("Shader file '" + pathEndingIn(asset) + "' is not a regular file that can be read", "ShaderModules.cpp"),
                       errorLine("Failed to open shader file!", "ShaderModules.cpp")};
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

/// The upload's fatal line, which ends every run whose model gave no data.
const std::string kEmptyMeshLine =
    errorLine("An empty GeometryData::positions vector has been passed to createAndUploadIntoGpuMemory(...)", "Geometry.cpp");

/// A built model with the coordinates of its vertex lines ("v x y z") passed through `change`
/// (given the vertex number from 0 and the line's three coordinates).
std::string builtModelWith(const std::string& model, const std::function<std::string(size_t, const std::string&)>& change)
{
    std::ifstream in(std::string(SKIDMIRE_BINARY_DIR) + "/assets/models/" + model);
    std::string result;
    size_t vertex = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("v ", 0) == 0) {
            line = "v " + change(vertex++, line.substr(2));
        }
        result += line + "\n";
    }
    EXPECT_GT(vertex, 0u) << model << " has no vertices to damage";
    return result;
}

std::string nonFiniteLine(const std::string& model)
{
    return errorPattern("Failed to load model '" + pathEndingIn("build/assets/models/" + model) +
                            "': the position of vertex [0-9]+ is \\(.*\\), every coordinate must be a finite number",
                        "Geometry.cpp");
}

TEST(StartUpFaults, AFailedFrameFenceOrTextureCommandBufferEndsTheRun)
{
    // The frame loop's fence (after one fence per texture and one per smoke system: four wheels and
    // the engine), and the command buffer of the first texture's upload (the frame's own command
    // buffer comes first).
    struct Failure {
        std::string call;
        const char* file;
        const char* message; ///< a regular expression
    };
    const Failure failures[] = {
        {"vkCreateFence:" + std::to_string(kTextures + kSmokeSystems + 1), "Main.cpp", "Failed to create the frame's synchronization objects!"},
        {"vkAllocateCommandBuffers:2", "DdsLoader.cpp", "Failed to allocate a command buffer for texture \\[.*/tree_texture2\\.dds\\]!"},
    };
    std::vector<FaultCase> cases;
    for (const Failure& failure : failures) {
        FaultCase c;
        c.name = failure.call;
        c.environment = {"LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, std::string("FAIL_VULKAN_CALL=") + failure.call};
        c.lastLines = {vulkanLine(failure.file), errorPattern(failure.message, failure.file)};
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

TEST(StartUpFaults, AnAssetThatIsNoRegularFileIsRefusedByName)
{
    // Each would block the game's start (a FIFO nothing writes to) or fill its memory for ever
    // (/dev/zero, /dev/urandom) if it were read.
    struct Replacement {
        const char* name;
        const char* asset; ///< below the sandbox root
        const char* linkTarget; ///< nullptr: a FIFO
        std::vector<std::string> lastLines;
    };
    const std::string texture = "build/assets/textures/dot.dds";
    const std::string model = "build/assets/models/ring.obj";
    const std::string materials = "build/assets/models/lamp.mtl";
    const Replacement replacements[] = {
        {"a texture linked to /dev/zero", texture.c_str(), "/dev/zero",
         {refusalLine("texture file", texture, "a character device", "DdsLoader.cpp"),
          errorPattern("Unable to load DDS image file from path\\[" + pathEndingIn(texture) + "\\]", "DdsLoader.cpp")}},
        {"a texture as a FIFO", texture.c_str(), nullptr,
         {refusalLine("texture file", texture, "a FIFO", "DdsLoader.cpp"),
          errorPattern("Unable to load DDS image file from path\\[" + pathEndingIn(texture) + "\\]", "DdsLoader.cpp")}},
        {"a model as a FIFO", model.c_str(), nullptr,
         {refusalLine("model file", model, "a FIFO", "Geometry.cpp"), kEmptyMeshLine}},
        {"a model linked to /dev/urandom", model.c_str(), "/dev/urandom",
         {refusalLine("model file", model, "a character device", "Geometry.cpp"), kEmptyMeshLine}},
        {"a material library as a FIFO", materials.c_str(), nullptr,
         {refusalLine("material library", materials, "a FIFO", "Geometry.cpp"), kEmptyMeshLine}},
    };
    std::vector<FaultCase> cases;
    for (const Replacement& replacement : replacements) {
        FaultCase c;
        c.name = replacement.name;
        const std::string asset = replacement.asset;
        const char* const target = replacement.linkTarget;
        c.prepare = [asset, target](const GameSandbox& sandbox) {
            if (target == nullptr) {
                sandbox.replaceAssetWithFifo(asset);
            } else {
                sandbox.replaceAssetWithLink(asset, target);
            }
        };
        c.lastLines = replacement.lastLines;
        cases.push_back(c);
    }
    expectEachEndsWithItsFatalLine(cases);
}

TEST(StartUpFaults, ASettingsFileThatIsNoRegularFileIsNamedAndTheGameRunsOnTheDefaults)
{
    // Read, each would block the start (a FIFO nothing writes to) or fill the memory for ever
    // (/dev/zero, /dev/urandom). The file is named with the reason, then reported as one that cannot
    // be loaded, and the game runs on the defaults (a window of 1000 x 1000) until Escape ends it.
    struct Replacement {
        const char* name;
        const char* linkTarget; ///< nullptr: a FIFO
        const char* kind;
    };
    const Replacement replacements[] = {
        {"settings.ini as a FIFO", nullptr, "a FIFO"},
        {"settings.ini linked to /dev/zero", "/dev/zero", "a character device"},
        {"settings.ini linked to /dev/urandom", "/dev/urandom", "a character device"},
        {"settings.ini as a directory", "/", "a directory"},
    };
    const std::string settings = "assets/settings/settings.ini";
    XvfbDisplay display(1280, 1024);
    for (const Replacement& replacement : replacements) {
        SCOPED_TRACE(replacement.name);
        const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, kPlainSettings);
        if (replacement.linkTarget == nullptr) {
            sandbox.replaceAssetWithFifo(settings);
        } else {
            sandbox.replaceAssetWithLink(settings, replacement.linkTarget);
        }
        GameProcess game(sandbox.executable(),
                         {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD, "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"});
        ASSERT_NE(game.waitForWindow("Skidmire", kRunLimit), "") << game.output();
        ASSERT_TRUE(game.waitForFrames(3, kRunLimit)) << game.output();
        const WindowGeometry window = game.windowGeometry();
        EXPECT_EQ(window.width, 1000);
        EXPECT_EQ(window.height, 1000);
        game.key("Escape");
        const std::optional<int> status = game.waitForExit(kRunLimit);
        const std::string output = game.output();
        ASSERT_TRUE(status.has_value()) << output;
        EXPECT_EQ(*status, 0) << output;

        const std::vector<std::string> lines = linesOf(output);
        ASSERT_GE(lines.size(), 2u) << output;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(refusalLine("settings file", settings, replacement.kind, "Settings.cpp"))))
            << output;
        EXPECT_EQ(lines[1], "ERROR: Failed to load 'assets/settings/settings.ini'. Using default values instead.") << output;
        for (size_t i = 2; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("ERROR:"), std::string::npos) << "no other error:\n" << output;
        }
        for (const char* finding : {"VUID", "Validation Error"}) {
            EXPECT_EQ(output.find(finding), std::string::npos) << output;
        }
    }
}

TEST(StartUpFaults, ADamagedOrMissingModelEndsWithItsFileNamed)
{
    std::vector<FaultCase> cases;

    FaultCase nanWheel;
    nanWheel.name = "right_wheel.obj with every vertex NaN";
    nanWheel.damagedFiles = {{"build/assets/models/right_wheel.obj",
                              builtModelWith("right_wheel.obj", [](size_t, const std::string&) { return "nan nan nan"; })}};
    nanWheel.lastLines = {nonFiniteLine("right_wheel.obj"), kEmptyMeshLine};
    cases.push_back(nanWheel);

    FaultCase infiniteTrack;
    infiniteTrack.name = "the track with infinite heights";
    infiniteTrack.damagedFiles = {{"build/assets/models/track_vesk2.obj",
                                   builtModelWith("track_vesk2.obj", [](size_t vertex, const std::string& xyz) {
                                       return vertex % 97 == 50 ? "0 inf 0" : xyz;
                                   })}};
    infiniteTrack.lastLines = {nonFiniteLine("track_vesk2.obj"), kEmptyMeshLine};
    cases.push_back(infiniteTrack);

    FaultCase nanBody;
    nanBody.name = "the car body with one NaN and one -inf";
    nanBody.damagedFiles = {{"build/assets/models/mustang.obj",
                             builtModelWith("mustang.obj", [](size_t vertex, const std::string& xyz) {
                                 return vertex == 7 ? "0.1 -nan 0.2" : vertex == 9 ? "-inf 0 0" : xyz;
                             })}};
    nanBody.lastLines = {nonFiniteLine("mustang.obj"), kEmptyMeshLine};
    cases.push_back(nanBody);

    // Every triangle without area: the model draws (nothing) but gives the physics world nothing to
    // collide with. The error names the model before the physics world's own fatal line.
    FaultCase flatTrack;
    flatTrack.name = "the track with every vertex at one point";
    flatTrack.damagedFiles = {{"build/assets/models/track_vesk2.obj",
                               builtModelWith("track_vesk2.obj", [](size_t, const std::string&) { return "1 0 1"; })}};
    flatTrack.lastLines = {errorPattern("The model 'assets/models/track_vesk2\\.obj' gives no collision mesh: .+", "PhysicsWorld.cpp"),
                           errorLine("Failed to add shape to physics world!", "PhysicsWorld.cpp")};
    cases.push_back(flatTrack);

    // The car body sized from such a model is too thin for a box.
    FaultCase flatBody;
    flatBody.name = "the car body with every vertex at one point";
    flatBody.damagedFiles = {{"build/assets/models/mustang.obj",
                              builtModelWith("mustang.obj", [](size_t, const std::string&) { return "0 0 0"; })}};
    flatBody.lastLines = {errorPattern("The model 'assets/models/mustang\\.obj' gives no collision box: .+", "PhysicsWorld.cpp"),
                          errorLine("Failed to add shape to physics world!", "PhysicsWorld.cpp")};
    cases.push_back(flatBody);

    FaultCase missing;
    missing.name = "lamp.obj missing";
    missing.prepare = [](const GameSandbox& sandbox) { sandbox.removeAsset("build/assets/models/lamp.obj"); };
    missing.lastLines = {errorLine("Could not find model file: assets/models/lamp.obj", "Scene.cpp"),
                         errorPattern("Failed to load model '': .*", "Geometry.cpp"), kEmptyMeshLine};
    cases.push_back(missing);

    // Assimp reads the material library inside the OBJ import; its error does not say which file.
    FaultCase garbageMaterials;
    garbageMaterials.name = "garbage in mustang.mtl";
    garbageMaterials.damagedFiles = {{"build/assets/models/mustang.mtl", "newmtl paint\nKd red green blue\n"}};
    const std::string mtl = pathEndingIn("build/assets/models/mustang.mtl");
    const std::string obj = pathEndingIn("build/assets/models/mustang.obj");
    garbageMaterials.lastLines = {
        errorPattern("Failed to read the material library '" + mtl + "' of model '" + obj + "': .+", "Geometry.cpp"),
        errorPattern("Failed to load model '" + obj + "': .+", "Geometry.cpp"), kEmptyMeshLine};
    cases.push_back(garbageMaterials);

    expectEachEndsWithItsFatalLine(cases);
}

TEST(StartUpFaults, WithStandardStreamsClosedTheGameRunsAndQuitsOnEscape)
{
    // As `skidmire >&-` starts it: a descriptor left closed would become the X connection, and the
    // game's LOG lines would be written into it.
    const std::vector<std::vector<int>> closings = {{STDOUT_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
    XvfbDisplay display(640, 480);
    for (const std::vector<int>& closed : closings) {
        SCOPED_TRACE(closed.size() == 1 ? "standard output closed" : "all three closed");
        const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, kPlainSettings);
        GameProcess game(sandbox.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD}, closed);
        ASSERT_NE(game.waitForWindow("Skidmire", kRunLimit), "") << game.output();
        ASSERT_TRUE(game.waitForFrames(3)) << game.output();
        expectCleanQuit(game, kRunLimit);
    }
}

} // namespace
