// The game started as a player starts it, in a private X server: its window, what it shows, and how
// it ends. Each run uses a copy of the game with a settings file of its own.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Upper bounds only, generous for a machine busy with other work and for the sanitized build: the
// whole start-up on lavapipe, validation layer included, and the shut-down.
constexpr auto kStartUp = 240s;
constexpr auto kShutDown = 120s;

// A settings file; `clipEverything` pulls the far plane in to 0.2 m, so no part of the scene (the
// nearest is metres away from either camera) covers the background.
std::string settings(int width, int height, bool fullscreen, float r, float g, float b, bool clipEverything = true)
{
    std::string ini = "[window]\nwidth = " + std::to_string(width) + "\nheight = " + std::to_string(height) +
                      "\nfullscreen = " + (fullscreen ? "true" : "false") + "\nbackground_r = " + std::to_string(r) +
                      "\nbackground_g = " + std::to_string(g) + "\nbackground_b = " + std::to_string(b) + "\n";
    if (clipEverything) {
        ini += "[camera]\nnear = 0.1\nfar = 0.2\n";
    }
    return ini;
}

// Waits until the window shows something other than black: the first frame has been presented.
bool waitForFirstFrame(const GameProcess& game, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const Screenshot shot = takeScreenshot(game.window());
        if (!shot.rgb.empty() && !shot.isUniform({0, 0, 0})) {
            return true;
        }
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

GameSandbox sandbox(const std::string& settingsIni)
{
    return GameSandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, settingsIni);
}

// Ends the game with Escape and expects the orderly shut-down's exit status 0.
void quitWithEscape(GameProcess& game)
{
    game.key("Escape");
    const std::optional<int> status = game.waitForExit(kShutDown);
    ASSERT_TRUE(status.has_value()) << "the game did not end after Escape\n" << game.output();
    EXPECT_EQ(*status, 0) << game.output();
}

TEST(GameWindow, OpensAtTheConfiguredSizeShowsTheBackgroundAndEndsOnEscape)
{
    XvfbDisplay display(1024, 768);
    // Pure blue: 0 and 1 come out of the sRGB swapchain as 0 and 255 exactly.
    const GameSandbox game(sandbox(settings(320, 240, false, 0.0f, 0.0f, 1.0f)));
    GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});

    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
    EXPECT_EQ(process.windowName(), "Skidmire");
    const WindowGeometry geometry = process.windowGeometry();
    EXPECT_EQ(geometry.width, 320);
    EXPECT_EQ(geometry.height, 240);

    // H hides the HUD, the only thing the clipped cameras would still show.
    ASSERT_TRUE(waitForFirstFrame(process, kStartUp)) << process.output();
    process.key("h");
    Screenshot shot;
    EXPECT_TRUE(process.waitForUniformColor({0, 0, 255}, 30s, &shot))
        << "first pixel " << int(shot.pixel(0, 0)[0]) << "," << int(shot.pixel(0, 0)[1]) << "," << int(shot.pixel(0, 0)[2]);
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.height, 240);

    quitWithEscape(process);
    EXPECT_EQ(process.output().find("ERROR"), std::string::npos) << process.output();
}

TEST(GameWindow, RunsWithoutAnyValidationMessage)
{
    XvfbDisplay display(1024, 768);
    // The scene as the player sees it: nothing clipped.
    const GameSandbox game(sandbox(settings(400, 300, false, 1.0f, 0.0f, 0.0f, false)));
    // The loader's layer report proves the layer really ran.
    GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD,
                                            "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LOADER_DEBUG=layer"});

    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
    ASSERT_TRUE(waitForFirstFrame(process, kStartUp)) << process.output();
    // Frames keep coming for a while, through every dynamic polygon and cull mode the keys select.
    for (const char* toggle : {"F1", "F2", "F2", "F1", "F2", "h", "n", "t", "p", "p"}) {
        process.key(toggle);
        // Each setting is drawn: two frames after the key the game has seen it, a few more draw it.
        ASSERT_TRUE(process.waitForFrames(5)) << "no more frames after " << toggle << "\n" << process.output();
    }
    ASSERT_TRUE(process.running()) << process.output();
    quitWithEscape(process);

    const std::string output = process.output();
    EXPECT_NE(output.find("VK_LAYER_KHRONOS_validation"), std::string::npos) << "validation layer not loaded\n" << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation Warning"), std::string::npos) << output;
}

