// The whole game played as a player plays it: in a private X server, with the validation layer on,
// driven by real key presses and watched through screenshots.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Upper bounds only: every wait ends as soon as what it waits for has happened. Start-up loads the
// models, 111 textures and the pipelines on lavapipe with validation, which on a machine busy with
// other work (or in the sanitized build) takes minutes.
constexpr auto kStartUp = 240s;
constexpr auto kShutDown = 120s;

/// A rectangle of pixels, right and bottom edges excluded.
struct Area {
    int x0;
    int y0;
    int x1;
    int y1;
};

// Mean absolute difference of two same-sized pictures inside an area, 0 to 255.
double difference(const Screenshot& a, const Screenshot& b, Area area)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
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
bool white(const Screenshot& shot, int x, int y)
{
    const auto p = shot.pixel(x, y);
    return p[0] > 220 && p[1] > 220 && p[2] > 220;
}

int whitePixels(const Screenshot& shot, Area area)
{
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
            count += white(shot, x, y) ? 1 : 0;
        }
    }
    return count;
}

// Pixels that are glyph in one picture and not in the other: other digits show there. The scene
// behind the HUD may move; it has nothing that white at the top right, but it tips a few of the
// glyphs' blended edge pixels over or under the threshold, while another digit changes dozens.
constexpr int kGlyphEdgeNoise = 6;
constexpr int kOtherDigits = 20;

int glyphDifference(const Screenshot& a, const Screenshot& b, Area area)
{
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
            count += white(a, x, y) != white(b, x, y) ? 1 : 0;
        }
    }
    return count;
}

// The smallest area holding every pixel that differs between the pictures, and their number.
struct Change {
    Area bounds{0, 0, 0, 0};
    int pixels = 0;
};

Change change(const Screenshot& a, const Screenshot& b)
{
    Change result{{a.width, a.height, 0, 0}, 0};
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                result.bounds = {std::min(result.bounds.x0, x), std::min(result.bounds.y0, y),
                                 std::max(result.bounds.x1, x + 1), std::max(result.bounds.y1, y + 1)};
                ++result.pixels;
            }
        }
    }
    return result;
}

// The picture once the game has drawn two more frames (so it has seen every input sent before) and
// at least `atLeast` has passed (so whatever runs on the clock had the time to move on). Empty when
// the game stopped drawing.
Screenshot after(GameProcess& game, std::chrono::milliseconds atLeast = 0ms)
{
    const auto earliest = std::chrono::steady_clock::now() + atLeast;
    if (!game.waitForFrames(2)) {
        return {};
    }
    std::this_thread::sleep_until(earliest);
    return takeScreenshot(game.window());
}

// Holds a key down for at least `duration`, and for at least two of the game's frames, so the game
// sees it held however slowly it runs; returns once the game has seen it let go.
void hold(GameProcess& game, const std::string& keysym, std::chrono::milliseconds duration)
{
    const auto earliest = std::chrono::steady_clock::now() + duration;
    game.keyDown(keysym);
    game.waitForFrames(2);
    std::this_thread::sleep_until(earliest);
    game.keyUp(keysym);
    game.waitForFrames(2);
}

// Sends a key press and release and returns once the game has seen them.
void press(GameProcess& game, const std::string& keysym)
{
    game.key(keysym);
    game.waitForFrames(2);
}

/// The game in a private X server with a settings file of its own, started with the validation
/// layer on.
class GamePlay : public testing::Test {
protected:
    /// Starts the game with a square window of `size` pixels and `cameraSettings` (lines of the
    /// [camera] section) and waits for its first picture, which it returns.
    Screenshot startGame(int size, const std::string& cameraSettings = "")
    {
        const std::string sizeText = std::to_string(size);
        m_sandbox = std::make_unique<GameSandbox>(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                                                  "[window]\nwidth = " + sizeText + "\nheight = " + sizeText +
                                                      "\n[camera]\n" + cameraSettings);
        m_game = std::make_unique<GameProcess>(m_sandbox->executable(),
                                               std::vector<std::string>{"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD,
                                                                        "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"});
        if (m_game->waitForWindow("Skidmire", kStartUp).empty()) {
            ADD_FAILURE() << "no game window\n" << m_game->output();
            return {};
        }
        // The first frame is drawn only when the whole start-up is done.
        if (!m_game->waitForFrames(1, kStartUp)) {
            ADD_FAILURE() << "no frame drawn\n" << m_game->output();
            return {};
        }
        const Screenshot first = after(*m_game);
        EXPECT_FALSE(first.rgb.empty() || first.isUniform({0, 0, 0})) << "nothing drawn\n" << m_game->output();
        return first;
    }

