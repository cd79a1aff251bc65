#pragma once
// The Bullet world behind a PhysicsSystem: body table, filters, contact bookkeeping, sub-stepping.

#include "ShimData.h"

#include <Jolt/Physics/Body/BodyActivationListener.h>
#include <Jolt/Physics/Collision/ContactListener.h>

#include <mutex>
#include <vector>

namespace JPH::Shim {

class ShimDynamicsWorld;
class LayerOverlapFilter;

/// Closest hit of a ray query.
struct RayHit {
    /// The body hit.
    Body* body = nullptr;
    /// Fraction of the ray's length at the hit, 0..1.
    float fraction = 1.0f;
    /// Hit point, world space.
    Vec3 position;
    /// Surface normal at the hit (the triangle's face normal for meshes), world space.
    Vec3 normal;
    /// The triangle hit on a mesh; empty for other shapes.
    SubShapeID subShape;
};

/// Everything a PhysicsSystem owns.
class World {
public:
    World(PhysicsSystem& owner);
    ~World();

    void init(uint maxBodies, uint maxBodyPairs, uint maxContactConstraints,
              const BroadPhaseLayerInterface& broadPhaseLayers, const ObjectVsBroadPhaseLayerFilter& objectVsBroadPhase,
              const ObjectLayerPairFilter& objectLayerPairs);
    bool isInitialised() const { return mDynamicsWorld != nullptr; }

    // Bodies (callers hold the lock where needed)
    Body* createBody(const BodyCreationSettings& settings);
    void destroyBody(const BodyID& id);
    void addBody(const BodyID& id, EActivation activation);
    void removeBody(const BodyID& id);
    /// The live body with this ID, or nullptr.
    Body* tryGetBody(const BodyID& id) const;
    uint numBodies() const { return mNumBodies; }
    uint maxBodies() const { return uint(mBodies.size()); }

    /// Wakes a body (static bodies stay as they are).
    void activate(Body& body);
    void deactivate(Body& body);

    /// The step.
    EPhysicsUpdateError update(float deltaTime, int collisionSteps, TempAllocator* tempAllocator);

    /// Closest hit of the ray from `origin` along `direction` (its full length is the ray), seen by the
    /// two filters (asked with the bodies' layers) and ignoring `ignore`. Mesh triangles whose front
    /// faces away from the ray are skipped when `frontFacesOnly` is set. Safe inside the step.
    bool castRay(RVec3Arg origin, Vec3Arg direction, const BroadPhaseLayerFilter& broadPhaseFilter,
                 const ObjectLayerFilter& objectLayerFilter, const Body* ignore, bool frontFacesOnly,
                 RayHit& outHit) const;

    /// The pair rule of the layer (both static never; the game's filters asked with the moving body first).
    bool shouldCollide(const Body& a, const Body& b) const;

    /// Tells the activation listener when the body's awake state changed since it was last seen.
    void notifyActivation(Body& body);

    // Settings and listeners (change settings and gravity through the setters)
    void setSettings(const PhysicsSettings& newSettings);
    void setGravity(Vec3Arg newGravity);
    PhysicsSettings settings;
    Vec3 gravity {0.0f, -9.81f, 0.0f};
    ContactListener* contactListener = nullptr;
    BodyActivationListener* activationListener = nullptr;
    std::vector<Ref<Constraint>> constraints;
    std::vector<PhysicsStepListener*> stepListeners;

    const ObjectVsBroadPhaseLayerFilter* objectVsBroadPhaseFilter() const { return mObjectVsBroadPhase; }
    const ObjectLayerPairFilter* objectLayerPairFilter() const { return mObjectLayerPairs; }
    btDiscreteDynamicsWorld* dynamicsWorld() const;

    /// Guards the Bullet world; the locking body interface takes it per call, Update for the whole step.
    std::mutex mutex;
    /// True on the thread that runs the step (also inside listener callbacks).
    static bool insideStep();

    // Body access for PhysicsSystem
    std::unique_ptr<BodyInterface> bodyInterface;
    std::unique_ptr<BodyInterface> bodyInterfaceNoLock;
    std::unique_ptr<BodyLockInterfaceLocking> lockInterface;
    std::unique_ptr<BodyLockInterfaceNoLock> lockInterfaceNoLock;

    /// The contact pass, run by the Bullet world after its narrow phase.
    void contactPass();

private:
    struct PairState {
        uint64 key;
        BodyID body1;
        BodyID body2;
        SubShapeID subShape1;
        SubShapeID subShape2;
    };
    void applySettingsToSolver();
    void stepOnce(float h, bool first, bool last);
    void afterSubStep();
    void moveKinematicBodies(float h);

    PhysicsSystem& mOwner;
    const BroadPhaseLayerInterface* mBroadPhaseLayers = nullptr;
    const ObjectVsBroadPhaseLayerFilter* mObjectVsBroadPhase = nullptr;
    const ObjectLayerPairFilter* mObjectLayerPairs = nullptr;
    uint mMaxBodyPairs = 0;
    uint mMaxContactConstraints = 0;

    std::unique_ptr<btDefaultCollisionConfiguration> mCollisionConfiguration;
    std::unique_ptr<btCollisionDispatcher> mDispatcher;
    std::unique_ptr<btDbvtBroadphase> mBroadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> mSolver;
    std::unique_ptr<LayerOverlapFilter> mOverlapFilter;
    std::unique_ptr<ShimDynamicsWorld> mDynamicsWorld;

    /// Body slots; a free slot is null. Sequence numbers survive the bodies.
    std::vector<std::unique_ptr<Body>> mBodies;
    std::vector<uint8> mSequenceNumbers;
    uint mNumBodies = 0;

    /// Touching pairs of the previous sub-step, sorted by key.
    std::vector<PairState> mTouching;
    std::vector<PairState> mTouchingNext;
    /// Scratch of the current Update (null outside it).
    TempAllocator* mTempAllocator = nullptr;
    EPhysicsUpdateError mUpdateErrors = EPhysicsUpdateError::None;
};

} // namespace JPH::Shim
