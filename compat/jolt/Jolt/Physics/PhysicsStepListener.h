#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

class PhysicsSystem;

/// What a step listener is told about the current (sub-)step.
class PhysicsStepListenerContext {
public:
    /// Length of this step, seconds.
    float mDeltaTime = 0.0f;
    /// True for the first step of an Update.
    bool mIsFirstStep = false;
    /// True for the last step of an Update.
    bool mIsLastStep = false;
    PhysicsSystem* mPhysicsSystem = nullptr;
};

/// Called at the start of every step, before the solver (on a worker thread in the real library).
class PhysicsStepListener {
public:
    virtual ~PhysicsStepListener() = default;
    virtual void OnStep(const PhysicsStepListenerContext& context) = 0;
};

} // namespace JPH