    GameProcess& game() { return *m_game; }

    /// Escape ends the game with status 0, and neither the validation layer nor the game reported
    /// anything wrong on the way.
    void quitCleanly() { expectCleanQuit(*m_game, kShutDown); }

private:
    XvfbDisplay m_display{1024, 768};
    std::unique_ptr<GameSandbox> m_sandbox;
    std::unique_ptr<GameProcess> m_game;
};

// Drives from the start position over the start/finish box, 7 m straight ahead, and returns the first
// screenshot whose lap digits differ from `parked`'s (empty when they never do). A push of a second
// or more rolls the car some 15 m or more, and it passes the box a few seconds of game time later
// (the game's time is the clock's, however few frames it draws); at a few frames a second it may
// jump the 0.6 m deep box in one frame's step, which counts all the same.
Screenshot driveOverTheStartBox(GameProcess& game, const Screenshot& parked, Area digits)
{
    hold(game, "w", 1000ms);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = after(game);
        if (!shot.rgb.empty() && glyphDifference(parked, shot, digits) > kOtherDigits) {
            return shot;
        }
    }
    return {};
}

TEST_F(GamePlay, DriveHideHudResetAndQuitWithoutValidationMessages)
{
    constexpr int kSize = 400;
    const Screenshot start = startGame(kSize);
    ASSERT_FALSE(start.rgb.empty());
    const Area scene{0, kSize / 5, kSize, kSize}; // below the HUD's rows
    const Area lapDigits{kSize * 3 / 4, 0, kSize, kSize / 12};

    // The README's picture of the game is this first view (scripts/update-screenshot.sh asks for it).
    if (const char* file = std::getenv("SKIDMIRE_SCREENSHOT")) {
        EXPECT_TRUE(saveScreenshot(game().window(), file)) << file;
    }

    // The first frames: the scene under the follow camera, and the lap digits at the top right.
    const int hudTopRight = whitePixels(start, {kSize * 3 / 4, 0, kSize, kSize / 10});
    EXPECT_GT(hudTopRight, 20) << "no lap digits at the top right";
    EXPECT_LT(whitePixels(start, {0, 0, kSize / 4, kSize / 10}), hudTopRight / 4) << "the HUD is not at the right";

    // The car stands outside the start/finish box: the lap clock has not started, a second later.
    const Screenshot parked = after(game(), 1000ms);
    EXPECT_LE(glyphDifference(start, parked, lapDigits), kGlyphEdgeNoise) << "the lap clock runs before the start box";

    // Driving over the box starts the clock; the follow camera's picture has changed on the way.
    const Screenshot started = driveOverTheStartBox(game(), parked, lapDigits);
    ASSERT_FALSE(started.rgb.empty()) << "the lap clock did not start in the start box\n" << game().output();
    EXPECT_GT(difference(start, started, scene), 8.0) << "the picture did not change while driving";
    const Screenshot running = after(game(), 1000ms);
    EXPECT_GT(glyphDifference(started, running, lapDigits), kOtherDigits) << "the lap clock does not run";

    // H hides the HUD: the digits disappear from the top right.
    press(game(), "h");
    const Screenshot hidden = after(game());
    EXPECT_LT(whitePixels(hidden, {kSize * 3 / 4, 0, kSize, kSize / 10}), hudTopRight / 4);
    press(game(), "h");

    // R puts the car back at the start: once it has dropped there and come to rest, the picture is
    // (almost) the first one again, and the lap read-out stands on its last value until the box is
    // entered again.
    press(game(), "r");
    Screenshot reset;
    const auto restDeadline = std::chrono::steady_clock::now() + 60s;
    do {
        reset = after(game(), 500ms);
    } while (!reset.rgb.empty() && difference(start, reset, scene) >= difference(start, started, scene) &&
             std::chrono::steady_clock::now() < restDeadline);
    ASSERT_FALSE(reset.rgb.empty()) << game().output();
    EXPECT_LT(difference(start, reset, scene), difference(start, started, scene)) << "R did not bring the car back";
    const Screenshot resetLater = after(game(), 1000ms);
    EXPECT_LE(glyphDifference(reset, resetLater, lapDigits), kGlyphEdgeNoise) << "the lap clock runs on after R";

    quitCleanly();
}

