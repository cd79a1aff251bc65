// The car in the game's physics world: the bounds rule, the vehicle addCar builds, and the accessors.

#include "Car.h"
#include "Jolt/CarTuning.h"
#include "Jolt/CarVehicle.h"
#include "Jolt/PhysicsWorld.h"
#include "SceneObject.h"
#include "Vulkan/Particles.h"

#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <vector>

namespace {

/// Storage standing in for the car's scene objects and emitters: addCar keeps only the wheel offset of the
/// Car it is given and never touches them.
struct UnusedVisuals {
    // Raw bytes sized and aligned for five SceneObjects, one for each object Car's constructor
    // takes. No SceneObject is ever constructed in them; Car only receives references into them.
    alignas(SceneObject) std::byte objects[5][sizeof(SceneObject)];
    // Storage of the same kind for the single engine emitter, which Car takes by reference.
    alignas(ParticleSystem) std::byte engine[sizeof(ParticleSystem)];
    // Left empty; Car is handed a reference to it as its wheel smoke list.
    std::vector<ParticleSystem> wheelSmoke;

    // Views slot i (0 to 4) as a SceneObject without constructing one.
    SceneObject& object(int i) { return *reinterpret_cast<SceneObject*>(objects[i]); }
    // Builds a fresh Car from the five slots and the engine slot on each call. The offset is what
    // addCar turns into the four wheel mounts, as the vehicle test below checks.
    Car car(glm::vec3 offset)
    {
        return Car(object(0), object(1), object(2), object(3), object(4), offset, wheelSmoke,
                   *reinterpret_cast<ParticleSystem*>(engine));
    }
};

// With four positions only indices 0 and 3 are read, so the bounds come out exactly min to max and
// the two zero points in between never widen them.
GeometryData boxPoints(glm::vec3 min, glm::vec3 max)
{
    // Every third position is what counts: put the two corners there.
    GeometryData mesh;
    mesh.positions = {min, glm::vec3(0.0f), glm::vec3(0.0f), max};
    return mesh;
}

} // namespace

// Trace: min starts at FLT_MAX and max at -FLT_MAX, and index 0 (0,0,0) sets both. Index 3
// (1,-1,2) then lowers y to -1 and raises x and z. Had the skipped (5,5,5) and (9,9,9) counted,
// max would have reached 9.
TEST(CarBounds, EveryThirdPositionWidensTheBox)
{
    PhysicsWorld world;
    GeometryData mesh;
    mesh.positions = {{0, 0, 0}, {5, 5, 5}, {9, 9, 9}, {1, -1, 2}};
    glm::vec3 min(FLT_MAX);
    glm::vec3 max(-FLT_MAX);
    world.getSimpleBounds(mesh, min, max);
    EXPECT_EQ(min, glm::vec3(0, -1, 0));
    EXPECT_EQ(max, glm::vec3(1, 0, 2));

    // An empty mesh leaves the accumulated box as it was, so each caller has to seed min and max
    // itself.
    GeometryData empty;
    world.getSimpleBounds(empty, min, max); // never resets
    EXPECT_EQ(min, glm::vec3(0, -1, 0));
    EXPECT_EQ(max, glm::vec3(1, 0, 2));
}

