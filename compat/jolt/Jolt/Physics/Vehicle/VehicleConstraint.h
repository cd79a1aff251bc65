#pragma once
// A vehicle: a body on ray-cast wheels with suspension, driven by a controller.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Constraints/Constraint.h>
#include <Jolt/Physics/PhysicsStepListener.h>
#include <Jolt/Physics/Vehicle/VehicleAntiRollBar.h>
#include <Jolt/Physics/Vehicle/VehicleCollisionTester.h>
#include <Jolt/Physics/Vehicle/VehicleController.h>
#include <Jolt/Physics/Vehicle/Wheel.h>

namespace JPH {

class Body;

/// How the vehicle is built. Directions are in the vehicle body's space.
class VehicleConstraintSettings : public ConstraintSettings {
public:
    /// The vehicle's up direction.
    Vec3 mUp = Vec3(0, 1, 0);
    /// The vehicle's forward direction (kept for the caller; the wheels carry their own forward).
    Vec3 mForward = Vec3(0, 0, 1);
    /// Largest angle between the vehicle's up and the world's up, radians; pi switches the limit off.
    float mMaxPitchRollAngle = JPH_PI;
    /// The wheels; the controller decides which kind (WheelSettingsWV for a WheeledVehicleController).
    Array<Ref<WheelSettings>> mWheels;
    /// Anti-roll bars between pairs of wheels.
    VehicleAntiRollBars mAntiRollBars;
    /// The controller to build.
    Ref<VehicleControllerSettings> mController;
};

/// The running vehicle. Add it with PhysicsSystem::AddConstraint and register it with AddStepListener (without
/// the step listener the wheels never look for ground), then give it a collision tester.
class VehicleConstraint : public Constraint, public PhysicsStepListener {
public:
    using Wheels = Array<Wheel*>;

    /// Builds the vehicle on `vehicleBody` (which must outlive it). The settings may be released afterwards.
    VehicleConstraint(Body& vehicleBody, const VehicleConstraintSettings& settings);
    ~VehicleConstraint() override;

    /// Largest pitch/roll angle, radians (pi: no limit).
    void SetMaxPitchRollAngle(float maxPitchRollAngle);
    float GetMaxPitchRollAngle() const { return mMaxPitchRollAngle; }

    /// How the wheels find the ground (the vehicle keeps a reference).
    void SetVehicleCollisionTester(const VehicleCollisionTester* tester) { mVehicleCollisionTester = tester; }

    /// The controller (a WheeledVehicleController for WheeledVehicleControllerSettings).
    const VehicleController* GetController() const { return mController; }
    VehicleController* GetController() { return mController; }

    /// The wheels, in the order of the settings.
    const Wheels& GetWheels() const { return mWheels; }
    Wheels& GetWheels() { return mWheels; }
    /// Wheel `index` (a WheelWV for a WheeledVehicleController).
    Wheel* GetWheel(uint index) { return mWheels[index]; }
    const Wheel* GetWheel(uint index) const { return mWheels[index]; }

    /// The vehicle's body.
    Body* GetVehicleBody() const { return mBody; }
    /// Forward and up in the body's space, as given in the settings.
    Vec3 GetLocalForward() const { return mForward; }
    Vec3 GetLocalUp() const { return mUp; }
    /// The world's up: against gravity, as of the last step.
    Vec3 GetWorldUp() const { return mWorldUp; }

    /// The anti-roll bars.
    const VehicleAntiRollBars& GetAntiRollBars() const { return mAntiRollBars; }

    /// Step listener: steering, wheel rays, suspension lengths, tyre slip, engine, gearbox and brakes.
    void OnStep(const PhysicsStepListenerContext& context) override;

private:
    friend class WheeledVehicleController;

    void ShimSolveVelocity(PhysicsSystem& system, float deltaTime) override;

    /// Finds the ground of wheel `index` and fills its contact frame.
    void castWheel(PhysicsSystem& system, uint index);

    Body* mBody;
    Vec3 mForward;
    Vec3 mUp;
    Vec3 mWorldUp = Vec3(0, 1, 0);
    float mMaxPitchRollAngle = JPH_PI;
    float mCosMaxPitchRollAngle = -1.0f;
    Wheels mWheels;
    VehicleAntiRollBars mAntiRollBars;
    VehicleController* mController = nullptr;
    RefConst<VehicleCollisionTester> mVehicleCollisionTester;
    /// Length of the previous velocity solve, s, to rescale the warm-start impulses (0 before the first).
    float mPreviousSolveDeltaTime = 0.0f;
    /// Rotation axis of the pitch/roll limit, kept when the tilt axis degenerates.
    Vec3 mPitchRollRotationAxis = Vec3(1, 0, 0);
};

} // namespace JPH
