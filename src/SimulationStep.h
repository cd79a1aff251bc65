#pragma once
// How much game time one frame simulates. The frame's time is the wall clock's, so a frame that
// comes after a stall (the process stopped, a swap storm, a suspend, a debugger) would simulate the
// whole gap at once. The physics and the smoke take at most a fixed step instead; the race timers
// go on with the wall clock.

#include <algorithm>

/// Longest step one frame gives the physics and the smoke, seconds. A third of a second, as the
/// largest frame time Unity simulates: the car then drives on as it would have over the same time in
/// normal frames (the physics layer still cuts it into sub-steps of 1/60 s). A whole second at once
/// takes the driver's steering and throttle ramps to their ends and the car off the road.
inline constexpr float kMaxSimulationStep = 1.0f / 3.0f;

/// The step a frame of `frameSeconds` simulates: the frame's time, at most kMaxSimulationStep.
inline float simulationStep(float frameSeconds)
{
    return std::min(frameSeconds, kMaxSimulationStep);
}
