#pragma once
// The game's car on the layer's test world: the same box, wheels, engine, gearbox, differential and anti-roll
// bars as the game builds, so the vehicle tests drive what the player drives.

#include "LayerTestWorld.h"

#include <Jolt/Physics/Vehicle/VehicleCollisionTester.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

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
    float maxPitchRollAngle = JPH::DegreesToRadians(30.0f);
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

        JPH::VehicleConstraintSettings settings;
        settings.mMaxPitchRollAngle = options.maxPitchRollAngle;
        const JPH::Vec3 o = cWheelOffset;
        const JPH::Vec3 mounts[4] = {JPH::Vec3(-o.GetX(), o.GetY(), -o.GetZ()), JPH::Vec3(o.GetX(), o.GetY(), -o.GetZ()),
                                     JPH::Vec3(-o.GetX(), o.GetY(), o.GetZ()), o};
        for (int w = 0; w < 4; ++w) {
            auto* wheel = new JPH::WheelSettingsWV();
            wheel->mPosition = mounts[w];
            wheel->mSteeringAxis = JPH::Vec3(0, 1, 0);
            wheel->mWheelUp = JPH::Vec3(0, 1, 0);
            wheel->mWheelForward = JPH::Vec3(0, 0, -1);
            wheel->mSuspensionMinLength = cWheelRadius;
            wheel->mSuspensionMaxLength = cWheelRadius + 0.05f;
            wheel->mSuspensionSpring.mFrequency = 4.0f;
            wheel->mSuspensionSpring.mDamping = 0.5f;
            wheel->mRadius = cWheelRadius;
            wheel->mWidth = cWheelWidth;
            wheel->mMaxSteerAngle = w < 2 ? 0.785398185f : 0.0f;
            if (w < 2)
                wheel->mAngularDamping = options.frontWheelAngularDamping;
            wheel->mLongitudinalFriction.Clear();
            for (auto [x, y] : {std::pair{0.0f, 2.0f}, {0.3f, 1.8f}, {0.6f, 1.5f}, {1.0f, 1.2f}})
                wheel->mLongitudinalFriction.AddPoint(x, y);
            wheel->mLateralFriction.Clear();
            for (auto [x, y] : {std::pair{0.0f, 2.0f}, {30.0f, 1.8f}, {60.0f, 1.5f}, {90.0f, 1.2f}})
                wheel->mLateralFriction.AddPoint(x, y);
            settings.mWheels.push_back(wheel);
        }

        auto* controller = new JPH::WheeledVehicleControllerSettings();
        controller->mEngine.mMaxTorque = 150.0f;
        controller->mEngine.mMinRPM = 800.0f;
        controller->mEngine.mMaxRPM = 5000.0f;
        controller->mEngine.mInertia = 0.5f;
        controller->mTransmission.mMode = JPH::ETransmissionMode::Auto;
        controller->mTransmission.mGearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
        controller->mTransmission.mReverseGearRatios = {-2.9f};
        controller->mTransmission.mSwitchTime = 0.3f;
        controller->mTransmission.mClutchReleaseTime = 0.3f;
        controller->mTransmission.mSwitchLatency = 0.5f;
        controller->mTransmission.mShiftUpRPM = 4500.0f;
        controller->mTransmission.mShiftDownRPM = 1500.0f;
        controller->mTransmission.mClutchStrength = 10.0f;
        JPH::VehicleDifferentialSettings rear;
        rear.mLeftWheel = 2;
        rear.mRightWheel = 3;
        rear.mDifferentialRatio = 3.42f;
        rear.mLeftRightSplit = 0.5f;
        rear.mLimitedSlipRatio = 1.4f;
        rear.mEngineTorqueRatio = 1.0f;
        controller->mDifferentials.push_back(rear);
        controller->mDifferentialLimitedSlipRatio = 1.4f;
        settings.mController = controller;

        settings.mAntiRollBars.push_back({0, 1, 2000.0f});
        settings.mAntiRollBars.push_back({2, 3, 1500.0f});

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