TEST(GameWindow, FullScreenCoversTheScreenAndTheSwapchainFollows)
{
    XvfbDisplay display(800, 600);
    const GameSandbox game(sandbox(settings(320, 240, true, 0.0f, 1.0f, 0.0f)));
    GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});

    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
    const WindowGeometry geometry = process.windowGeometry();
    EXPECT_EQ(geometry.width, 800);
    EXPECT_EQ(geometry.height, 600);
    // The swapchain has the screen's size: the whole screen shows the background, not 320 x 240 of it.
    ASSERT_TRUE(waitForFirstFrame(process, kStartUp)) << process.output();
    process.key("h");
    Screenshot shot;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        shot = takeScreenshot("root");
    } while (!shot.isUniform({0, 255, 0}) && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(shot.isUniform({0, 255, 0}));
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);

    quitWithEscape(process);
}

TEST(GameWindow, ASwapchainThatNoLongerFitsEndsTheRunWithItsFatalLine)
{
    XvfbDisplay display(1024, 768);
    const GameSandbox game(sandbox(settings(320, 240, false, 0.0f, 0.0f, 1.0f)));
    GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});
    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
    ASSERT_TRUE(waitForFirstFrame(process, kStartUp)) << process.output();

    // The swapchain is never re-created: once the window has another size, the next acquire or
    // present reports it and the run ends at once, without the shut-down.
    process.resizeWindow(200, 150);
    const std::optional<int> status = process.waitForExit(kShutDown);
    ASSERT_TRUE(status.has_value()) << process.output();
    EXPECT_EQ(*status, EXIT_FAILURE);
    const std::string output = process.output();
    // The fatal line is the last thing the game prints, right after the Vulkan result that names
    // the cause.
    EXPECT_TRUE(std::regex_search(output, std::regex("(^|\\n)ERROR:   Vulkan operation was not successful with error code "
                                                    "(VK_ERROR_OUT_OF_DATE_KHR|VK_SUBOPTIMAL_KHR) \\(in Main\\.cpp at line #[0-9]+\\)\n"
                                                    "ERROR:   (Failed to aquire next swapchain image!|Failed to present!) "
                                                    "\\(in Main\\.cpp at line #[0-9]+\\)\n$")))
        << output;
}

