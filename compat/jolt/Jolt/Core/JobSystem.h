#pragma once

#include <Jolt/Core/NonCopyable.h>

namespace JPH {

/// Interface of the job system that PhysicsSystem::Update runs its work on.
class JobSystem : public NonCopyable {
public:
    virtual ~JobSystem() = default;

    /// Number of threads that can work at the same time (workers plus the calling thread).
    virtual int GetMaxConcurrency() const = 0;
};

} // namespace JPH
