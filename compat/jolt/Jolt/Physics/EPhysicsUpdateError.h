#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// Problems of one PhysicsSystem::Update (flags; the step still simulates everything).
enum class EPhysicsUpdateError : uint32 {
    None = 0,
    /// More contact manifolds than the layer can track.
    ManifoldCacheFull = 1 << 0,
    /// More overlapping body pairs than maxBodyPairs.
    BodyPairCacheFull = 1 << 1,
    /// More touching pairs than maxContactConstraints.
    ContactConstraintsFull = 1 << 2,
};

inline EPhysicsUpdateError operator|(EPhysicsUpdateError a, EPhysicsUpdateError b)
{
    return EPhysicsUpdateError(uint32(a) | uint32(b));
}
inline EPhysicsUpdateError& operator|=(EPhysicsUpdateError& a, EPhysicsUpdateError b) { return a = a | b; }
inline EPhysicsUpdateError operator&(EPhysicsUpdateError a, EPhysicsUpdateError b)
{
    return EPhysicsUpdateError(uint32(a) & uint32(b));
}

} // namespace JPH