// The debug camera starts at (0, 0, 5) looking along -Z. From there the video screen's centre,
// (16.18, 3.2, 3.05), lies 1.45 rad to the right and 0.19 rad up, 16.6 m away, with nothing in
// between. Dragging with the mouse turns the camera by 0.001 rad per pixel, whatever the frame
// rate, so the camera can be aimed at the screen exactly; a narrow field of view makes the screen,
// seen from where the camera starts, large enough to see and small enough to leave the rest of
// the picture alone. Nothing here depends on how fast the game runs: each input is followed by
// the game's own frames, not by a pause.
TEST_F(GamePlay, TheVideoScreenPlaysWhileTheCarStands)
{
    constexpr int kSize = 400;
    ASSERT_FALSE(startGame(kSize, "fov = 25\n").rgb.empty());
    press(game(), "h");  // only the scene is left to change
    press(game(), "p");  // the debug camera; the car stands
    press(game(), "F3"); // a free cursor: a drag turns by exactly its length in pixels
    ASSERT_TRUE(game().drag(10, kSize / 2, 735, kSize / 2)) << game().output();
    ASSERT_TRUE(game().drag(10, kSize * 3 / 4, 735, kSize * 3 / 4 - 192)) << game().output();

    // The video runs at 30 pictures a second, one step per frame: a fifth of a second and two
    // frames apart, the screen shows another picture.
    const Screenshot before = after(game());
    const Screenshot later = after(game(), 200ms);
    ASSERT_FALSE(before.rgb.empty() || later.rgb.empty()) << game().output();
    const Change changed = change(before, later);
    EXPECT_GT(changed.pixels, 50) << "the video screen does not play";
    constexpr int kCentre = kSize / 2;
    constexpr int kSlack = 10;
    EXPECT_TRUE(changed.bounds.x0 - kSlack <= kCentre && kCentre < changed.bounds.x1 + kSlack &&
                changed.bounds.y0 - kSlack <= kCentre && kCentre < changed.bounds.y1 + kSlack)
        << "the change is not where the camera looks at the screen: x " << changed.bounds.x0 << ".."
        << changed.bounds.x1 << ", y " << changed.bounds.y0 << ".." << changed.bounds.y1;
    EXPECT_LT(changed.bounds.x1 - changed.bounds.x0, kSize / 2) << "more than the screen changed";
    EXPECT_LT(changed.bounds.y1 - changed.bounds.y0, kSize / 2) << "more than the screen changed";

    quitCleanly();
}

// ---- R after a drive, and a stall while driving ---------------------------------------------------

// Mean differences below this are a picture standing still: the car's wheels and the smoke of the
// last seconds may change a few pixels, a car that moves shifts the whole view under the follow camera.
constexpr double kStill = 1.0;

// The picture once it stands still: screenshots half a second and two frames apart until three in a
// row differ by less than kStill in `area`. One still pair is not enough on a slow machine: a car
// still settling after its drop may move less than that in two long frames and then go on moving.
// Empty when it still changes after `timeout`.
Screenshot settled(GameProcess& game, Area area, std::chrono::seconds timeout = 90s)
{
    constexpr int kStillPairs = 2;
    Screenshot previous = after(game, 500ms);
    int stillPairs = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!previous.rgb.empty() && std::chrono::steady_clock::now() < deadline) {
        Screenshot next = after(game, 500ms);
        stillPairs = !next.rgb.empty() && difference(previous, next, area) < kStill ? stillPairs + 1 : 0;
        if (stillPairs == kStillPairs) {
            return next;
        }
        previous = std::move(next);
    }
    return {};
}

// The picture at least `atLeast` later and after at least `frames` more frames: a frame simulates
// at most a third of a second, so on a slow machine the game's time may lag the clock.
Screenshot afterFramesAndTime(GameProcess& game, uint64_t frames, std::chrono::milliseconds atLeast)
{
    const auto earliest = std::chrono::steady_clock::now() + atLeast;
    if (!game.waitForFrames(frames)) {
        return {};
    }
    std::this_thread::sleep_until(earliest);
    return after(game);
}