// addCar on a flat 200 m square floor. The vehicle settings must come from CarTuning and from the
// two models' bounds, and the resulting car must land and drive.
TEST(CarVehicle, AddCarBuildsTheGamesVehicleAndItDrives)
{
    PhysicsWorld world;
    GeometryData floor;
    floor.positions = {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}};
    // Two triangles covering the square at y 0.
    floor.indices = {0, 1, 2, 0, 2, 3};
    world.addStaticMesh(floor);

    UnusedVisuals visuals;
    GeometryData body = boxPoints({-0.25f, -0.15f, -0.5f}, {0.25f, 0.15f, 0.5f});
    GeometryData wheel = boxPoints({-0.04f, -0.1f, -0.1f}, {0.04f, 0.1f, 0.1f}); // radius from z: 0.1
    // The single offset (0.2, -0.12, 0.39) is mirrored in x and z into four mounts, and the car
    // starts 1 m above the floor.
    world.addCar(visuals.car(glm::vec3(0.2f, -0.12f, 0.39f)), body, wheel, glm::vec3(0.6f, 1.0f, 17.0f));
    ASSERT_NE(world.vehicleConstraint, nullptr);
    EXPECT_FALSE(world.carBodyId.IsInvalid());
    const CarTuning tuning;
    EXPECT_FLOAT_EQ(world.vehicleConstraint->GetMaxPitchRollAngle(), tuning.maxPitchRollAngle);

    // Expected mounts in wheel index order: the two at -z first, since forward is -Z, then the two
    // at +z. Within each pair, -x comes before +x.
    const glm::vec3 mounts[4] = {{-0.2f, -0.12f, -0.39f}, {0.2f, -0.12f, -0.39f}, {-0.2f, -0.12f, 0.39f},
                                 {0.2f, -0.12f, 0.39f}};
    for (int w = 0; w < 4; ++w) {
        const auto* settings =
            static_cast<const JPH::WheelSettingsWV*>(world.vehicleConstraint->GetWheel(JPH::uint(w))->GetSettings());
        const WheelTuning& tuned = tuning.wheels[w];
        EXPECT_EQ(settings->mPosition, JPH::Vec3(mounts[w].x, mounts[w].y, mounts[w].z)) << w;
        // Radius and width come from the wheel model: its z extent halved, its x extent.
        EXPECT_FLOAT_EQ(settings->mRadius, 0.1f);
        EXPECT_FLOAT_EQ(settings->mWidth, 0.08f);
        // The suspension spans from 0.1 up to 0.1 plus the wheel's tuned travel.
        EXPECT_FLOAT_EQ(settings->mSuspensionMinLength, 0.1f);
        EXPECT_FLOAT_EQ(settings->mSuspensionMaxLength, 0.1f + tuned.suspensionTravel);
        EXPECT_FLOAT_EQ(settings->mMaxSteerAngle, tuned.maxSteerAngle);
        EXPECT_EQ(settings->mWheelForward, JPH::Vec3(0, 0, -1));
        // Tyre curves are taken from the tuning: the same number of longitudinal points, and the
        // lateral curve read at its last slip gives its last friction.
        EXPECT_EQ(settings->mLongitudinalFriction.mPoints.size(), tuned.tyre.longitudinalFriction.size());
        EXPECT_FLOAT_EQ(settings->mLateralFriction.GetValue(tuned.tyre.lateralFriction.back().slip),
                        tuned.tyre.lateralFriction.back().friction);
    }
    // Only the front wheels steer.
    EXPECT_GT(tuning.wheels[FRONT_LEFT].maxSteerAngle, 0.0f);
    EXPECT_EQ(tuning.wheels[REAR_LEFT].maxSteerAngle, 0.0f);
    auto* controller = static_cast<JPH::WheeledVehicleController*>(world.vehicleConstraint->GetController());
    EXPECT_FLOAT_EQ(controller->GetEngine().mMaxTorque, tuning.engine.maxTorque);
    EXPECT_FLOAT_EQ(controller->GetTransmission().mShiftUpRPM, tuning.gearbox.shiftUpRPM);
    // A single differential, whose left wheel is index 2, the -x mount at +z.
    ASSERT_EQ(controller->GetDifferentials().size(), 1u);
    EXPECT_EQ(controller->GetDifferentials()[0].mLeftWheel, 2);
    EXPECT_EQ(world.vehicleConstraint->GetAntiRollBars().size(), 2u);

    // It lands on its wheels and drives towards -Z on full throttle.
    for (int i = 0; i < 120; ++i)
        world.physicsSystem.Update(1.0f / 60.0f, 1, world.tempAllocator, world.jobSystem);
    // Measured after the two seconds of settling. The steps go to physicsSystem directly, so input
    // reaches the controller only through SetDriverInput.
    const float startZ = world.getCarPosition().z;
    // Full forward, no steering, no brake, no hand brake.
    controller->SetDriverInput(1.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 120; ++i)
        world.physicsSystem.Update(1.0f / 60.0f, 1, world.tempAllocator, world.jobSystem);
    // Over 2 s it must gain more than 0.5 m towards -Z and still stand above 0.3 m, on its wheels.
    EXPECT_LT(world.getCarPosition().z, startZ - 0.5f);
    EXPECT_GT(world.getCarPosition().y, 0.3f);

    // The reset moves it back upright and at rest; health comes back to 100.
    world.carHealth = 20.0f;
    // setCarPosition alone leaves health at 20; only resetCarHealth restores it, and the game's R
    // reset calls both.
    world.setCarPosition(glm::vec3(0.6f, 1.0f, 17.0f));
    EXPECT_EQ(world.getCarPosition(), glm::vec3(0.6f, 1.0f, 17.0f));
    EXPECT_EQ(world.getCarRotation(), glm::quat(1, 0, 0, 0));
    EXPECT_FLOAT_EQ(world.getCarHealth(), 20.0f);
    world.resetCarHealth();
    EXPECT_FLOAT_EQ(world.getCarHealth(), 100.0f);
    // The reset also leaves the front left wheel unsteered.
    EXPECT_FLOAT_EQ(world.getCarSteeringAngle(FRONT_LEFT), 0.0f);
}

