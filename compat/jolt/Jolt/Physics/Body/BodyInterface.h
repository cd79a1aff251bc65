#pragma once
// Creating, adding and changing bodies.

#include <Jolt/Jolt.h>
#include <Jolt/Core/ShimLink.h>
#include <Jolt/Physics/Body/BodyCreationSettings.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Body/MotionType.h>
#include <Jolt/Physics/Collision/ObjectLayer.h>
#include <Jolt/Physics/EActivation.h>

namespace JPH {

class Body;

/// Access to the bodies of a PhysicsSystem, by ID. The locking flavour (PhysicsSystem::GetBodyInterface)
/// takes the world's lock for each call and may be used from any thread outside the step; the no-lock
/// flavour never locks and is for callers that already hold it. Unknown or stale IDs: getters return
/// zero / identity / invalid values and setters do nothing.
class BodyInterface : public NonCopyable {
public:
    /// Creates a body (not yet in the world). Null when the body limit is reached or the shape cannot be made.
    Body* CreateBody(const BodyCreationSettings& settings);
    /// Destroys a body that is not in the world (removes it first if it is).
    void DestroyBody(const BodyID& bodyID);
    /// Adds a created body to the world.
    void AddBody(const BodyID& bodyID, EActivation activation);
    /// Takes a body out of the world (it keeps existing).
    void RemoveBody(const BodyID& bodyID);
    /// True while the body is in the world.
    bool IsAdded(const BodyID& bodyID) const;
    /// CreateBody + AddBody; the invalid ID when creation fails.
    BodyID CreateAndAddBody(const BodyCreationSettings& settings, EActivation activation);

    /// Wakes a non-static body.
    void ActivateBody(const BodyID& bodyID);
    /// Puts a body to sleep.
    void DeactivateBody(const BodyID& bodyID);
    /// True while the body is awake.
    bool IsActive(const BodyID& bodyID) const;

    /// Position of the body's origin, metres.
    RVec3 GetPosition(const BodyID& bodyID) const;
    Quat GetRotation(const BodyID& bodyID) const;
    void GetPositionAndRotation(const BodyID& bodyID, RVec3& outPosition, Quat& outRotation) const;
    /// Moves a body at once (a teleport); velocities are unchanged.
    void SetPositionAndRotation(const BodyID& bodyID, RVec3Arg position, QuatArg rotation, EActivation activation);
    RVec3 GetCenterOfMassPosition(const BodyID& bodyID) const;

    /// Linear velocity, m/s (clamped to the body's maximum; a non-zero value wakes the body).
    void SetLinearVelocity(const BodyID& bodyID, Vec3Arg velocity);
    Vec3 GetLinearVelocity(const BodyID& bodyID) const;
    /// Angular velocity, rad/s (clamped; a non-zero value wakes the body).
    void SetAngularVelocity(const BodyID& bodyID, Vec3Arg angularVelocity);
    Vec3 GetAngularVelocity(const BodyID& bodyID) const;
    void SetLinearAndAngularVelocity(const BodyID& bodyID, Vec3Arg velocity, Vec3Arg angularVelocity);

    EMotionType GetMotionType(const BodyID& bodyID) const;
    ObjectLayer GetObjectLayer(const BodyID& bodyID) const;
    float GetFriction(const BodyID& bodyID) const;
    void SetFriction(const BodyID& bodyID, float friction);
    float GetRestitution(const BodyID& bodyID) const;
    void SetRestitution(const BodyID& bodyID, float restitution);

private:
    friend struct Shim::Access;
    BodyInterface(Shim::World& world, bool locking) : mWorld(&world), mLocking(locking) {}

    Shim::World* mWorld;
    bool mLocking;
};

} // namespace JPH
