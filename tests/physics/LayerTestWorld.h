/*
 * Builds a complete physics system for tests from small counting layer tables and recording
 * listeners, so a test can create bodies, step time and then read back what the filters and
 * listeners saw. World owns the filters, the contact listener, the temporary allocator and the job
 * pool as members and hands them to its PhysicsSystem. Members are built in declaration order, so
 * the registration member runs before anything else, and the system is destroyed before the
 * filters it refers to. Counters are public fields that tests read directly after simulate or
 * Update returns.
 */
#pragma once
// A small physics world for the layer's tests: two layers, counting filters and listeners, a flat floor
// and helpers to add boxes and step time.

#include <Jolt/Jolt.h>
#include <Jolt/Core/Factory.h>
#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Core/JobSystemThreadPool.h>
#include <Jolt/Core/Memory.h>
#include <Jolt/Core/TempAllocator.h>
#include <Jolt/Physics/Body/BodyActivationListener.h>
#include <Jolt/Physics/Body/BodyCreationSettings.h>
#include <Jolt/Physics/Body/BodyInterface.h>
#include <Jolt/Physics/Body/BodyLock.h>
#include <Jolt/Physics/Collision/ContactListener.h>
#include <Jolt/Physics/Collision/Shape/BoxShape.h>
#include <Jolt/Physics/Collision/Shape/MeshShape.h>
#include <Jolt/Physics/PhysicsSystem.h>
#include <Jolt/RegisterTypes.h>

#include <atomic>
#include <memory>
#include <vector>

namespace layertest {

// Static bodies go to STILL and everything else to MOVER; addBox picks the layer from the motion
// type.
constexpr JPH::ObjectLayer STILL = 0;
constexpr JPH::ObjectLayer MOVER = 1;

/// Object layer -> broad-phase layer 0/1, counting the look-ups.
class Layers final : public JPH::BroadPhaseLayerInterface {
public:
    JPH::uint GetNumBroadPhaseLayers() const override { return 2; }
    JPH::BroadPhaseLayer GetBroadPhaseLayer(JPH::ObjectLayer layer) const override
    {
        // Counted so a test can check how often the system asks for a body's layer; mutable
        // because the method is const.
        ++lookups;
        // STILL maps to broad-phase layer 0, and any other layer, including unknown ones, maps to
        // 1.
        return JPH::BroadPhaseLayer(JPH::BroadPhaseLayer::Type(layer == STILL ? 0 : 1));
    }
#if defined(JPH_EXTERNAL_PROFILE) || defined(JPH_PROFILE_ENABLED)
    const char* GetBroadPhaseLayerName(JPH::BroadPhaseLayer) const override { return ""; }
#endif
    mutable std::atomic<int> lookups = 0;
};

/// Still layers touch only movers; movers touch everything unless refused.
class PairFilter final : public JPH::ObjectLayerPairFilter {
public:
    bool ShouldCollide(JPH::ObjectLayer a, JPH::ObjectLayer b) const override
    {
        ++calls;
        // Checked first, so a mover-mover pair is refused even though the rule below would accept
        // it.
        if (refuseMoverPairs && a == MOVER && b == MOVER)
            return false;
        // A pair collides only if at least one side is a mover, so two STILL bodies never do.
        return a == MOVER || b == MOVER;
    }
    bool refuseMoverPairs = false;
    mutable std::atomic<int> calls = 0;
};

class BroadPhaseFilter final : public JPH::ObjectVsBroadPhaseLayerFilter {
public:
    bool ShouldCollide(JPH::ObjectLayer layer, JPH::BroadPhaseLayer bp) const override
    {
        // Mover objects are tested against both broad-phase layers, STILL objects only against
        // layer 1, where the movers live.
        return layer == MOVER || bp == JPH::BroadPhaseLayer(1);
    }
};

/// Records every contact event.
class Contacts final : public JPH::ContactListener {
public:
    JPH::ValidateResult OnContactValidate(const JPH::Body&, const JPH::Body&, JPH::RVec3Arg,
                                          const JPH::CollideShapeResult&) override
    {
        ++validated;
        return verdict;
    }
    void OnContactAdded(const JPH::Body& body1, const JPH::Body& body2, const JPH::ContactManifold& manifold,
                        JPH::ContactSettings& settings) override
    {
        added.push_back({body1.GetID(), body2.GetID()});
        // These hold the values of the most recent add only; each later add overwrites them.
        lastNormal = manifold.mWorldSpaceNormal;
        lastFriction = settings.mCombinedFriction;
        lastRestitution = settings.mCombinedRestitution;
        // Snapshots how many validations happened before this add, so a test can check the order
        // of the two callbacks.
        validatedBeforeAdd = validated;
    }
    void OnContactPersisted(const JPH::Body&, const JPH::Body&, const JPH::ContactManifold&,
                            JPH::ContactSettings&) override
    {
        ++persisted;
    }
    void OnContactRemoved(const JPH::SubShapeIDPair&) override { ++removed; }

    // Sum of all four kinds of event; zero means the listener was never called.
    int total() const { return int(added.size()) + persisted + removed + validated; }

