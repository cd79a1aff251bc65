// The example program as a student runs it: a window on a private X server, a real key press for
// the screenshot, Escape to quit.

#include "GameSession.h"
#include "SynchronisationChecks.h"
#include "TempDir.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rgb = std::array<uint8_t, 3>;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr Rgb kRed = {255, 0, 0};

// The example's background (0.2, 0.3, 0.4) in an 8-bit UNORM image: within one step of rounding.
void expectBackground(Rgb pixel, const char* where)
{
    const double expected[3] = {0.2 * 255, 0.3 * 255, 0.4 * 255};
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LE(std::abs(pixel[channel] - expected[channel]), 1.0) << where << " channel " << channel;
    }
}

void expectTeapotPicture(const Screenshot& shot)
{
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    EXPECT_EQ(shot.pixel(kWidth / 2, kHeight / 2), kRed);
    expectBackground(shot.pixel(0, 0), "top left");
    expectBackground(shot.pixel(kWidth - 1, 0), "top right");
    expectBackground(shot.pixel(0, kHeight - 1), "bottom left");
    expectBackground(shot.pixel(kWidth - 1, kHeight - 1), "bottom right");
}

// Validation messages and diagnostics of either level would show in the output.
void expectQuietRun(const std::string& output)
{
    for (const char* marker : {"VUID", "Validation", "SYNC-HAZARD", "ERROR", "WARNING"}) {
        EXPECT_EQ(output.find(marker), std::string::npos) << marker << " in:\n" << output;
    }
}

/// The example started with `arguments` through a script, since the process helper starts a
/// program without arguments. A library to preload is put in the example's environment alone: the
/// shell must not load it (in the sanitized build it needs the sanitizer runtime that only the
/// example links).
fs::path launcher(const TempDir& dir, const std::string& arguments, const std::string& preload = "")
{
    const std::string preloadAssignment = preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ";
    const fs::path script =
        dir.write("run-example.sh", "#!/bin/sh\n" + preloadAssignment + "exec '" TEAPOT_EXAMPLE_PATH "' " + arguments + "\n");
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    return script;
}

bool validationLayerInstalled()
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    return std::any_of(layers.begin(), layers.end(),
                       [](const VkLayerProperties& layer) { return std::string(layer.layerName) == "VK_LAYER_KHRONOS_validation"; });
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(TeapotExample, DrawsTheRedTeapotAndSavesItOnS)
{
    XvfbDisplay display(1024, 768);
    TempDir dir;
    const fs::path shotPath = dir.path() / "shot.ppm";
    GameProcess example(launcher(dir, "--filename '" + (dir.path() / "shot").string() + "'"));
    ASSERT_NE(example.waitForWindow("Teapot", 30s), "") << example.output();
    ASSERT_TRUE(example.waitForOutput("Press S to save a screenshot, Escape to quit.\n", 30s)) << example.output();

    // What the window shows: the teapot once the first frames are up.
    Screenshot screen;
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
        screen = takeScreenshot(example.window());
    } while (screen.pixel(kWidth / 2, kHeight / 2) != kRed && std::chrono::steady_clock::now() < end);
    expectTeapotPicture(screen);

    example.key("s");
    ASSERT_TRUE(example.waitForOutput("Screenshot saved to disk\n", 30s)) << example.output();
    // Header and size are exact: no comment, no padding, three bytes per pixel.
    const std::string file = readFile(shotPath);
    const std::string header = "P6\n640\n480\n255\n";
    EXPECT_EQ(file.substr(0, header.size()), header);
    EXPECT_EQ(file.size(), header.size() + static_cast<size_t>(kWidth) * kHeight * 3);
    expectTeapotPicture(readPpm(shotPath));

    example.key("Escape");
    EXPECT_EQ(example.waitForExit(30s), std::optional<int>(0)) << example.output();
    const std::string output = example.output();
    EXPECT_EQ(output.rfind("APP Framework; Version APP ", 0), 0u) << output;
    expectQuietRun(output);
}

TEST(TeapotExample, HeadlessRunSavesOneScreenshotAndEnds)
{
    XvfbDisplay display(1024, 768);
    TempDir dir;
    GameProcess example(launcher(dir, "--run_headless --filename '" + (dir.path() / "auto").string() + "'"));
    EXPECT_EQ(example.waitForExit(60s), std::optional<int>(0)) << example.output();
    expectTeapotPicture(readPpm(dir.path() / "auto.ppm"));
    const std::string output = example.output();
    EXPECT_NE(output.find("\nScreenshot saved to disk\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Press S"), std::string::npos) << output;
    expectQuietRun(output);
}

// The same run with the validation layer's synchronisation checks on as well (the example enables
// the layer itself; the environment switches the checks on): nothing to report.
TEST(TeapotExample, HeadlessRunIsSilentUnderSynchronisationValidation)
{
    if (!validationLayerInstalled()) GTEST_SKIP() << "the validation layer is not installed";
    XvfbDisplay display(1024, 768);
    TempDir dir;
    GameProcess example(launcher(dir, "--run_headless --filename '" + (dir.path() / "auto").string() + "'"),
                        {synchronisationChecksSwitch().assignment()});
    EXPECT_EQ(example.waitForExit(120s), std::optional<int>(0)) << example.output();
    expectTeapotPicture(readPpm(dir.path() / "auto.ppm"));
    expectQuietRun(example.output());
}

// The silence above means something only if the switch reaches the example's instance: with a
// hazard planted in the first command buffer the example ends, the same run reports it.
TEST(TeapotExample, HeadlessRunUnderSynchronisationValidationReportsAPlantedHazard)
{
    if (!validationLayerInstalled()) GTEST_SKIP() << "the validation layer is not installed";
    XvfbDisplay display(1024, 768);
    TempDir dir;
    // The driver library goes to the example through its script, the switch that has it plant the
    // hazard through the environment.
    const std::vector<std::string> environment{plantedHazardSwitch(), synchronisationChecksSwitch().assignment()};
    GameProcess example(launcher(dir, "--run_headless --filename '" + (dir.path() / "auto").string() + "'", SKIDMIRE_FAILING_VULKAN),
                        environment);
    EXPECT_EQ(example.waitForExit(120s), std::optional<int>(0)) << example.output();
    EXPECT_NE(example.output().find(kPlantedHazard), std::string::npos) << example.output();
}
