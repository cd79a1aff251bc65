#pragma once
// Base of constraints that the physics system solves each step.

#include <Jolt/Jolt.h>
#include <Jolt/Core/ShimLink.h>

namespace JPH {

class PhysicsSystem;

/// Settings common to constraints.
class ConstraintSettings : public RefTarget<ConstraintSettings> {
public:
    virtual ~ConstraintSettings() = default;

    /// Whether the constraint starts enabled.
    bool mEnabled = true;
    /// Free for the user.
    uint64 mUserData = 0;
};

/// A constraint. PhysicsSystem::AddConstraint keeps a reference until RemoveConstraint.
class Constraint : public RefTarget<Constraint>, public NonCopyable {
public:
    explicit Constraint(const ConstraintSettings& settings)
        : mEnabled(settings.mEnabled), mUserData(settings.mUserData) {}
    virtual ~Constraint() = default;

    /// A disabled constraint is skipped by the solver.
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool GetEnabled() const { return mEnabled; }
    uint64 GetUserData() const { return mUserData; }
    void SetUserData(uint64 userData) { mUserData = userData; }

private:
    friend struct Shim::Access;

    // Layer hooks, called by the physics system for every added, enabled constraint in each sub-step
    // (after the step listeners, before Bullet's step resp. after it). Derived constraints override them.
    virtual void ShimSolveVelocity([[maybe_unused]] PhysicsSystem& system, [[maybe_unused]] float deltaTime) {}
    virtual void ShimAfterStep([[maybe_unused]] PhysicsSystem& system, [[maybe_unused]] float deltaTime) {}

    bool mEnabled;
    uint64 mUserData;
};

} // namespace JPH
