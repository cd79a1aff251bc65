// PhysicsSystem: the public face of the layer's world.

#include "World.h"

#include <Jolt/Core/IssueReporting.h>

#include <algorithm>
#include <mutex>

namespace JPH {

// Adapts the physics-system interface onto an internal World that owns the Bullet simulation.
// Every call forwards to that World, which the constructor creates and the destructor releases.
// Init has to run before bodies are created and before Update does any work. Listener, settings
// and gravity setters write straight into World state that the next sub-step reads. Update holds
// the World's mutex for the whole frame, so calls made from other threads through the locking
// interfaces cannot interleave with a step.
PhysicsSystem::PhysicsSystem() : mWorld(std::make_unique<Shim::World>(*this)) {}

PhysicsSystem::~PhysicsSystem() = default;

// Sizes the World's body table and pair limits and records references to the three layer filters.
// The layer objects are not copied, so the caller must keep them alive for the system's lifetime.
// A second Init is ignored by World::init.
void PhysicsSystem::Init(uint maxBodies, [[maybe_unused]] uint numBodyMutexes, uint maxBodyPairs,
                         uint maxContactConstraints, const BroadPhaseLayerInterface& broadPhaseLayerInterface,
                         const ObjectVsBroadPhaseLayerFilter& objectVsBroadPhaseLayerFilter,
                         const ObjectLayerPairFilter& objectLayerPairFilter)
{
    mWorld->init(maxBodies, maxBodyPairs, maxContactConstraints, broadPhaseLayerInterface,
                 objectVsBroadPhaseLayerFilter, objectLayerPairFilter);
}

void PhysicsSystem::SetContactListener(ContactListener* listener) { mWorld->contactListener = listener; }
ContactListener* PhysicsSystem::GetContactListener() const { return mWorld->contactListener; }
void PhysicsSystem::SetBodyActivationListener(BodyActivationListener* listener) { mWorld->activationListener = listener; }
BodyActivationListener* PhysicsSystem::GetBodyActivationListener() const { return mWorld->activationListener; }

void PhysicsSystem::SetPhysicsSettings(const PhysicsSettings& settings) { mWorld->setSettings(settings); }
const PhysicsSettings& PhysicsSystem::GetPhysicsSettings() const { return mWorld->settings; }

void PhysicsSystem::SetGravity(Vec3Arg gravity) { mWorld->setGravity(gravity); }
Vec3 PhysicsSystem::GetGravity() const { return mWorld->gravity; }

BodyInterface& PhysicsSystem::GetBodyInterface() { return *mWorld->bodyInterface; }
BodyInterface& PhysicsSystem::GetBodyInterfaceNoLock() { return *mWorld->bodyInterfaceNoLock; }
const BodyLockInterfaceLocking& PhysicsSystem::GetBodyLockInterface() const { return *mWorld->lockInterface; }
const BodyLockInterfaceNoLock& PhysicsSystem::GetBodyLockInterfaceNoLock() const { return *mWorld->lockInterfaceNoLock; }

// Null is ignored. There is no duplicate check, so adding a constraint twice makes it solve twice
// per sub-step.
void PhysicsSystem::AddConstraint(Constraint* constraint)
{
    if (constraint != nullptr)
        mWorld->constraints.emplace_back(constraint);
}

// Removes every entry that holds this pointer, so duplicates added earlier go in one call. A
// pointer not in the list is a no-op.
void PhysicsSystem::RemoveConstraint(Constraint* constraint)
{
    auto& list = mWorld->constraints;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<Constraint>& c) { return c.GetPtr() == constraint; }),
               list.end());
}

// Listeners are called in the order they were added, once per sub-step. Null is skipped, and
// duplicates are kept.
void PhysicsSystem::AddStepListener(PhysicsStepListener* listener)
{
    if (listener != nullptr)
        mWorld->stepListeners.push_back(listener);
}

// Erases all copies of the pointer; an unknown pointer changes nothing.
void PhysicsSystem::RemoveStepListener(PhysicsStepListener* listener)
{
    auto& list = mWorld->stepListeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

uint PhysicsSystem::GetNumBodies() const { return mWorld->numBodies(); }
uint PhysicsSystem::GetMaxBodies() const { return mWorld->maxBodies(); }

// The job system is not used. The temp allocator is only kept for the duration of this call, as
// scratch for the contact pass of each sub-step.
EPhysicsUpdateError PhysicsSystem::Update(float deltaTime, int collisionSteps, TempAllocator* tempAllocator,
                                          [[maybe_unused]] JobSystem* jobSystem)
{
    // Everything runs on this thread (see JobSystemThreadPool.h).
    std::lock_guard<std::mutex> lock(mWorld->mutex);
    return mWorld->update(deltaTime, collisionSteps, tempAllocator);
}

} // namespace JPH
