#pragma once
// A wheeled vehicle: engine, gearbox, differentials, brakes and tyres with friction curves.

#include <Jolt/Jolt.h>
#include <Jolt/Core/LinearCurve.h>
#include <Jolt/Physics/Vehicle/VehicleController.h>
#include <Jolt/Physics/Vehicle/VehicleDifferential.h>
#include <Jolt/Physics/Vehicle/VehicleEngine.h>
#include <Jolt/Physics/Vehicle/VehicleTransmission.h>
#include <Jolt/Physics/Vehicle/Wheel.h>

namespace JPH {

/// A wheel of a wheeled vehicle: adds its inertia, brakes, steering and tyre friction.
class WheelSettingsWV : public WheelSettings {
public:
    /// Fills the default friction curves.
    WheelSettingsWV();

    /// Moment of inertia of the wheel about its axle, kg m^2.
    float mInertia = 0.9f;
    /// Fraction of the wheel's spin lost per second, 1/s.
    float mAngularDamping = 0.2f;
    /// Largest steer angle, radians (steering input 1 turns the wheel this far to the right).
    float mMaxSteerAngle = DegreesToRadians(70.0f);
    /// Friction coefficient over longitudinal slip ratio (0 = rolling, 1 = locked or twice the ground speed).
    /// Defaults: (0, 0) (0.06, 1.2) (0.2, 1.0).
    LinearCurve mLongitudinalFriction;
    /// Friction coefficient over slip angle in degrees. Defaults: (0, 0) (3, 1.2) (20, 1.0).
    LinearCurve mLateralFriction;
    /// Brake torque at brake input 1, N m.
    float mMaxBrakeTorque = 1500.0f;
    /// Hand-brake torque at hand-brake input 1, N m.
    float mMaxHandBrakeTorque = 4000.0f;
};

/// The state of a wheel of a wheeled vehicle.
class WheelWV : public Wheel {
public:
    explicit WheelWV(const WheelSettingsWV& settings);

    /// The settings the wheel was made from.
    const WheelSettingsWV* GetSettings() const { return static_cast<const WheelSettingsWV*>(mSettings.GetPtr()); }

    /// Longitudinal slip ratio of the last step: |wheel surface speed - ground speed| / |ground speed| (0 in the air).
    float mLongitudinalSlip = 0.0f;
    /// Slip angle of the last step, radians 0..pi/2: between the tyre's rolling direction and its motion over
    /// the ground (0 in the air).
    float mLateralSlip = 0.0f;
    /// Longitudinal friction coefficient with the ground of the last step.
    float mCombinedLongitudinalFriction = 0.0f;
    /// Lateral friction coefficient with the ground of the last step.
    float mCombinedLateralFriction = 0.0f;
    /// Impulse the locked brake may apply this step, N s (0 while the wheel turns).
    float mBrakeImpulse = 0.0f;
};

/// Builds a WheeledVehicleController.
class WheeledVehicleControllerSettings : public VehicleControllerSettings {
public:
    VehicleController* ConstructController(VehicleConstraint& constraint) const override;

    /// The engine.
    VehicleEngineSettings mEngine;
    /// The gearbox.
    VehicleTransmissionSettings mTransmission;
    /// The differentials, each driving one or two wheels.
    Array<VehicleDifferentialSettings> mDifferentials;
    /// Between differentials: ratio of their speeds at which all torque goes to the slowest; FLT_MAX for open.
    float mDifferentialLimitedSlipRatio = 1.4f;
};

/// Drives a vehicle through its engine, gearbox and differentials. Get it from VehicleConstraint::GetController.
class WheeledVehicleController : public VehicleController {
public:
    WheeledVehicleController(const WheeledVehicleControllerSettings& settings, VehicleConstraint& constraint);

    using Differentials = Array<VehicleDifferentialSettings>;

    /// Driver input: `forward` -1..1 (negative drives backwards), `right` -1..1 (steering, positive to the right),
    /// `brake` 0..1, `handBrake` 0..1.
    void SetDriverInput(float forward, float right, float brake, float handBrake)
    {
        mForwardInput = forward;
        mRightInput = right;
        mBrakeInput = brake;
        mHandBrakeInput = handBrake;
    }
    void SetForwardInput(float forward) { mForwardInput = forward; }
    float GetForwardInput() const { return mForwardInput; }
    void SetRightInput(float right) { mRightInput = right; }
    float GetRightInput() const { return mRightInput; }
    void SetBrakeInput(float brake) { mBrakeInput = brake; }
    float GetBrakeInput() const { return mBrakeInput; }
    void SetHandBrakeInput(float handBrake) { mHandBrakeInput = handBrake; }
    float GetHandBrakeInput() const { return mHandBrakeInput; }

    /// The engine.
    const VehicleEngine& GetEngine() const { return mEngine; }
    VehicleEngine& GetEngine() { return mEngine; }
    /// The gearbox.
    const VehicleTransmission& GetTransmission() const { return mTransmission; }
    VehicleTransmission& GetTransmission() { return mTransmission; }
    /// The differentials.
    const Differentials& GetDifferentials() const { return mDifferentials; }
    Differentials& GetDifferentials() { return mDifferentials; }
    /// Limited-slip ratio between differentials.
    float GetDifferentialLimitedSlipRatio() const { return mDifferentialLimitedSlipRatio; }
    void SetDifferentialLimitedSlipRatio(float ratio) { mDifferentialLimitedSlipRatio = ratio; }
    /// Average speed of the driven wheels as seen at the clutch (through gearbox and differential), rpm.
    float GetWheelSpeedAtClutch() const;

protected:
    Wheel* ConstructWheel(const WheelSettings& settings) const override;
    bool AllowSleep() const override;
    void PreCollide(float deltaTime, PhysicsSystem& physicsSystem) override;
    void PostCollide(float deltaTime, PhysicsSystem& physicsSystem) override;
    void SolveTyres(Shim::ChassisVelocity& chassis) override;

private:
    /// Spins the driven wheels and the engine through the clutch (implicit in time); true when no driven wheel
    /// with a share of the torque hangs in the air or slips.
    bool updateDrivetrain(float deltaTime, float engineTorque);

    float mForwardInput = 0.0f;
    float mRightInput = 0.0f;
    float mBrakeInput = 0.0f;
    float mHandBrakeInput = 0.0f;
    VehicleEngine mEngine;
    VehicleTransmission mTransmission;
    Differentials mDifferentials;
    float mDifferentialLimitedSlipRatio;
    /// Length of the previous step, s (0 before the first).
    float mPreviousDeltaTime = 0.0f;
    /// Scratch of the drivetrain update, kept to avoid allocating each step.
    Array<float> mDifferentialShares;
    Array<float> mDifferentialSpeeds;
};

} // namespace JPH