// Waits for the game's first frame looking only from other processes (xdotool, import): a test
// that kills the X server must hold no connection to it of its own, or losing it would end the
// test program as well.
bool waitForFirstFrameFromOutside(GameProcess& process, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && process.running()) {
        std::istringstream ids(runCommand("xdotool search --onlyvisible --name '^Skidmire$' 2>/dev/null").output);
        std::string id;
        if (ids >> id) {
            const Screenshot shot = takeScreenshot(id);
            if (!shot.rgb.empty() && !shot.isUniform({0, 0, 0})) {
                return true;
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

std::string hex(const std::string& decimalId)
{
    std::ostringstream text;
    text << std::hex << std::stoul(decimalId);
    return text.str();
}

// The location suffix of the game's lines about its X server, as a pattern.
const std::string kWindowSystemSuffix = " \\(in WindowSystemErrors\\.cpp at line #[0-9]+\\)";

// The fatal line, as a pattern, of a game whose window another client destroyed.
std::string windowGoneLine(const GameProcess& process, const XvfbDisplay& display)
{
    return "ERROR:   The game's window \\(X window 0x" + hex(process.window()) + " on the X display " + display.name() +
           "\\) is gone: another client destroyed it\\." + kWindowSystemSuffix;
}

TEST(GameWindow, ALostWindowOrXConnectionEndsTheRunOnAnErrorLineNamingIt)
{
    // What Xlib would print to standard error and leave at that: the game says it on standard
    // output, the one place its diagnostics go, as its last line. Standard error is closed for the
    // game (it lands on /dev/null), so the line read back cannot have come from there.
    enum class Loss { WindowDestroyed, ConnectionClosed, ServerEnded };
    const std::pair<Loss, const char*> losses[] = {
        {Loss::WindowDestroyed, "another client destroys the window"},
        {Loss::ConnectionClosed, "another client has the server close the game's connection (xdotool windowkill)"},
        {Loss::ServerEnded, "the X server ends"},
    };
    for (const auto& [loss, what] : losses) {
        SCOPED_TRACE(what);
        XvfbDisplay display(640, 480);
        const GameSandbox game(sandbox(settings(320, 240, false, 0.0f, 0.0f, 1.0f)));
        GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD}, {STDERR_FILENO});
        std::string lastLine;
        const std::string connectionLost = "ERROR:   The connection to the X display " + display.name() +
                                           " was lost: the X server ended, or closed the game's connection\\." + kWindowSystemSuffix;
        if (loss == Loss::ServerEnded) {
            ASSERT_TRUE(waitForFirstFrameFromOutside(process, kStartUp)) << process.output();
            display.killServer();
            lastLine = connectionLost;
        } else {
            ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
            ASSERT_TRUE(process.waitForFrames(3)) << process.output();
            if (loss == Loss::WindowDestroyed) {
                process.destroyWindowFromAnotherClient();
                lastLine = windowGoneLine(process, display);
            } else {
                // The server closes the connection of the client that made the window.
                runCommand("xdotool windowkill " + process.window());
                lastLine = connectionLost;
            }
        }
        const std::optional<int> status = process.waitForExit(kShutDown);
        ASSERT_TRUE(status.has_value()) << "no exit after the loss\n" << process.output();
        EXPECT_EQ(*status, EXIT_FAILURE) << process.output();
        const std::string output = process.output();
        EXPECT_TRUE(std::regex_search(output, std::regex("(^|\n)" + lastLine + "\n$"))) << output;
    }
}

TEST(GameWindow, AnXErrorAboutAnotherClientsWindowIsAWarningAndTheRaceGoesOn)
{
    // Another client drags something over the game's window, and the drag's source window is gone
    // by the time GLFW answers the drag's position with a message to it: the X server refuses that
    // request (BadWindow on SendEvent, request 25). The game says so and drives on; its own window
    // lost afterwards still ends the run.
    enum class Then { Escape, WindowDestroyed };
    const std::pair<Then, const char*> afterwards[] = {
        {Then::Escape, "then Escape ends the game in order"},
        {Then::WindowDestroyed, "then another client destroys the game's window"},
    };
    for (const auto& [then, what] : afterwards) {
        SCOPED_TRACE(what);
        XvfbDisplay display(640, 480);
        const GameSandbox game(sandbox(settings(320, 240, false, 0.0f, 0.0f, 1.0f)));
        GameProcess process(game.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});
        ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
        ASSERT_TRUE(process.waitForFrames(3)) << process.output();

        const DragFromGoneWindow drag(process.window());
        const std::regex warning("(^|\n)WARNING: The X display " + display.name() +
                                 " refused a request of the game: BadWindow \\(invalid Window parameter\\) \\(error 3, request 25\\.0, "
                                 "resource 0x" + hex(std::to_string(drag.source())) +
                                 "\\), which is not about the game's window: the race goes on\\." + kWindowSystemSuffix + "\n");
        ASSERT_TRUE(process.waitForOutput(warning, kShutDown)) << "no warning about the gone source window\n" << process.output();
        // The race goes on: frames keep coming, and the game still answers its keys (Escape below).
        ASSERT_TRUE(process.waitForFrames(10)) << process.output();
        ASSERT_TRUE(process.running()) << process.output();
        if (then == Then::Escape) {
            quitWithEscape(process);
            EXPECT_EQ(process.output().find("ERROR"), std::string::npos) << process.output();
        } else {
            process.destroyWindowFromAnotherClient();
            const std::optional<int> status = process.waitForExit(kShutDown);
            ASSERT_TRUE(status.has_value()) << "no exit after the loss\n" << process.output();
            EXPECT_EQ(*status, EXIT_FAILURE) << process.output();
            EXPECT_TRUE(std::regex_search(process.output(), std::regex("(^|\n)" + windowGoneLine(process, display) + "\n$")))
                << process.output();
        }
    }
}

} // namespace
