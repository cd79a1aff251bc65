#pragma once
// A rigid body of the simulation.

#include <Jolt/Jolt.h>
#include <Jolt/Core/ShimLink.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Body/MotionType.h>
#include <Jolt/Physics/Collision/BroadPhase/BroadPhaseLayer.h>
#include <Jolt/Physics/Collision/ObjectLayer.h>
#include <Jolt/Physics/Collision/Shape/Shape.h>

#include <memory>

namespace JPH {

/// A rigid body. Created and destroyed only through BodyInterface; never copied. A pointer to a body
/// stays valid until BodyInterface::DestroyBody. The getters take no lock, so they may be called from
/// contact callbacks.
class Body : public NonCopyable {
public:
    ~Body();

    const BodyID& GetID() const { return mID; }
    ObjectLayer GetObjectLayer() const { return mObjectLayer; }
    /// The broad-phase layer the game's layer interface gave when the body was added.
    BroadPhaseLayer GetBroadPhaseLayer() const { return mBroadPhaseLayer; }
    EMotionType GetMotionType() const { return mMotionType; }
    bool IsStatic() const { return mMotionType == EMotionType::Static; }
    bool IsKinematic() const { return mMotionType == EMotionType::Kinematic; }
    bool IsDynamic() const { return mMotionType == EMotionType::Dynamic; }
    /// True while the body is awake and in the world (always false for static bodies).
    bool IsActive() const;
    /// True while the body is in the world.
    bool IsInBroadPhase() const;
    bool IsSensor() const { return mIsSensor; }
    bool GetAllowSleeping() const { return mAllowSleeping; }
    /// Friction coefficient (combined per pair as the geometric mean).
    float GetFriction() const { return mFriction; }
    /// Restitution (combined per pair as the maximum).
    float GetRestitution() const { return mRestitution; }
    uint64 GetUserData() const { return mUserData; }
    void SetUserData(uint64 userData) { mUserData = userData; }

    /// Position of the body's origin, metres.
    RVec3 GetPosition() const;
    /// Rotation of the body.
    Quat GetRotation() const;
    /// Centre of mass, world space, metres (the origin for every shape the layer accepts on moving bodies).
    RVec3 GetCenterOfMassPosition() const;
    /// Linear velocity of the centre of mass, m/s.
    Vec3 GetLinearVelocity() const;
    /// Angular velocity, rad/s, world space.
    Vec3 GetAngularVelocity() const;
    /// Velocity of the body's material point at world position `point`, m/s.
    Vec3 GetPointVelocity(RVec3Arg point) const;
    /// The body's shape.
    const Shape* GetShape() const { return mShape.GetPtr(); }

private:
    friend struct Shim::Access;
    Body();

    BodyID mID;
    ObjectLayer mObjectLayer = 0;
    BroadPhaseLayer mBroadPhaseLayer = cBroadPhaseLayerInvalid;
    EMotionType mMotionType = EMotionType::Static;
    bool mIsSensor = false;
    bool mAllowSleeping = true;
    bool mCollideKinematicVsNonDynamic = false;
    float mFriction = 0.2f;
    float mRestitution = 0.0f;
    uint64 mUserData = 0;
    RefConst<Shape> mShape;
    /// The Bullet side of the body.
    std::unique_ptr<Shim::BodyData> mShimData;
};

} // namespace JPH
