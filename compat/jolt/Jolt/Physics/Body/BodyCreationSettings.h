#pragma once
// Everything needed to create a body.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Body/MotionType.h>
#include <Jolt/Physics/Collision/ObjectLayer.h>
#include <Jolt/Physics/Collision/Shape/Shape.h>

namespace JPH {

/// Settings of a body to create. Mass and inertia always follow from the shape and its density.
class BodyCreationSettings {
public:
    BodyCreationSettings() = default;
    /// A body whose shape is created from `shape` when the body is created.
    BodyCreationSettings(const ShapeSettings* shape, RVec3Arg position, QuatArg rotation, EMotionType motionType,
                         ObjectLayer objectLayer)
        : mPosition(position), mRotation(rotation), mObjectLayer(objectLayer), mMotionType(motionType),
          mShapeSettings(shape) {}
    /// A body with an already created shape.
    BodyCreationSettings(const Shape* shape, RVec3Arg position, QuatArg rotation, EMotionType motionType,
                         ObjectLayer objectLayer)
        : mPosition(position), mRotation(rotation), mObjectLayer(objectLayer), mMotionType(motionType),
          mShape(shape) {}

    /// The shape settings (null when built from a shape).
    const ShapeSettings* GetShapeSettings() const { return mShapeSettings.GetPtr(); }
    void SetShapeSettings(const ShapeSettings* shape) { mShapeSettings = shape; mShape = nullptr; }
    /// The shape; creates it from the settings when needed (null if that fails).
    const Shape* GetShape() const;
    void SetShape(const Shape* shape) { mShape = shape; mShapeSettings = nullptr; }
    /// Creates the shape from the settings if needed and reports the outcome.
    Shape::ShapeResult ConvertShapeSettings();

    /// Position of the body's origin, metres.
    RVec3 mPosition = RVec3::sZero();
    /// Initial rotation.
    Quat mRotation = Quat::sIdentity();
    /// Initial linear velocity, m/s.
    Vec3 mLinearVelocity = Vec3::sZero();
    /// Initial angular velocity, rad/s.
    Vec3 mAngularVelocity = Vec3::sZero();
    /// Free for the user.
    uint64 mUserData = 0;
    /// The body's object layer.
    ObjectLayer mObjectLayer = 0;
    EMotionType mMotionType = EMotionType::Dynamic;
    /// Whether the motion type may change later (stored only).
    bool mAllowDynamicOrKinematic = false;
    /// Sensors report contacts but are not pushed and push nothing.
    bool mIsSensor = false;
    /// Lets a kinematic body touch static and kinematic bodies.
    bool mCollideKinematicVsNonDynamic = false;
    /// Whether the body may fall asleep when it comes to rest.
    bool mAllowSleeping = true;
    /// Friction coefficient, usually 0..1.
    float mFriction = 0.2f;
    /// Restitution, 0 (no bounce) .. 1 (full bounce).
    float mRestitution = 0.0f;
    /// Linear damping, 1/s: v is scaled by (1 - c dt) each step.
    float mLinearDamping = 0.05f;
    /// Angular damping, 1/s.
    float mAngularDamping = 0.05f;
    /// Speed limit, m/s.
    float mMaxLinearVelocity = 500.0f;
    /// Angular speed limit, rad/s (a quarter turn per 1/60 s step).
    float mMaxAngularVelocity = 0.25f * JPH_PI * 60.0f;
    /// Scale of gravity for this body.
    float mGravityFactor = 1.0f;
    /// Scale of the inertia computed from the shape.
    float mInertiaMultiplier = 1.0f;

private:
    RefConst<ShapeSettings> mShapeSettings;
    mutable RefConst<Shape> mShape;
};

} // namespace JPH