// R pressed after a drive: the car stands at the start again, with its wheels still and its engine
// idling, so with no key touched it stays there and the lap clock does not start. Before, it came
// back with its wheels spinning and drove off into the start box by itself.
TEST_F(GamePlay, AfterAResetWithNoKeyTouchedTheCarStaysAtTheStart)
{
    constexpr int kSize = 400;
    ASSERT_FALSE(startGame(kSize).rgb.empty());
    const Area scene{0, kSize / 5, kSize, kSize};
    const Area lapDigits{kSize * 3 / 4, 0, kSize, kSize / 12};
    const Screenshot parked = settled(game(), scene);
    ASSERT_FALSE(parked.rgb.empty()) << "the car never came to rest at the start\n" << game().output();

    hold(game(), "w", 3000ms);
    const Screenshot driven = after(game());
    ASSERT_GT(difference(parked, driven, scene), 8.0) << "the car did not drive";

    press(game(), "r");
    const Screenshot reset = settled(game(), scene);
    ASSERT_FALSE(reset.rgb.empty()) << "the car never came to rest after R\n" << game().output();
    EXPECT_LT(difference(parked, reset, scene), 2.0 * kStill) << "the car does not stand where it stood at the start";
    // Before, it rolled into the start box within three seconds.
    const Screenshot later = afterFramesAndTime(game(), 12, 4000ms);
    ASSERT_FALSE(later.rgb.empty()) << game().output();
    EXPECT_LT(difference(reset, later, scene), kStill) << "the car moved by itself";
    EXPECT_LE(glyphDifference(reset, later, lapDigits), kGlyphEdgeNoise) << "the lap clock started by itself";

    quitCleanly();
}

// The two HUD pictures drawn over the scene, in a window of 400 pixels: "game over" in the middle,
// and the hint to press R at the bottom once the car has fallen off the road. The hint's lettering is
// white, the game-over picture's red; a picture that shows one has hundreds of such pixels more there
// than the same picture with the HUD hidden (the red car under the picture is in both).
constexpr Area kGameOverPicture{100, 150, 300, 250};
constexpr Area kResetHint{160, 360, 240, 380};
constexpr int kLettering = 60;

// Strongly red pixels of an area: the game-over picture's lettering and its two bars.
int redPixels(const Screenshot& shot, Area area)
{
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
            const auto p = shot.pixel(x, y);
            count += p[0] > 150 && p[0] > 2 * p[1] && p[0] > 2 * p[2] ? 1 : 0;
        }
    }
    return count;
}

// The game stopped for a second while the car drives down the start straight (as a debugger, a
// suspend or a swap storm stops it), then going on with the throttle still held: the game comes back
// with the car on the road, neither fallen off nor wrecked, and no validation message. Where a whole
// second at once does throw the car off (towards and in the bends), the car's track tests show the
// bounded step keeping it on.
TEST_F(GamePlay, ASecondsStallWhileDrivingLeavesTheCarOnTheRoad)
{
    constexpr int kSize = 400;
    ASSERT_FALSE(startGame(kSize).rgb.empty());
    const Area scene{0, kSize / 5, kSize, kSize};
    const Screenshot parked = settled(game(), scene);
    ASSERT_FALSE(parked.rgb.empty()) << "the car never came to rest at the start\n" << game().output();

    // The throttle may act for only so long, however slowly the game runs: after some 2.5 s of game
    // time on full throttle the car no longer stops on the start straight and coasts off its end
    // into the mire. No frame simulates more than the clock's time or more than a third of a
    // second. The key is held for 300 ms, or for the two frames that show the game has it if they
    // take longer, then through the stalled frame; the release, prepared beforehand, goes out as
    // soon as the two frames after the stall are drawn, and the game sees it a frame later. However
    // few frames a second the game draws, that is under 1.7 s of throttle (xdotool, which starts a
    // process for each key, may take frames of its own to let go on a busy machine).
    PreparedKeyRelease releaseThrottle(game().window(), "w");
    const auto driving = std::chrono::steady_clock::now() + 300ms;
    game().keyDown("w");
    ASSERT_TRUE(game().waitForFrames(2)) << game().output();
    std::this_thread::sleep_until(driving);
    ASSERT_EQ(kill(game().pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(1000ms); // the stall itself
    ASSERT_EQ(kill(game().pid(), SIGCONT), 0);
    ASSERT_TRUE(game().waitForFrames(2)) << game().output();
    releaseThrottle.send();

    // A car thrown off lands in the mire and stays below the road, where the hint stays drawn. The
    // pictures with and without the HUD are taken once the car stands, so they differ only by what
    // the two HUD pictures add.
    const Screenshot shown = settled(game(), scene);
    ASSERT_FALSE(shown.rgb.empty()) << "the car never came to rest after the stall\n" << game().output();
    press(game(), "h");
    const Screenshot hidden = after(game());
    press(game(), "h");
    ASSERT_FALSE(hidden.rgb.empty()) << game().output();
    EXPECT_GT(difference(parked, shown, scene), 8.0) << "the car did not drive";
    EXPECT_LT(whitePixels(shown, kResetHint) - whitePixels(hidden, kResetHint), kLettering) << "the car fell off the road";
    EXPECT_LT(redPixels(shown, kGameOverPicture) - redPixels(hidden, kGameOverPicture), kLettering)
        << "the car is wrecked";

    quitCleanly();
}

} // namespace