    struct Pair {
        JPH::BodyID body1;
        JPH::BodyID body2;
    };
    // Accepts by default so contacts form unless a test sets a rejecting verdict before stepping.
    JPH::ValidateResult verdict = JPH::ValidateResult::AcceptAllContactsForThisBodyPair;
    std::vector<Pair> added;
    int persisted = 0;
    int removed = 0;
    int validated = 0;
    int validatedBeforeAdd = 0;
    JPH::Vec3 lastNormal;
    float lastFriction = 0;
    float lastRestitution = 0;
};

class Activations final : public JPH::BodyActivationListener {
public:
    void OnBodyActivated(const JPH::BodyID&, JPH::uint64) override { ++activated; }
    void OnBodyDeactivated(const JPH::BodyID&, JPH::uint64) override { ++deactivated; }
    int activated = 0;
    int deactivated = 0;
};

/// Counts steps and their lengths.
class Steps final : public JPH::PhysicsStepListener {
public:
    void OnStep(const JPH::PhysicsStepListenerContext& context) override
    {
        ++count;
        total += context.mDeltaTime;
        firsts += context.mIsFirstStep ? 1 : 0;
        lasts += context.mIsLastStep ? 1 : 0;
    }
    int count = 0;
    double total = 0;
    int firsts = 0;
    int lasts = 0;
};

/// Process-wide registration, done once for the test program.
inline void registerOnce()
{
    // A function-local static is initialised once, so repeated calls, one per World, register the
    // allocator, factory and types only the first time.
    static const bool done = [] {
        JPH::RegisterDefaultAllocator();
        JPH::Factory::sInstance = new JPH::Factory();
        JPH::RegisterTypes();
        return true;
    }();
    (void)done;
}

/// A world with the filters above and the contact listener installed.
class World {
public:
    explicit World(JPH::uint maxBodies = 64)
    {
        // Zero body mutexes lets the system choose a count. 1024 is both the body-pair and the
        // contact-constraint capacity.
        system.Init(maxBodies, 0, 1024, 1024, layers, broadPhaseFilter, pairFilter);
        system.SetContactListener(&contacts);
    }

    JPH::BodyInterface& bodies() { return system.GetBodyInterface(); }

    /// A static quad of the given size at height y, front face up (or down when `flipped`).
    JPH::BodyID addFloor(float halfSize = 100.0f, float y = 0.0f, bool flipped = false)
    {
        // The winding a, b, c gives a normal of (b - a) x (c - a) = (0, 4 * halfSize^2, 0), which
        // points up; the flipped order reverses it.
        const JPH::Vec3 a(-halfSize, y, -halfSize), b(-halfSize, y, halfSize), c(halfSize, y, halfSize),
            d(halfSize, y, -halfSize);
        JPH::TriangleList triangles;
        if (!flipped) {
            triangles.emplace_back(a, b, c);
            triangles.emplace_back(a, c, d);
        } else {
            triangles.emplace_back(a, c, b);
            triangles.emplace_back(a, d, c);
        }
        // The height is baked into the vertices, so the body itself sits at the origin.
        return addMesh(triangles, JPH::Vec3::sZero(), JPH::Quat::sIdentity());
    }

    JPH::BodyID addMesh(const JPH::TriangleList& triangles, JPH::Vec3 position, JPH::Quat rotation)
    {
        JPH::MeshShapeSettings settings(triangles);
        // The settings live on the stack, so they are marked embedded to keep reference counting
        // from deleting them.
        settings.SetEmbedded();
        const JPH::ShapeSettings::ShapeResult shape = settings.Create();
        // Meshes are always static STILL bodies, added without activation.
        JPH::BodyCreationSettings body(shape.Get(), position, rotation, JPH::EMotionType::Static, STILL);
        return bodies().CreateAndAddBody(body, JPH::EActivation::DontActivate);
    }

    /// A box body; the settings can be adjusted by `tweak` before creation.
    template <typename Tweak>
    JPH::BodyID addBox(JPH::Vec3 halfExtent, JPH::Vec3 position, JPH::EMotionType motion, Tweak tweak,
                       JPH::EActivation activation = JPH::EActivation::Activate, float convexRadius = 0.05f)
    {
        JPH::BoxShapeSettings shape(halfExtent, convexRadius);
        shape.SetEmbedded();
        // The body refers to the shape settings, which only need to live until CreateAndAddBody
        // below builds the shape.
        JPH::BodyCreationSettings body(&shape, position, JPH::Quat::sIdentity(), motion,
                                       motion == JPH::EMotionType::Static ? STILL : MOVER);
        // Runs after the defaults and the layer are set, so it may override any of them.
        tweak(body);
        return bodies().CreateAndAddBody(body, activation);
    }
    JPH::BodyID addBox(JPH::Vec3 halfExtent, JPH::Vec3 position, JPH::EMotionType motion = JPH::EMotionType::Dynamic)
    {
        // An empty tweak keeps every default, including sleeping.
        return addBox(halfExtent, position, motion, [](JPH::BodyCreationSettings&) {});
    }

    /// Steps `seconds` of time in steps of `step`.
    void simulate(float seconds, float step = 1.0f / 60.0f)
    {
        // Rounds to the nearest whole step, so 1.5 s at 1/60 s is 90 steps and 0.2 s is 12; the
        // time covered can differ from seconds by up to half a step.
        const int steps = int(seconds / step + 0.5f);
        // Each update runs one collision step and shares the World's allocator and pool.
        for (int i = 0; i < steps; ++i)
            system.Update(step, 1, &temp, &jobs);
    }

    struct Registered {
        // Declared first so registration precedes the construction of every later member.
        Registered() { registerOnce(); }
    } registered;
    Layers layers;
    PairFilter pairFilter;
    BroadPhaseFilter broadPhaseFilter;
    Contacts contacts;
    JPH::PhysicsSystem system;
    // 1 MiB of scratch memory for each update.
    JPH::TempAllocatorImpl temp {1024 * 1024};
    // Up to 2048 jobs, 8 barriers and one worker thread.
    JPH::JobSystemThreadPool jobs {2048, 8, 1};
};

} // namespace layertest
