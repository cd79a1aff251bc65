// The running game's resident memory stays flat while it is played: a few thousand frames of
// driving, steering, braking, resets and HUD toggles in a private X server, the frames counted as the
// window shows them and the memory read from /proc. A fragment shader that branched on its uniform
// values once made lavapipe build and keep a new shader variant at every draw, and the game grew by
// some 20 MB a frame until the kernel's out-of-memory killer ended it.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The fault does not depend on the window's size, the cost of a frame hardly does: a small window.
constexpr int kWindowSize = 400;
// Start-up work that is done once: the driver's shader variants and caches, the first smoke and the
// first HUD text.
constexpr int64_t kWarmUpFrames = 100;
// Long enough for any per-frame leak of a few kilobytes to cross the bound, short enough for a
// 2-core CI machine: at the 20-30 frames a second lavapipe manages there, about two minutes.
constexpr int64_t kPlayFrames = 3000;
// Growth after the warm-up that is still flat: allocator arenas settle, nothing keeps growing.
constexpr long kGrowthBoundKb = 64 * 1024;
// Memory is sampled after every few frames: at 20 MB a frame the bound is crossed within a dozen.
constexpr int64_t kSampleFrames = 5;
constexpr auto kStartUp = 180s;   // models, textures and pipelines on a loaded machine
constexpr auto kFrameLimit = 60s; // only stops a game that no longer draws frames

/// VmRSS of a process in kilobytes, or -1 when it cannot be read.
long residentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kilobytes = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kilobytes) == 1) {
            return kilobytes;
        }
    }
    return -1;
}

enum class Action { Press, Release, Tap };

/// One step of the played round: a key event, then frames to let pass.
struct Step {
    Action action;
    const char* keysym;
    int64_t frames;
};

// About 280 frames: throttle with steering both ways, brake into reverse, the HUD hidden and shown,
// and the car put back at the start.
constexpr Step kRound[] = {
    {Action::Press, "w", 30},   // throttle from the start
    {Action::Press, "a", 40},   // steer left while accelerating
    {Action::Release, "a", 10},
    {Action::Press, "d", 40},   // then right
    {Action::Release, "d", 10},
    {Action::Release, "w", 0},
    {Action::Press, "s", 40},   // brake, reverse once stopped
    {Action::Release, "s", 10},
    {Action::Tap, "h", 30},     // HUD hidden
    {Action::Tap, "h", 30},     // HUD shown again
    {Action::Tap, "r", 40},     // back at the start (R acts on release)
};

/// The game in a private X server, its memory sampled while frames pass.
class GameMemory : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef SKIDMIRE_SANITIZED_GAME
        GTEST_SKIP() << "an instrumented game's resident memory grows with AddressSanitizer's quarantine";
#endif
        const std::string size = std::to_string(kWindowSize);
        m_sandbox = std::make_unique<GameSandbox>(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                                                  "[window]\nwidth = " + size + "\nheight = " + size + "\n");
        m_game = std::make_unique<GameProcess>(m_sandbox->executable(),
                                               std::vector<std::string>{"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});
        ASSERT_FALSE(m_game->waitForWindow("Skidmire", kStartUp).empty()) << "no game window\n" << m_game->output();
    }

    /// Lets at least `count` more frames pass, sampling the memory on the way. False when the game
    /// ended, stopped drawing, or grew past the bound (the failure is recorded).
    bool play(int64_t count)
    {
        for (int64_t left = count; left > 0;) {
            const int64_t chunk = std::min(left, kSampleFrames);
            if (!m_game->waitForFrames(static_cast<uint64_t>(chunk), kFrameLimit)) {
                ADD_FAILURE() << "the game drew no more frames after " << m_frames << "\n" << m_game->output();
                return false;
            }
            left -= chunk;
            m_frames += chunk;
            m_peakKb = std::max(m_peakKb, residentKilobytes(m_game->pid()));
            if (m_baselineKb > 0 && m_peakKb - m_baselineKb > kGrowthBoundKb) {
                const int64_t played = m_frames - m_baselineFrames;
                ADD_FAILURE() << "resident memory grew by " << (m_peakKb - m_baselineKb) / 1024 << " MB in " << played
                              << " frames after the warm-up (" << (m_peakKb - m_baselineKb) / played
                              << " kB a frame); the bound is " << kGrowthBoundKb / 1024 << " MB";
                return false;
            }
        }
        return true;
    }

    /// Takes the current memory as the baseline of the growth from here on.
    void startMeasuring()
    {
        m_baselineKb = residentKilobytes(m_game->pid());
        m_peakKb = m_baselineKb;
        m_baselineFrames = m_frames;
    }

    void perform(const Step& step) const
    {
        switch (step.action) {
        case Action::Press:
            m_game->keyDown(step.keysym);
            break;
        case Action::Release:
            m_game->keyUp(step.keysym);
            break;
        case Action::Tap:
            m_game->key(step.keysym);
            break;
        }
    }

    GameProcess& game() { return *m_game; }
    long baselineKb() const { return m_baselineKb; }
    long peakKb() const { return m_peakKb; }
    /// Frames played since the baseline (at least this many: a wait may see a few more).
    int64_t measuredFrames() const { return m_frames - m_baselineFrames; }

private:
    XvfbDisplay m_display{kWindowSize + 64, kWindowSize + 64};
    std::unique_ptr<GameSandbox> m_sandbox;
    std::unique_ptr<GameProcess> m_game;
    int64_t m_frames = 0;
    long m_baselineKb = -1;
    long m_peakKb = -1;
    int64_t m_baselineFrames = 0;
};

TEST_F(GameMemory, ResidentMemoryStaysFlatOverThousandsOfFramesOfPlay)
{
    ASSERT_TRUE(play(kWarmUpFrames));
    startMeasuring();
    ASSERT_GT(baselineKb(), 0);

    while (measuredFrames() < kPlayFrames) {
        for (const Step& step : kRound) {
            perform(step);
            ASSERT_TRUE(play(step.frames));
        }
    }
    const int64_t played = measuredFrames();
    std::printf("resident memory %ld MB after the warm-up, at most %ld MB over the next %lld frames\n",
                baselineKb() / 1024, peakKb() / 1024, static_cast<long long>(played));
    RecordProperty("frames", std::to_string(played));
    RecordProperty("growth_kb", std::to_string(peakKb() - baselineKb()));

    game().key("Escape");
    const std::optional<int> status = game().waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << game().output();
    EXPECT_EQ(*status, 0) << game().output();
}

} // namespace
