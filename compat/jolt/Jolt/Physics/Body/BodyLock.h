#pragma once
// Scoped access to one body.

#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/Body/BodyLockInterface.h>

namespace JPH {

/// Read access to a body for the lifetime of the object.
class BodyLockRead : public NonCopyable {
public:
    BodyLockRead(const BodyLockInterface& lockInterface, const BodyID& bodyID)
        : mBody(lockInterface.TryGetBody(bodyID)) {}

    /// True when the body exists.
    bool Succeeded() const { return mBody != nullptr; }
    /// True when the body exists and is in the world.
    bool SucceededAndIsInBroadPhase() const { return mBody != nullptr && mBody->IsInBroadPhase(); }
    /// The body (only when Succeeded).
    const Body& GetBody() const { return *mBody; }

private:
    const Body* mBody;
};

/// Write access to a body for the lifetime of the object.
class BodyLockWrite : public NonCopyable {
public:
    BodyLockWrite(const BodyLockInterface& lockInterface, const BodyID& bodyID)
        : mBody(lockInterface.TryGetBody(bodyID)) {}

    bool Succeeded() const { return mBody != nullptr; }
    bool SucceededAndIsInBroadPhase() const { return mBody != nullptr && mBody->IsInBroadPhase(); }
    Body& GetBody() const { return *mBody; }

private:
    Body* mBody;
};

} // namespace JPH
