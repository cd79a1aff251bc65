#pragma once

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Body/BodyID.h>

namespace JPH {

/// Told when bodies wake up and fall asleep (called during the step).
class BodyActivationListener {
public:
    virtual ~BodyActivationListener() = default;
    virtual void OnBodyActivated(const BodyID& bodyID, uint64 bodyUserData) = 0;
    virtual void OnBodyDeactivated(const BodyID& bodyID, uint64 bodyUserData) = 0;
};

} // namespace JPH
