// The real game started in a private X server with something wrong before its first frame: bad
// settings, damaged shader files, a driver that fails one call or lacks the swapchain extension.
// Every case must end the game with exit status 1, its ERROR line being the last thing printed —
// never a signal, never a hang, never silence.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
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
    /// Further changes to the sandbox, made after the damaged files are in place (a FIFO or a link in
    /// place of an asset, an asset taken away).
    std::function<void(const GameSandbox&)> prepare;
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
        if (c.prepare) {
            c.prepare(sandbox);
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
    const std::string settings = "assets/settings/settings.ini";
    const std::string texture = "build/assets/textures/dot.dds";
    const std::string model = "build/assets/models/ring.obj";
    const std::string materials = "build/assets/models/lamp.mtl";
    const Replacement replacements[] = {
        {"settings.ini as a FIFO", settings.c_str(), nullptr,
         {refusalLine("settings file", settings, "a FIFO", "Settings.cpp")}},
        {"settings.ini linked to /dev/zero", settings.c_str(), "/dev/zero",
         {refusalLine("settings file", settings, "a character device", "Settings.cpp")}},
        {"settings.ini linked to /dev/urandom", settings.c_str(), "/dev/urandom",
         {refusalLine("settings file", settings, "a character device", "Settings.cpp")}},
        {"settings.ini as a directory", settings.c_str(), "/",
         {refusalLine("settings file", settings, "a directory", "Settings.cpp")}},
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
