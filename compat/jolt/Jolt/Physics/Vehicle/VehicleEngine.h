#pragma once
// The engine of a wheeled vehicle: a torque curve over engine speed and a rotating inertia.

#include <Jolt/Jolt.h>
#include <Jolt/Core/LinearCurve.h>

namespace JPH {

/// How the engine is built. Speeds in revolutions per minute, torques in N m.
class VehicleEngineSettings {
public:
    /// Fills the default torque curve (0, 0.8) (0.66, 1) (1, 0.8).
    VehicleEngineSettings();

    /// Torque at full throttle where the normalised curve is 1, N m.
    float mMaxTorque = 500.0f;
    /// Idle speed: the engine never turns slower, rpm.
    float mMinRPM = 1000.0f;
    /// The engine never turns faster, rpm.
    float mMaxRPM = 6000.0f;
    /// Fraction of mMaxTorque over rpm / mMaxRPM (x runs 0..1 over 0..mMaxRPM, not over the rpm range).
    LinearCurve mNormalizedTorque;
    /// Moment of inertia of the engine's rotating parts, kg m^2.
    float mInertia = 0.5f;
    /// Fraction of the engine speed lost per second, 1/s.
    float mAngularDamping = 0.2f;
};

/// The running engine. Owned by a WheeledVehicleController; read it through GetEngine().
class VehicleEngine : public VehicleEngineSettings {
public:
    /// Multiply an angular velocity in rad/s by this for rpm.
    static constexpr float cAngularVelocityToRPM = 60.0f / (2.0f * JPH_PI);

    /// Current engine speed, rpm (starts at mMinRPM).
    float GetCurrentRPM() const { return mCurrentRPM; }
    /// Sets the engine speed, clamped to [mMinRPM, mMaxRPM].
    void SetCurrentRPM(float rpm);
    /// Current engine speed, rad/s.
    float GetAngularVelocity() const { return mCurrentRPM / cAngularVelocityToRPM; }
    /// Torque the engine delivers at the current speed for `acceleration` 0..1 (throttle), N m.
    float GetTorque(float acceleration) const;
    /// Spins the engine up by `torque` N m for `deltaTime` s (speed clamped).
    void ApplyTorque(float torque, float deltaTime);
    /// Applies the engine's own friction for `deltaTime` s (speed clamped).
    void ApplyDamping(float deltaTime);
    /// True when the engine idles, so the vehicle may sleep.
    bool AllowSleep() const { return mCurrentRPM <= 1.01f * mMinRPM; }

private:
    float mCurrentRPM = mMinRPM;
};

} // namespace JPH
