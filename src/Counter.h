#pragma once
// The rules of the time trial: checkpoint boxes entered in order, lap and split times, the digits the
// HUD shows for them, and the video screen's frame clock. Everything here runs on the main thread
// inside main's frame; the clock is passed in so a lap can be replayed with a fake clock.

#include "TextureSlots.h"
#include "TrackFacts.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

struct GeometryData;

/// Boxes entered in one lap, in g_checkpoints: the start/finish box, the four checkpoints, the
/// start/finish box again (TrackFacts.h holds the boxes themselves).
inline constexpr uint32_t kBoxEntriesPerLap = kCheckpointsPerLap + 2;

/// The boxes in the order they must be entered.
extern const Checkpoint g_checkpoints[kBoxEntriesPerLap];

/// A duration split into digits; minutes are not limited.
struct TimeDigits {
    uint32_t minutes;
    uint32_t secondsTens;
    uint32_t secondsOnes;
    uint32_t tenths;
    uint32_t hundredths;
};

/// Splits |seconds| into digits, each truncated (1.999 gives 0, 0, 1, 9, 9).
TimeDigits timeDigits(float seconds);

/// Prints the digits as m:ss:th (1, 2, 3, 4, 5 prints "1:23:45").
void printTimeDigits(const TimeDigits& digits);

/// True when the position's x and z lie inside the box.
bool reachedCheckpoint(glm::vec3 position, Checkpoint box);

/// True when the straight path from `from` to `to` touches the box on the ground plane (ends included):
/// a car that moves further in one frame than a box is deep still passes through it.
bool crossedCheckpoint(glm::vec3 from, glm::vec3 to, Checkpoint box);

/// True when (x, z) of the position lies inside the XZ projection of some triangle of the mesh.
bool is_on_track(glm::vec3& position, GeometryData& mesh);

/// Orthographic projection to Vulkan depth 0..1 (z = near gives 0, z = far gives 1); y is not flipped.
glm::mat4 orthoVulkan(float left, float right, float bottom, float top, float near, float far);

/// The video plays at 30 frames per second (the single-precision 1/30).
inline constexpr float kVideoFrameTime = 1.0f / 30.0f;

/// Race state kept by main for the whole run (times in seconds of the game clock).
struct RaceState {
    uint32_t checkpointIndex = 0; ///< box to enter next; 0 = timing not started
    double lapStartTime = 0.0;
    std::array<double, 5> splitTimes{};  ///< time since lap start at boxes 1 to 5
    std::array<double, 5> bestSplitTimes{
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity()};
    double bestLapTime = std::numeric_limits<double>::infinity();
    double splitDifference = 0.0;  ///< split minus best split; negative when faster
    double lapDisplayHold = 0.0;   ///< while > 0 the lap read-out stands still
    double splitDisplayTimer = 0.0; ///< while > 0 the split difference is drawn
    bool bestChanged = false;      ///< a new best lap was taken this frame
    bool splitChanged = false;     ///< a split difference was computed this frame
    bool lapFinished = false;      ///< a lap was finished this frame
    double lastLapTime = 0.0;      ///< the time of the lap finished last, as printed
    glm::vec3 lastCarPosition{};   ///< where the car was on the previous frame
    bool hasLastCarPosition = false; ///< false on the first frame and after a reset (the car jumped)
    uint32_t videoFrame = 0;       ///< 0 to 89
    double videoTimer = 0.0;       ///< seconds since the video frame last changed
};

/// A fresh reading of the game clock in seconds.
using RaceClock = std::function<double()>;

/// Counts a display timer down by dt, not below 0.
void countDown(double& timer, float dt);

/// Sends the timing back to "not started" and forgets where the car was; best times survive.
void resetRaceTiming(RaceState& race);

/// The checkpoint and lap logic for one frame with the car body's position. Prints
/// "FINISH! Lap time: <seconds>sec" when a lap ends.
void updateCheckpoints(RaceState& race, glm::vec3 carPosition, const RaceClock& clock);

/// The lap-time read-out runs while timing has started and no finished lap is being held.
bool lapReadoutRuns(const RaceState& race);

/// The time the lap-time read-out shows this frame, or nothing when it stands still: the running
/// lap's time while it runs; in the frame a lap is finished, that lap's own time (the one printed and
/// compared with the best), which then stands for the hold.
std::optional<double> lapReadoutTime(const RaceState& race, const RaceClock& clock);

/// Slots of the five digit quads of the lap-time or best-lap read-out (minutes capped at 9).
std::array<uint32_t, 5> lapDigitSlots(const TimeDigits& digits);

/// Slots of the split-difference quads: tens, ones, tenths, hundredths, then the sign (plus when slower,
/// else the dash as minus); whole minutes are not shown.
std::array<uint32_t, 5> splitDifferenceSlots(double splitDifference);

/// Advances the video clock by dt; true when the frame changed (at most one frame per call, time beyond
/// one frame is dropped).
bool advanceVideo(RaceState& race, float dt);
