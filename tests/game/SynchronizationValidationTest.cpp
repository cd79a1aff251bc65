// The whole game with the validation layer's synchronisation checks on: the frame's passes, the smoke's
// compute submissions and their read-backs, the HUD and video-screen descriptor rewrites and the
// reset, all without a single hazard reported; and the same switch reporting a hazard planted in the
// game's own work, so that the silence means the checks ran.
#include "GameSession.h"
#include "SynchronisationChecks.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 180s; // models, textures and pipelines on lavapipe, every check of the layer on
constexpr auto kChange = 90s;   // a few frames, however slow they come
constexpr int kSize = 320;

// Mean absolute difference of two pictures of one size, 0 to 255.
double difference(const Screenshot& a, const Screenshot& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    }
    return sum / double(a.rgb.size());
}

// Screenshots until one differs clearly from `from`: frames keep coming and show what the input did.
Screenshot waitForChange(const GameProcess& game, const Screenshot& from, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = takeScreenshot(game.window());
        if (difference(shot, from) > 8.0) {
            return shot;
        }
        std::this_thread::sleep_for(300ms);
    }
    return {};
}

/// The game's environment with the validation layer and its synchronisation checks on, plus `more`.
std::vector<std::string> underSynchronisationChecks(std::vector<std::string> more)
{
    more.insert(more.end(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD, "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                             synchronisationChecksSwitch().assignment()});
    return more;
}

TEST(GameUnderSynchronizationValidation, ReportsAHazardPlantedInItsFirstCommandBuffer)
{
    XvfbDisplay display(1024, 768);
    const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                              "[window]\nwidth = " + std::to_string(kSize) + "\nheight = " + std::to_string(kSize) + "\n");
    GameProcess game(sandbox.executable(), underSynchronisationChecks(plantedHazardEnvironment(SKIDMIRE_FAILING_VULKAN)));
    // Reported as the command buffer is recorded, early in the start-up; the game is not needed after.
    EXPECT_TRUE(game.waitForOutput(kPlantedHazard, kStartUp)) << game.output();
}

TEST(GameUnderSynchronizationValidation, DrivesSkidsResetsAndQuitsWithoutAHazard)
{
    XvfbDisplay display(1024, 768);
    const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                              "[window]\nwidth = " + std::to_string(kSize) + "\nheight = " + std::to_string(kSize) + "\n");
    // The loader's layer report proves the layer really ran.
    GameProcess game(sandbox.executable(), underSynchronisationChecks({"VK_LOADER_DEBUG=layer"}));
    ASSERT_NE(game.waitForWindow("Skidmire", kStartUp), "") << game.output();
    Screenshot first;
    const auto deadline = std::chrono::steady_clock::now() + kStartUp;
    do {
        first = takeScreenshot(game.window());
    } while ((first.rgb.empty() || first.isUniform({0, 0, 0})) && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(first.rgb.empty() || first.isUniform({0, 0, 0})) << "nothing drawn\n" << game.output();

    // Full throttle from rest spins the rear wheels (wheel smoke) and the follow camera moves with
    // the car; steering on top of it keeps the wheels sliding.
    game.keyDown("w");
    const Screenshot launched = waitForChange(game, first, kChange);
    game.keyDown("a");
    const Screenshot turned = waitForChange(game, launched, kChange);
    game.keyUp("a");
    game.keyUp("w");
    ASSERT_FALSE(launched.rgb.empty() || turned.rgb.empty()) << "the car did not move\n" << game.output();
    // Rolling on with the wheels gripping again: the smoke thins out and dies.
    const Screenshot rolled = waitForChange(game, turned, kChange);
    ASSERT_FALSE(rolled.rgb.empty()) << "no frames after the skid\n" << game.output();

    // R puts the car back at the start: the view jumps back towards the first one.
    game.key("r");
    EXPECT_FALSE(waitForChange(game, rolled, kChange).rgb.empty()) << "the reset changed nothing";
    ASSERT_TRUE(game.running()) << game.output();

    game.key("Escape");
    const std::optional<int> status = game.waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << game.output();
    EXPECT_EQ(*status, 0) << game.output();
    const std::string output = game.output();
    EXPECT_NE(output.find("VK_LAYER_KHRONOS_validation"), std::string::npos) << "validation layer not loaded\n" << output;
    for (const char* finding : {"SYNC-HAZARD", "VUID", "Validation Error", "Validation Warning", "ERROR:"}) {
        EXPECT_EQ(output.find(finding), std::string::npos) << finding << "\n" << output;
    }
}

} // namespace