// Calls makeCarVehicleSettings with a raised engine torque and one replaced rear left lateral
// curve ending at slip 90 with friction 0.6. Only those two values may differ from a standard
// CarTuning.
TEST(CarTuning, OneWheelsTyreAndTheEngineChangeWithoutTouchingTheRest)
{
    CarTuning tuning;
    tuning.engine.maxTorque = 180.0f;
    tuning.wheels[REAR_LEFT].tyre.lateralFriction = {{0.0f, 1.0f}, {90.0f, 0.6f}};
    const std::array<glm::vec3, 4> mounts = {glm::vec3(-0.2f, -0.12f, -0.39f), glm::vec3(0.2f, -0.12f, -0.39f),
                                             glm::vec3(-0.2f, -0.12f, 0.39f), glm::vec3(0.2f, -0.12f, 0.39f)};
    // Radius 0.1 and width 0.08, the values addCar derives from the wheel model in the test above.
    const JPH::VehicleConstraintSettings settings = makeCarVehicleSettings(mounts, 0.1f, 0.08f, tuning);

    const auto* controller = static_cast<const JPH::WheeledVehicleControllerSettings*>(settings.mController.GetPtr());
    EXPECT_FLOAT_EQ(controller->mEngine.mMaxTorque, 180.0f);
    const CarTuning standard;
    for (uint32_t w = 0; w < 4; ++w) {
        const auto* wheel = static_cast<const JPH::WheelSettingsWV*>(settings.mWheels[w].GetPtr());
        // The check at slip 90 holds for the other wheels only if their standard lateral curves
        // read their last friction there.
        const float expected = w == REAR_LEFT ? 0.6f : standard.wheels[w].tyre.lateralFriction.back().friction;
        EXPECT_FLOAT_EQ(wheel->mLateralFriction.GetValue(90.0f), expected) << "wheel " << w;
        // Every longitudinal curve, rear left's included, still reads the standard last friction
        // at slip 1, so replacing one lateral curve changes nothing else.
        EXPECT_FLOAT_EQ(wheel->mLongitudinalFriction.GetValue(1.0f), standard.wheels[w].tyre.longitudinalFriction.back().friction)
            << "wheel " << w;
    }
}
