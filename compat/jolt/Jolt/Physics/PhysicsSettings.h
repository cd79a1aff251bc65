#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// Default convex radius of convex shapes, metres: their corners are rounded by it.
constexpr float cDefaultConvexRadius = 0.05f;
/// Suggested maximum number of jobs of a physics job system.
constexpr int cMaxPhysicsJobs = 2048;
/// Suggested maximum number of barriers of a physics job system.
constexpr int cMaxPhysicsBarriers = 8;

/// Solver and sleeping settings of a PhysicsSystem.
struct PhysicsSettings {
    /// Velocity iterations of the contact solver per step.
    uint mNumVelocitySteps = 10;
    /// Position iterations per step.
    uint mNumPositionSteps = 2;
    /// Fraction of the penetration corrected per step.
    float mBaumgarte = 0.2f;
    /// Contacts closer than this are created ahead of touching, metres.
    float mSpeculativeContactDistance = 0.02f;
    /// Penetration allowed before it is corrected, metres.
    float mPenetrationSlop = 0.02f;
    /// Below this approach speed, m/s, collisions do not bounce.
    float mMinVelocityForRestitution = 1.0f;
    /// Seconds a body must stay slow before it sleeps.
    float mTimeBeforeSleep = 0.5f;
    /// Speed of the body's points, m/s, below which it counts as slow.
    float mPointVelocitySleepThreshold = 0.03f;
    /// Whether bodies may sleep at all.
    bool mAllowSleeping = true;
};

} // namespace JPH
