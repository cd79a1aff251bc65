/*
 * Loads the game's meshes once per test program and sets up a car on the track in a physics world,
 * with its visuals on a headless device.
 */
#include "GameTrack.h"

#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

GameScene& gameSceneMeshes()
{
    // A function-local static, so the meshes are read on the first call only and every later
    // caller shares the same scene.
    static GameScene scene = [] {
        GameScene loaded;
        for (size_t mesh = 0; mesh < MESH_COUNT; ++mesh)
            loaded.meshData.push_back(loadSceneMesh(SceneMesh(mesh)));
        return loaded;
    }();
    return scene;
}

CarOnTheGameTrack::CarOnTheGameTrack() : visuals(renderer, kCarWheelOffset)
{
    GameScene& scene = gameSceneMeshes();
    addStaticCollisionMeshes(world, scene);
    world.addCar(*visuals.car, scene.meshData[MESH_MUSTANG], scene.meshData[MESH_RIGHT_WHEEL], kCarStartPosition);
}

float CarOnTheGameTrack::maxSteerAngle() const
{
    const auto* wheel = static_cast<const JPH::WheelWV*>(world.vehicleConstraint->GetWheel(FRONT_LEFT));
    return wheel->GetSettings()->mMaxSteerAngle;
}
