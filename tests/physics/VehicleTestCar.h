#pragma once
// The game's car on the layer's test world: the same box as the game's, on the vehicle the game builds
// (makeCarVehicleSettings), so the vehicle tests drive what the player drives.

#include "Jolt/CarVehicle.h"
#include "LayerTestWorld.h"

#include <Jolt/Physics/Vehicle/VehicleCollisionTester.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include <array>

namespace vehicletest {

/// Wheel radius and width of the game's wheel model.
constexpr float cWheelRadius = 0.1f;
constexpr float cWheelWidth = 0.08f;
/// The rear-right wheel's mount point; the others mirror it.
const JPH::Vec3 cWheelOffset(0.2f, -0.12f, 0.39f);
/// Half extents of the game's car box.
const JPH::Vec3 cCarHalfExtent(0.25f, 0.15f, 0.5f);

/// What a test may change about the car.
struct CarOptions {
    JPH::Vec3 position {0.0f, 0.4f, 0.0f};
    JPH::ObjectLayer testerLayer = layertest::MOVER;
    bool addStepListener = true;
    CarTuning tuning {};
    /// Spin damping of the front wheels, 1/s.
    float frontWheelAngularDamping = 0.2f;
};

/// The car in a test world.
class Car {
public:
    Car(layertest::World& world, const CarOptions& options = {}) : mWorld(world)
    {
        JPH::BoxShapeSettings box(cCarHalfExtent, 0.05f);
        box.SetEmbedded();
        JPH::BodyCreationSettings bodySettings(&box, options.position, JPH::Quat::sIdentity(),
                                               JPH::EMotionType::Dynamic, layertest::MOVER);
        bodySettings.mAllowDynamicOrKinematic = true;
        bodySettings.mCollideKinematicVsNonDynamic = true;
        bodySettings.mAllowSleeping = false;
        bodySettings.mFriction = 0.8f;
        bodySettings.mRestitution = 0.5f;
        id = world.bodies().CreateAndAddBody(bodySettings, JPH::EActivation::Activate);

        const JPH::Vec3 o = cWheelOffset;
        const std::array<glm::vec3, 4> mounts = {glm::vec3(-o.GetX(), o.GetY(), -o.GetZ()),
                                                 glm::vec3(o.GetX(), o.GetY(), -o.GetZ()),
                                                 glm::vec3(-o.GetX(), o.GetY(), o.GetZ()),
                                                 glm::vec3(o.GetX(), o.GetY(), o.GetZ())};
        JPH::VehicleConstraintSettings settings = makeCarVehicleSettings(mounts, cWheelRadius, cWheelWidth, options.tuning);
        for (int w = 0; w < 2; ++w)
            static_cast<JPH::WheelSettingsWV*>(settings.mWheels[w].GetPtr())->mAngularDamping = options.frontWheelAngularDamping;

        JPH::BodyLockWrite lock(world.system.GetBodyLockInterface(), id);
        constraint = new JPH::VehicleConstraint(lock.GetBody(), settings);
        world.system.AddConstraint(constraint);
        if (options.addStepListener)
            world.system.AddStepListener(constraint);
        constraint->SetVehicleCollisionTester(
            new JPH::VehicleCollisionTesterRay(options.testerLayer, JPH::Vec3(0, 1, 0), JPH::DegreesToRadians(80.0f)));
        this->controller = static_cast<JPH::WheeledVehicleController*>(constraint->GetController());
    }

    ~Car()
    {
        mWorld.system.RemoveStepListener(constraint);
        mWorld.system.RemoveConstraint(constraint);
    }

    JPH::WheelWV& wheel(int w) { return *static_cast<JPH::WheelWV*>(constraint->GetWheel(JPH::uint(w))); }
    int wheelsTouching()
    {
        int count = 0;
        for (int w = 0; w < 4; ++w)
            count += wheel(w).HasContact() ? 1 : 0;
        return count;
    }
    JPH::Vec3 position() { return mWorld.bodies().GetPosition(id); }
    JPH::Quat rotation() { return mWorld.bodies().GetRotation(id); }
    JPH::Vec3 velocity() { return mWorld.bodies().GetLinearVelocity(id); }
    /// The car's nose direction in world space (its body -Z).
    JPH::Vec3 nose() { return rotation() * JPH::Vec3(0, 0, -1); }
    /// Speed along the nose, m/s.
    float forwardSpeed() { return velocity().Dot(nose()); }
    /// Rotation about the body's long axis (roll) or any tilt of its up axis from the world's, radians.
    float tilt() { return JPH::ACos((rotation() * JPH::Vec3(0, 1, 0)).GetY()); }
    /// Sets the body moving along its nose at `speed` m/s with every wheel rolling at that speed.
    void launchAt(float speed)
    {
        mWorld.bodies().SetLinearVelocity(id, nose() * speed);
        for (int w = 0; w < 4; ++w)
            wheel(w).SetAngularVelocity(speed / cWheelRadius);
    }

    JPH::BodyID id;
    JPH::VehicleConstraint* constraint = nullptr;
    JPH::WheeledVehicleController* controller = nullptr;

private:
    layertest::World& mWorld;
};

} // namespace vehicletest
