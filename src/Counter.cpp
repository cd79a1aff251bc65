#include "Counter.h"

#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

const Checkpoint g_checkpoints[kBoxEntriesPerLap] = {
    kStartFinishBox,     // starts the timing
    kCheckpointBoxes[0], // checkpoint 1
    kCheckpointBoxes[1], // checkpoint 2
    kCheckpointBoxes[2], // checkpoint 3
    kCheckpointBoxes[3], // checkpoint 4
    kStartFinishBox,     // again: ends the lap
};
static_assert(kCheckpointsPerLap == 4, "one entry above for every checkpoint");

TimeDigits timeDigits(float seconds)
{
    TimeDigits digits{};
    float t = std::fabs(seconds);
    // Stop once subtracting no longer changes t (huge values), so the loop always ends.
    while (t >= 60.0f && t - 60.0f != t) {
        t -= 60.0f;
        ++digits.minutes;
    }
    // Not a number, infinite or past what 32 bits of seconds hold: converting would be undefined and
    // the digits would name no texture, so they stay 0.
    if (!(t < 4294967040.0f)) {
        return digits;
    }
    const uint32_t s = static_cast<uint32_t>(t);
    digits.secondsTens = (s / 10) % 10;
    digits.secondsOnes = s % 10;
    const float f = (t - static_cast<float>(s)) * 10.0f;
    digits.tenths = static_cast<uint32_t>(f);
    digits.hundredths = static_cast<uint32_t>((f - static_cast<float>(digits.tenths)) * 10.0f);
    return digits;
}

void printTimeDigits(const TimeDigits& digits)
{
    std::cout << digits.minutes << ":" << digits.secondsTens << digits.secondsOnes << ":" << digits.tenths
              << digits.hundredths << std::endl;
}

bool reachedCheckpoint(glm::vec3 position, Checkpoint box)
{
    return box.xMin <= position.x && position.x <= box.xMax && box.zMin <= position.z && position.z <= box.zMax;
}

bool crossedCheckpoint(glm::vec3 from, glm::vec3 to, Checkpoint box)
{
    // Clip the path's parameter range [0, 1] against the box's two slabs.
    float enter = 0.0f;
    float leave = 1.0f;
    const auto clip = [&](float start, float end, float low, float high) {
        const float delta = end - start;
        if (delta == 0.0f) {
            return low <= start && start <= high;
        }
        float a = (low - start) / delta;
        float b = (high - start) / delta;
        if (a > b) {
            std::swap(a, b);
        }
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        return enter <= leave;
    };
    return clip(from.x, to.x, box.xMin, box.xMax) && clip(from.z, to.z, box.zMin, box.zMax);
}

bool is_on_track(glm::vec3& position, GeometryData& mesh)
{
    const auto& v = mesh.positions;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const glm::vec3& v0 = v[mesh.indices[i]];
        const glm::vec3& v1 = v[mesh.indices[i + 1]];
        const glm::vec3& v2 = v[mesh.indices[i + 2]];
        // Barycentric coordinates in the XZ plane; a degenerate triangle gives inf/NaN and never matches.
        const float denominator = (v1.z - v2.z) * (v0.x - v2.x) + (v2.x - v1.x) * (v0.z - v2.z);
        const float a = ((v1.z - v2.z) * (position.x - v2.x) + (v2.x - v1.x) * (position.z - v2.z)) / denominator;
        if (!(a >= 0.0f)) {
            continue;
        }
        const float b = ((v2.z - v0.z) * (position.x - v2.x) + (v0.x - v2.x) * (position.z - v2.z)) / denominator;
        if (!(b >= 0.0f)) {
            continue;
        }
        if (1.0f - a - b >= 0.0f) {
            return true;
        }
    }
    return false;
}

glm::mat4 orthoVulkan(float left, float right, float bottom, float top, float near, float far)
{
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = 1.0f / (far - near);
    m[3][0] = -(right + left) / (right - left);
    m[3][1] = -(top + bottom) / (top - bottom);
    m[3][2] = -near / (far - near);
    m[3][3] = 1.0f;
    return m;
}

