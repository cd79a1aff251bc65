#pragma once
// The game's road, scenery and car in a real physics world without a window, as main builds them: for
// tests that drive the car round the track frame by frame.

#include "CarVisuals.h"
#include "HeadlessVulkan.h"
#include "Jolt/PhysicsWorld.h"
#include "Scene.h"

/// The game's models as CPU meshes, read once for the whole test program.
GameScene& gameSceneMeshes();

/// The static collision meshes of the game's scene and its car, dropped at the start, on a headless
/// device for the car's visual parts.
struct CarOnTheGameTrack {
    CarOnTheGameTrack();
    /// The front wheels' full lock (radians).
    float maxSteerAngle() const;

    HeadlessVulkan renderer;
    CarVisuals visuals;
    PhysicsWorld world;
};
