#pragma once

#include <Jolt/Jolt.h>
#include <Jolt/Core/ShimLink.h>
#include <Jolt/Physics/Body/BodyID.h>

namespace JPH {

class Body;

/// Looks bodies up by ID.
class BodyLockInterface : public NonCopyable {
public:
    virtual ~BodyLockInterface() = default;

    /// The body with this ID, or nullptr for an invalid or stale ID. Takes no lock.
    Body* TryGetBody(const BodyID& bodyID) const;

protected:
    explicit BodyLockInterface(Shim::World& world) : mWorld(&world) {}

private:
    Shim::World* mWorld;
};

/// The flavour for callers outside the step. Bodies are changed only by BodyInterface calls and by the
/// step, both on the caller's thread, so a lock taken through it guards against nothing more and is free.
class BodyLockInterfaceLocking final : public BodyLockInterface {
private:
    friend struct Shim::Access;
    explicit BodyLockInterfaceLocking(Shim::World& world) : BodyLockInterface(world) {}
};

/// The flavour for callers that already hold the world's lock.
class BodyLockInterfaceNoLock final : public BodyLockInterface {
private:
    friend struct Shim::Access;
    explicit BodyLockInterfaceNoLock(Shim::World& world) : BodyLockInterface(world) {}
};

} // namespace JPH
