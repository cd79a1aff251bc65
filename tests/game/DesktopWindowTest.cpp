// The game as players start it on real desktops: settings that would blank the picture, and a
// window manager that sizes the window when it maps it. Validation layer on in every run.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Upper bounds only, generous for a busy machine and the sanitized build.
constexpr auto kStartUp = 240s;
constexpr auto kShutDown = 120s;

const std::vector<std::string> kValidatedLavapipe = {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD,
                                                     "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LOADER_DEBUG=layer"};

GameSandbox sandbox(const std::string& settingsIni)
{
    return GameSandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, settingsIni);
}

// Screenshots of the window until one is not all black: the first frame has been presented. An
// empty picture when the time runs out or the game ends first.
Screenshot waitForFirstPicture(GameProcess& game, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (!game.running()) {
            return {};
        }
        Screenshot shot = takeScreenshot(game.window());
        if (!shot.rgb.empty() && !shot.isUniform({0, 0, 0})) {
            return shot;
        }
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// Share of the pixels that differ from `background` in any channel by more than a rounding step.
double shareNotBackground(const Screenshot& shot, std::array<uint8_t, 3> background)
{
    size_t differing = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        for (int channel = 0; channel < 3; ++channel) {
            if (std::abs(int(shot.rgb[i + channel]) - int(background[channel])) > 2) {
                ++differing;
                break;
            }
        }
    }
    return shot.rgb.empty() ? 0.0 : double(differing) / double(shot.rgb.size() / 3);
}

// The validation layer ran and reported nothing.
void expectValidatedQuietly(const std::string& output)
{
    EXPECT_NE(output.find("VK_LAYER_KHRONOS_validation"), std::string::npos) << "validation layer not loaded\n" << output;
    for (const char* finding : {"VUID", "Validation Error", "Validation Warning"}) {
        EXPECT_EQ(output.find(finding), std::string::npos) << output;
    }
}

TEST(GameDesktop, AFieldOfViewOfZeroIsRefusedByNameAndTheSceneIsStillDrawn)
{
    XvfbDisplay display(1024, 768);
    // Pure blue background; a field of view of 0 would make the projection divide by tan(0).
    const GameSandbox game(sandbox("[window]\nwidth = 320\nheight = 240\nbackground_r = 0\nbackground_g = 0\nbackground_b = 1\n"
                                   "[camera]\nfov = 0\n"));
    GameProcess process(game.executable(), kValidatedLavapipe);
    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
    ASSERT_FALSE(waitForFirstPicture(process, kStartUp).rgb.empty()) << process.output();

    // With the HUD hidden only the scene can cover the background: a refused field of view leaves
    // the default one, and the track, the car and the scenery fill most of the picture.
    process.key("h");
    ASSERT_TRUE(process.waitForFrames(5)) << process.output();
    const Screenshot shot = takeScreenshot(process.window());
    EXPECT_GT(shareNotBackground(shot, {0, 0, 255}), 0.5) << process.output();

    expectCleanQuit(process, kShutDown);
    const std::string output = process.output();
    EXPECT_NE(output.find("WARNING: The camera setting fov = 0 is not between 0 and 180 degrees; using its default 60 instead."),
              std::string::npos)
        << output;
    expectValidatedQuietly(output);
}

// matchbox-window-manager on the current display, without title bars: it gives every window it
// maps the whole screen, whatever size the window asked for. Stopped when the object goes away.
class MatchboxWindowManager {
public:
    MatchboxWindowManager()
    {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("matchbox-window-manager", "matchbox-window-manager", "-use_titlebar", "no", "-use_cursor", "no",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0) {
            throw std::runtime_error("fork() failed");
        }
        // A window manager announces itself on the root window once it manages the screen.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (runCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").output.find("window id") == std::string::npos) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw std::runtime_error("matchbox-window-manager ended at start-up");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("matchbox-window-manager did not take the screen");
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    ~MatchboxWindowManager()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL); // nothing of it needs to outlive the test
            waitpid(m_pid, nullptr, 0);
        }
    }
    MatchboxWindowManager(const MatchboxWindowManager&) = delete;
    MatchboxWindowManager& operator=(const MatchboxWindowManager&) = delete;

private:
    pid_t m_pid = -1;
};

TEST(GameDesktop, UnderAWindowManagerThatSizesTheWindowTheSwapchainTakesTheWindowsSize)
{
    XvfbDisplay display(800, 600);
    MatchboxWindowManager windowManager;
    // Green background; the far plane at 0.2 m clips the whole scene away, so with the HUD hidden the
    // cleared background is all there is: it must cover the whole window, not the 320 x 240 asked for.
    const GameSandbox game(sandbox("[window]\nwidth = 320\nheight = 240\nbackground_r = 0\nbackground_g = 1\nbackground_b = 0\n"
                                   "[camera]\nnear = 0.1\nfar = 0.2\n"));
    GameProcess process(game.executable(), kValidatedLavapipe);
    ASSERT_NE(process.waitForWindow("Skidmire", kStartUp), "") << process.output();
    ASSERT_FALSE(waitForFirstPicture(process, kStartUp).rgb.empty()) << process.output();
    const WindowGeometry geometry = process.windowGeometry();
    EXPECT_EQ(geometry.width, 800);
    EXPECT_EQ(geometry.height, 600);

    process.key("h");
    ASSERT_TRUE(process.waitForFrames(10)) << "no frames under the window manager\n" << process.output();
    Screenshot shot;
    EXPECT_TRUE(process.waitForUniformColor({0, 255, 0}, 30s, &shot))
        << "share not green " << shareNotBackground(shot, {0, 255, 0}) << "\n" << process.output();
    EXPECT_EQ(shot.width, geometry.width);
    EXPECT_EQ(shot.height, geometry.height);
    ASSERT_TRUE(process.running()) << process.output();

    expectCleanQuit(process, kShutDown);
    const std::string output = process.output();
    EXPECT_NE(output.find("INFO:    The swapchain takes the window's size 800 x 600 instead of the settings' 320 x 240."),
              std::string::npos)
        << output;
    expectValidatedQuietly(output);
}

} // namespace