void countDown(double& timer, float dt)
{
    timer = std::max(0.0, timer - static_cast<double>(dt));
}

void resetRaceTiming(RaceState& race)
{
    race.checkpointIndex = 0;
    race.hasLastCarPosition = false; // the car is put back: no path from where it was
}

void updateCheckpoints(RaceState& race, glm::vec3 carPosition, const RaceClock& clock)
{
    race.bestChanged = false;
    race.splitChanged = false;
    race.lapFinished = false;
    // The position is only seen once per frame: at low frame rates the car can jump over the thinner
    // boxes, so the whole way it went since the last frame counts.
    const Checkpoint& box = g_checkpoints[race.checkpointIndex];
    const bool reached = race.hasLastCarPosition ? crossedCheckpoint(race.lastCarPosition, carPosition, box)
                                                 : reachedCheckpoint(carPosition, box);
    race.lastCarPosition = carPosition;
    race.hasLastCarPosition = true;
    if (!reached) {
        return;
    }
    if (race.checkpointIndex == 0) {
        race.lapStartTime = clock();
        race.checkpointIndex = 1;
        return;
    }

    const uint32_t split = race.checkpointIndex - 1;
    const double t = clock() - race.lapStartTime;
    race.splitTimes[split] = t;
    if (race.bestSplitTimes[split] <= std::numeric_limits<double>::max()) {
        race.splitDifference = t - race.bestSplitTimes[split];
        race.splitDisplayTimer = 3.0;
        race.splitChanged = true;
    }

    race.checkpointIndex += 1;
    if (race.checkpointIndex == kBoxEntriesPerLap) {
        const double lapTime = clock() - race.lapStartTime;
        race.lapStartTime = clock(); // the next lap starts at once
        std::cout << "FINISH! Lap time: " << lapTime << "sec" << std::endl;
        if (race.bestLapTime > lapTime) {
            race.bestSplitTimes = race.splitTimes;
            race.bestLapTime = lapTime;
            race.bestChanged = true;
        }
        race.lastLapTime = lapTime;
        race.lapFinished = true;
        race.lapDisplayHold = 2.0;
        race.checkpointIndex = 1;
    }
}

bool lapReadoutRuns(const RaceState& race)
{
    return race.checkpointIndex != 0 && race.lapDisplayHold <= 0.0;
}

std::optional<double> lapReadoutTime(const RaceState& race, const RaceClock& clock)
{
    // The hold starts in the finishing frame: what stands for it must be the finished lap, not the
    // running time of the frame before, a few hundredths short of it.
    if (race.lapFinished) {
        return race.lastLapTime;
    }
    if (lapReadoutRuns(race)) {
        return clock() - race.lapStartTime;
    }
    return std::nullopt;
}

std::array<uint32_t, 5> lapDigitSlots(const TimeDigits& digits)
{
    return {kDigitSlotBase + std::min(digits.minutes, 9u), kDigitSlotBase + digits.secondsTens,
            kDigitSlotBase + digits.secondsOnes, kDigitSlotBase + digits.tenths, kDigitSlotBase + digits.hundredths};
}

std::array<uint32_t, 5> splitDifferenceSlots(double splitDifference)
{
    const TimeDigits digits = timeDigits(static_cast<float>(splitDifference));
    return {kDigitSlotBase + digits.secondsTens, kDigitSlotBase + digits.secondsOnes, kDigitSlotBase + digits.tenths,
            kDigitSlotBase + digits.hundredths, splitDifference > 0.0 ? kPlusSlot : kDashSlot};
}

bool advanceVideo(RaceState& race, float dt)
{
    race.videoTimer += dt;
    if (race.videoTimer < kVideoFrameTime) {
        return false;
    }
    race.videoFrame = race.videoFrame == kVideoFrameCount - 1 ? 0 : race.videoFrame + 1;
    race.videoTimer = 0.0;
    return true;
}
