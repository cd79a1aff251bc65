#pragma once
// A pool of worker threads for the physics step.
//
// What runs where: Bullet's discrete dynamics world steps on one thread, so PhysicsSystem::Update
// runs the whole step - broad phase, narrow phase, the game's filters, the contact listener, step
// listeners and the solver - on the thread that calls Update. The pool therefore records its limits
// and reports its concurrency, but starts no threads. Game code must still treat listener callbacks
// as if they came from worker threads (guard shared data), because the real library calls them there.

#include <Jolt/Core/Core.h>
#include <Jolt/Core/JobSystem.h>

namespace JPH {

/// Job system built from a thread pool.
class JobSystemThreadPool final : public JobSystem {
public:
    /// `maxJobs` and `maxBarriers` are the capacity limits (the game: 2048 and 8); `numThreads` is
    /// the number of workers, a negative value meaning hardware threads - 1.
    JobSystemThreadPool(uint maxJobs, uint maxBarriers, int numThreads = -1);
    ~JobSystemThreadPool() override = default;

    /// Workers + 1 (the calling thread).
    int GetMaxConcurrency() const override { return mNumThreads + 1; }

    /// Maximum number of jobs in flight.
    uint GetMaxJobs() const { return mMaxJobs; }
    /// Maximum number of barriers.
    uint GetMaxBarriers() const { return mMaxBarriers; }

private:
    uint mMaxJobs;
    uint mMaxBarriers;
    int mNumThreads;
};

} // namespace JPH
