// The whole game played as a player plays it: in a private X server, with the validation layer on,
// driven by real key presses and watched through screenshots.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 120s; // models, 111 textures and the pipelines on lavapipe with validation

// Mean absolute difference of two same-sized pictures inside a rectangle, 0 to 255.
double difference(const Screenshot& a, const Screenshot& b, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto pa = a.pixel(x, y);
            const auto pb = b.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(int(pa[c]) - int(pb[c]));
            }
            ++count;
        }
    }
    return count ? sum / (3.0 * count) : 0.0;
}

// Bright, nearly white pixels: the HUD's glyphs.
int whitePixels(const Screenshot& shot, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto p = shot.pixel(x, y);
            count += (p[0] > 220 && p[1] > 220 && p[2] > 220) ? 1 : 0;
        }
    }
    return count;
}

Screenshot settle(const GameProcess& game)
{
    std::this_thread::sleep_for(1500ms);
    return takeScreenshot(game.window());
}

TEST(GamePlay, DriveHideHudResetAndQuitWithoutValidationMessages)
{
    constexpr int kSize = 400;
    XvfbDisplay display(1024, 768);
    const GameSandbox game(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                           "[window]\nwidth = " + std::to_string(kSize) + "\nheight = " + std::to_string(kSize) + "\n");
    GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD,
                                            "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"});
    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();

    // The first frames: the scene under the follow camera, and the lap digits at the top right.
    Screenshot start;
    const auto deadline = std::chrono::steady_clock::now() + kStartUp;
    do {
        start = settle(process);
    } while ((start.rgb.empty() || start.isUniform({0, 0, 0})) && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(start.isUniform({0, 0, 0})) << process.output();
    const int hudTopRight = whitePixels(start, kSize * 3 / 4, 0, kSize, kSize / 10);
    EXPECT_GT(hudTopRight, 20) << "no lap digits at the top right";
    EXPECT_LT(whitePixels(start, 0, 0, kSize / 4, kSize / 10), hudTopRight / 4) << "the HUD is not at the right";

    // Holding W drives the car away: the follow camera's picture changes.
    process.keyDown("w");
    std::this_thread::sleep_for(4s);
    process.keyUp("w");
    const Screenshot driven = settle(process);
    EXPECT_GT(difference(start, driven, 0, kSize / 5, kSize, kSize), 8.0) << "the picture did not change while driving";

    // H hides the HUD: the digits disappear from the top right.
    process.key("h");
    const Screenshot hidden = settle(process);
    EXPECT_LT(whitePixels(hidden, kSize * 3 / 4, 0, kSize, kSize / 10), hudTopRight / 4);
    process.key("h");

    // R puts the car back at the start: the picture returns to (almost) the first one.
    process.key("r");
    std::this_thread::sleep_for(3s);
    const Screenshot reset = settle(process);
    EXPECT_LT(difference(start, reset, 0, kSize / 5, kSize, kSize), difference(start, driven, 0, kSize / 5, kSize, kSize))
        << "R did not bring the car back";

    process.key("Escape");
    const std::optional<int> status = process.waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << process.output();
    EXPECT_EQ(*status, 0);
    const std::string output = process.output();
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR:"), std::string::npos) << output;
}

} // namespace
