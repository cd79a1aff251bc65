#pragma once
// The physics world.

#include <Jolt/Jolt.h>
#include <Jolt/Core/JobSystem.h>
#include <Jolt/Core/ShimLink.h>
#include <Jolt/Core/TempAllocator.h>
#include <Jolt/Physics/Body/BodyInterface.h>
#include <Jolt/Physics/Body/BodyLockInterface.h>
#include <Jolt/Physics/Collision/BroadPhase/BroadPhaseLayer.h>
#include <Jolt/Physics/Collision/ObjectLayer.h>
#include <Jolt/Physics/Constraints/Constraint.h>
#include <Jolt/Physics/EPhysicsUpdateError.h>
#include <Jolt/Physics/PhysicsSettings.h>
#include <Jolt/Physics/PhysicsStepListener.h>

#include <memory>

namespace JPH {

class BodyActivationListener;
class ContactListener;

/// The simulation: bodies, constraints, listeners and the step.
class PhysicsSystem : public NonCopyable {
public:
    /// An empty system; call Init before anything else. Gravity (0, -9.81, 0) m/s^2.
    PhysicsSystem();
    /// Destroys the remaining bodies and constraints; calls no listener.
    ~PhysicsSystem();

    /// Sets the limits and the game's layer mapping and filters, which must outlive the system.
    /// `numBodyMutexes` is ignored. Needs RegisterTypes. Limits: CreateBody fails beyond `maxBodies`;
    /// Update reports BodyPairCacheFull / ContactConstraintsFull beyond the other two.
    void Init(uint maxBodies, uint numBodyMutexes, uint maxBodyPairs, uint maxContactConstraints,
              const BroadPhaseLayerInterface& broadPhaseLayerInterface,
              const ObjectVsBroadPhaseLayerFilter& objectVsBroadPhaseLayerFilter,
              const ObjectLayerPairFilter& objectLayerPairFilter);

    /// The contact listener (may be null; not owned).
    void SetContactListener(ContactListener* listener);
    ContactListener* GetContactListener() const;
    /// The activation listener (may be null; not owned).
    void SetBodyActivationListener(BodyActivationListener* listener);
    BodyActivationListener* GetBodyActivationListener() const;

    void SetPhysicsSettings(const PhysicsSettings& settings);
    const PhysicsSettings& GetPhysicsSettings() const;

    /// Gravity, m/s^2.
    void SetGravity(Vec3Arg gravity);
    Vec3 GetGravity() const;

    /// Body access that takes the world's lock per call.
    BodyInterface& GetBodyInterface();
    /// Body access without locking.
    BodyInterface& GetBodyInterfaceNoLock();
    const BodyLockInterfaceLocking& GetBodyLockInterface() const;
    const BodyLockInterfaceNoLock& GetBodyLockInterfaceNoLock() const;

    /// Adds a constraint; the system keeps a reference until RemoveConstraint or destruction.
    void AddConstraint(Constraint* constraint);
    void RemoveConstraint(Constraint* constraint);
    /// Adds a listener called at the start of every step (not owned).
    void AddStepListener(PhysicsStepListener* listener);
    void RemoveStepListener(PhysicsStepListener* listener);

    /// Number of created bodies.
    uint GetNumBodies() const;
    uint GetMaxBodies() const;

    /// Advances the simulation by `deltaTime` seconds in at least `collisionSteps` equal steps (more
    /// for long frames, up to one per 1/60 s and at most 32), so large time steps stay stable.
    /// Runs entirely on the calling thread; scratch memory comes from `tempAllocator`. Does nothing
    /// for `deltaTime` <= 0.
    EPhysicsUpdateError Update(float deltaTime, int collisionSteps, TempAllocator* tempAllocator,
                               JobSystem* jobSystem);

private:
    friend struct Shim::Access;
    std::unique_ptr<Shim::World> mWorld;
};

} // namespace JPH
