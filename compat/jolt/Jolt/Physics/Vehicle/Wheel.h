#pragma once
// One wheel of a vehicle: where it is mounted, its suspension and what it touches.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Constraints/SpringSettings.h>

namespace JPH {

class Body;
class VehicleConstraint;
class WheeledVehicleController;

/// How a wheel is mounted. Positions and directions are in the vehicle body's space.
class WheelSettings : public RefTarget<WheelSettings> {
public:
    virtual ~WheelSettings() = default;

    /// Attachment point of the suspension: the wheel centre with the suspension fully compressed to
    /// length 0, metres.
    Vec3 mPosition = Vec3::sZero();
    /// Where the suspension force acts when mEnableSuspensionForcePoint is set.
    Vec3 mSuspensionForcePoint = Vec3::sZero();
    /// Direction in which the suspension extends (unit vector); the wheel's ray points this way.
    Vec3 mSuspensionDirection = Vec3(0, -1, 0);
    /// Axis the wheel steers about (unit vector).
    Vec3 mSteeringAxis = Vec3(0, 1, 0);
    /// Up direction of the wheel when not steered (unit vector).
    Vec3 mWheelUp = Vec3(0, 1, 0);
    /// Rolling direction of the wheel when not steered (unit vector, perpendicular to mWheelUp).
    Vec3 mWheelForward = Vec3(0, 0, 1);
    /// Shortest suspension length: below it the suspension hits its bump stop, metres.
    float mSuspensionMinLength = 0.3f;
    /// Longest suspension length: the spring is at rest here (plus the preload), metres.
    float mSuspensionMaxLength = 0.5f;
    /// Extra spring length beyond mSuspensionMaxLength, so the spring pushes even when fully extended, metres.
    float mSuspensionPreloadLength = 0.0f;
    /// The suspension spring (frequency in Hz and damping ratio by default).
    SpringSettings mSuspensionSpring{ESpringMode::FrequencyAndDamping, 1.5f, 0.5f};
    /// Wheel radius, metres.
    float mRadius = 0.3f;
    /// Wheel width, metres.
    float mWidth = 0.1f;
    /// Apply the suspension force at mSuspensionForcePoint instead of the contact point.
    bool mEnableSuspensionForcePoint = false;
};

/// The state of one wheel. Created by the vehicle's controller; owned by the VehicleConstraint.
class Wheel : public NonCopyable {
public:
    explicit Wheel(const WheelSettings& settings);
    virtual ~Wheel() = default;

    /// The settings the wheel was made from.
    const WheelSettings* GetSettings() const { return mSettings.GetPtr(); }

    /// Spin speed about the axle, rad/s; positive rolls the wheel forward.
    float GetAngularVelocity() const { return mAngularVelocity; }
    void SetAngularVelocity(float angularVelocity) { mAngularVelocity = angularVelocity; }
    /// Rotation about the axle, radians, within (-2 pi, 2 pi).
    float GetRotationAngle() const { return mAngle; }
    void SetRotationAngle(float angle) { mAngle = angle; }
    /// Steer angle about the steering axis, radians; positive steers left.
    float GetSteerAngle() const { return mSteerAngle; }
    void SetSteerAngle(float angle) { mSteerAngle = angle; }

    /// True when the wheel's ray found ground in the last step.
    bool HasContact() const { return !mContactBodyID.IsInvalid(); }
    /// The body the wheel stands on; invalid without contact.
    BodyID GetContactBodyID() const { return mContactBodyID; }
    /// World position of the contact point (meaningful only with contact).
    RVec3 GetContactPosition() const { return mContactPosition; }
    /// Velocity of the ground at the contact point, m/s.
    Vec3 GetContactPointVelocity() const { return mContactPointVelocity; }
    /// Ground normal at the contact point (world space).
    Vec3 GetContactNormal() const { return mContactNormal; }
    /// Rolling direction of the tyre on the ground (world space).
    Vec3 GetContactLongitudinal() const { return mContactLongitudinal; }
    /// Sideways direction of the tyre on the ground, to the wheel's right (world space).
    Vec3 GetContactLateral() const { return mContactLateral; }
    /// Current suspension length, metres (mSuspensionMaxLength without contact).
    float GetSuspensionLength() const { return mSuspensionLength; }
    /// True when the suspension is shorter than its minimum and the bump stop acts.
    bool HasHitHardPoint() const { return mHitHardPoint; }
    /// Impulse the suspension (spring and bump stop) applied in the last step, N s.
    float GetSuspensionLambda() const { return mSuspensionLambda + mBumpStopLambda; }
    /// Impulse the tyre applied along GetContactLongitudinal in the last step, N s.
    float GetLongitudinalLambda() const { return mLongitudinalLambda; }
    /// Impulse the tyre applied along GetContactLateral in the last step, N s.
    float GetLateralLambda() const { return mLateralLambda; }

protected:
    friend class VehicleConstraint;
    friend class WheeledVehicleController;

    RefConst<WheelSettings> mSettings;
    BodyID mContactBodyID;
    /// The ground body, valid while mContactBodyID is.
    const Body* mContactBody = nullptr;
    RVec3 mContactPosition = RVec3::sZero();
    Vec3 mContactPointVelocity = Vec3::sZero();
    Vec3 mContactNormal = Vec3::sZero();
    Vec3 mContactLongitudinal = Vec3::sZero();
    Vec3 mContactLateral = Vec3::sZero();
    float mSuspensionLength = 0.0f;
    bool mHitHardPoint = false;
    float mAngularVelocity = 0.0f;
    float mAngle = 0.0f;
    float mSteerAngle = 0.0f;
    /// Velocity bias the anti-roll bars add to the spring row this step.
    float mAntiRollBarImpulse = 0.0f;
    float mSuspensionLambda = 0.0f;
    float mBumpStopLambda = 0.0f;
    float mLongitudinalLambda = 0.0f;
    float mLateralLambda = 0.0f;
};

} // namespace JPH
