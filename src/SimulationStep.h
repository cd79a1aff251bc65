#pragma once
// How much game time one frame simulates. The frame's time is the wall clock's, so the frame after a
// stall (the process stopped, a swap storm, a suspend, a debugger) would simulate the whole gap at
// once. The physics and the smoke take at most a fixed step instead; the race timers go on with the
// wall clock.

#include <algorithm>

/// Longest step one frame gives the physics and the smoke, seconds: a third of a second, the largest
/// frame time Unity simulates. A car driven round the road stays on it after one frame of up to half a
/// second (the physics cuts such a frame into its usual sub-steps of 1/60 s), but not always after
/// 0.75 s or a second: the keys held at the stall then act for that long at once. A third keeps well
/// below that, and still lets a game that draws only three frames a second run at the clock's pace.
inline constexpr float kMaxSimulationStep = 1.0f / 3.0f;

/// The step a frame of `frameSeconds` simulates: the frame's time, at most kMaxSimulationStep.
inline float simulationStep(float frameSeconds)
{
    return std::min(frameSeconds, kMaxSimulationStep);
}
