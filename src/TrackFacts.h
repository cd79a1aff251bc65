#pragma once
// The track's facts that the lap rules, the asset generator and the tests share: where the car
// starts and the boxes a lap passes. The lap rules count these boxes (Counter.cpp), the generator
// lays the road through them (tools/TrackLayout.cpp) and the tests drive through them, so moving a
// box or the start is one edit here.
//
// Coordinates are world metres; a box lies on the ground plane (x and z, bounds included).
//
// Every box stands across a straight of the road, never in a bend: where the road runs through a
// box the causeway narrows to the box's sides, so that a car cannot drive past it, and that
// narrowing only fits a box on a straight (in a bend it leaves holes in the road and kerbs outside
// the box). TrackFactsTest names a box that reaches into a bend or that the road does not run
// through.

#include <glm/vec3.hpp>

#include <cstdint>
#include <iterator>

/// An axis-aligned box on the ground plane, bounds included; height plays no part.
struct Checkpoint {
    float xMin;
    float xMax;
    float zMin;
    float zMax;
};

/// The start/finish box: entering it starts the timing, and entering it again ends the lap.
inline constexpr Checkpoint kStartFinishBox{-0.3f, 1.9f, 9.7f, 10.3f};

/// The checkpoints in the order a lap passes them: checkpoint 1 first.
inline constexpr Checkpoint kCheckpointBoxes[] = {
    {-13.0f, -9.0f, -14.5f, -14.0f}, // checkpoint 1
    {24.0f, 25.6f, -19.5f, -17.5f},  // checkpoint 2
    {9.5f, 12.5f, 1.7f, 1.9f},       // checkpoint 3
    {21.2f, 21.6f, 19.5f, 22.5f},    // checkpoint 4
};

/// How many checkpoints a lap passes between leaving and re-entering the start/finish box.
inline constexpr uint32_t kCheckpointsPerLap = static_cast<uint32_t>(std::size(kCheckpointBoxes));

/// Where the car is dropped at the start and after a reset (it falls onto the road), nose to -Z.
inline constexpr glm::vec3 kCarStartPosition{0.6f, 1.0f, 17.0f};

/// True when the ground-plane point (x, z) lies inside the box, bounds included.
constexpr bool boxContains(const Checkpoint& box, float x, float z)
{
    return box.xMin <= x && x <= box.xMax && box.zMin <= z && z <= box.zMax;
}

constexpr bool everyBoxHasArea()
{
    if (!(kStartFinishBox.xMin < kStartFinishBox.xMax && kStartFinishBox.zMin < kStartFinishBox.zMax)) {
        return false;
    }
    for (const Checkpoint& box : kCheckpointBoxes) {
        if (!(box.xMin < box.xMax && box.zMin < box.zMax)) {
            return false;
        }
    }
    return true;
}
static_assert(everyBoxHasArea(), "every box needs its minimum below its maximum in x and in z");
static_assert(!boxContains(kStartFinishBox, kCarStartPosition.x, kCarStartPosition.z),
              "the car starts outside the start/finish box, so a run begins by driving into it");
