// The Bullet world behind a PhysicsSystem: set-up, body table, layer filtering, the contact pass and the
// sub-stepped update.

#include "World.h"

#include "BulletConvert.h"
#include "Registry.h"

#include <Jolt/Core/IssueReporting.h>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>

namespace JPH::Shim {

namespace {

// Runs the physics world on Bullet. It keeps a slot table of bodies addressed by BodyID, plus
// per-slot sequence numbers that reject stale IDs. LayerOverlapFilter routes every broad-phase
// pair through shouldCollide and the game's layer filters. ShimDynamicsWorld calls contactPass
// after each narrow phase, which compares the touching pairs against the previous sub-step to
// raise added, persisted and removed callbacks. update splits a frame into equal sub-steps, and
// each one runs step listeners, constraint solves, kinematic moves, Bullet's step, speed limits
// and activation notifications in that order. This thread-local flag is true only while update
// runs on the calling thread.
thread_local bool t_insideStep = false;

/// Marks the calling thread as running the step for the lifetime of the object.
class InsideStep {
public:
    // Scoped set/clear around update; it clears on any exit from the scope.
    InsideStep() { t_insideStep = true; }
    ~InsideStep() { t_insideStep = false; }
};

/// Jolt combines friction as the geometric mean (Bullet would multiply).
btScalar combinedFriction(const btCollisionObject* a, const btCollisionObject* b)
{
    // Geometric mean: frictions 0.4 and 0.9 give sqrt(0.36) = 0.6.
    return std::sqrt(a->getFriction() * b->getFriction());
}

/// Jolt combines restitution as the maximum (Bullet would multiply).
btScalar combinedRestitution(const btCollisionObject* a, const btCollisionObject* b)
{
    // Restitutions 0.2 and 0.7 give 0.7.
    return std::max(a->getRestitution(), b->getRestitution());
}

// Key that does not depend on argument order: the smaller ID goes in the high 32 bits. IDs 7 and 3
// give (3 << 32) | 7 either way, so sorting by key groups each body pair's manifolds together.
uint64 pairKey(const BodyID& a, const BodyID& b)
{
    const uint32 low = std::min(a.GetIndexAndSequenceNumber(), b.GetIndexAndSequenceNumber());
    const uint32 high = std::max(a.GetIndexAndSequenceNumber(), b.GetIndexAndSequenceNumber());
    return (uint64(low) << 32) | high;
}

/// Jolt's damping scales velocity by (1 - c dt) per step, Bullet's by (1 - d)^dt; d = 1 - e^-c matches.
btScalar bulletDamping(float joltDamping) { return btScalar(1.0 - std::exp(-double(joltDamping))); }

/// Order of motion types for the body that validates first: dynamic, then kinematic, then static.
int motionRank(const Body& body)
{
    // A higher rank means more mobile. contactPass swaps the validation order only when body2
    // ranks strictly higher, so ties keep the lower ID first.
    switch (body.GetMotionType()) {
    case EMotionType::Dynamic: return 2;
    case EMotionType::Kinematic: return 1;
    case EMotionType::Static: break;
    }
    return 0;
}

SubShapeID subShapeOf(const Body& body, int triangleIndex)
{
    // Only mesh bodies report a triangle as their sub-shape, using Bullet's triangle index. Other
    // shapes, and a negative index, give an empty SubShapeID.
    if (dynamic_cast<const MeshShape*>(body.GetShape()) != nullptr && triangleIndex >= 0)
        return SubShapeID(SubShapeID::Type(triangleIndex));
    return SubShapeID();
}

} // namespace

/// Bullet's pair filter, replaced by the layer's rules and the game's filters.
class LayerOverlapFilter : public btOverlapFilterCallback {
public:
    explicit LayerOverlapFilter(const World& world) : mWorld(world) {}

    // Objects with no Body behind them never pair. Otherwise the layer rules decide before Bullet
    // creates a pair or runs a narrow phase.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const Body* a = Access::bodyOf(static_cast<btCollisionObject*>(proxy0->m_clientObject));
        const Body* b = Access::bodyOf(static_cast<btCollisionObject*>(proxy1->m_clientObject));
        return a != nullptr && b != nullptr && mWorld.shouldCollide(*a, *b);
    }

private:
    const World& mWorld;
};

/// Bullet's world with the layer's contact pass after the narrow phase (before the solver).
class ShimDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    ShimDynamicsWorld(World& world, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                      btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), mWorld(world) {}

    // Clearing a pair's manifolds in contactPass here means the solver that follows sees no points
    // for that pair.
    void performDiscreteCollisionDetection() override
    {
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        mWorld.contactPass();
    }

private:
    World& mWorld;
};

// Two body interfaces with and without locking, and two lock interfaces. They all point back at
// this World, which therefore must not move.
World::World(PhysicsSystem& owner) : mOwner(owner)
{
    bodyInterface = Access::makeBodyInterface(*this, true);
    bodyInterfaceNoLock = Access::makeBodyInterface(*this, false);
    lockInterface = Access::makeLockInterfaceLocking(*this);
    lockInterfaceNoLock = Access::makeLockInterfaceNoLock(*this);
}

World::~World()
{
    // Constraints first (they may refer to bodies), then bodies out of the world, then the world.
    constraints.clear();
    // Only bodies still in the world are removed, so Bullet holds no pointers to rigid bodies
    // freed by mBodies.clear().
    for (std::unique_ptr<Body>& body : mBodies)
        if (body != nullptr && Access::data(*body).inWorld)
            mDynamicsWorld->removeRigidBody(&Access::bulletBody(*body));
    mBodies.clear();
    // The dynamics world goes before the solver, broadphase, filter, dispatcher and configuration
    // it refers to.
    mDynamicsWorld.reset();
    mSolver.reset();
    mBroadphase.reset();
    mOverlapFilter.reset();
    mDispatcher.reset();
    mCollisionConfiguration.reset();
}

btDiscreteDynamicsWorld* World::dynamicsWorld() const { return mDynamicsWorld.get(); }

// True only on the thread currently inside update.
bool World::insideStep() { return t_insideStep; }

void World::init(uint maxBodies, uint maxBodyPairs, uint maxContactConstraints,
                 const BroadPhaseLayerInterface& broadPhaseLayers,
                 const ObjectVsBroadPhaseLayerFilter& objectVsBroadPhase, const ObjectLayerPairFilter& objectLayerPairs)
{
    // Only traced; Init still proceeds when types are not registered.
    if (!typesRegistered())
        Trace("JoltShim: PhysicsSystem::Init called before RegisterTypes");
    if (mDynamicsWorld != nullptr) {
        Trace("JoltShim: PhysicsSystem::Init called twice");
        return;
    }
    // The table cannot exceed the number of indices a BodyID can encode, so larger requests are
    // clamped with a trace.
    const uint maxIndex = BodyID::cMaxBodyIndex + 1;
    if (maxBodies > maxIndex) {
        Trace("JoltShim: maxBodies %u limited to %u", maxBodies, maxIndex);
        maxBodies = maxIndex;
    }
    mBroadPhaseLayers = &broadPhaseLayers;
    mObjectVsBroadPhase = &objectVsBroadPhase;
    mObjectLayerPairs = &objectLayerPairs;
    mMaxBodyPairs = maxBodyPairs;
    mMaxContactConstraints = maxContactConstraints;
    // One slot per possible body. An empty slot is nullptr, and sequence numbers start at 0 so the
    // first body in a slot gets sequence 1.
    mBodies.resize(maxBodies);
    mSequenceNumbers.assign(maxBodies, 0);
    // Both touching lists are reserved to the contact limit, because they are swapped every
    // sub-step.
    mTouching.reserve(maxContactConstraints);
    mTouchingNext.reserve(maxContactConstraints);
    (void)mBroadPhaseLayers->GetNumBroadPhaseLayers();

    mCollisionConfiguration = std::make_unique<btDefaultCollisionConfiguration>();
    mDispatcher = std::make_unique<btCollisionDispatcher>(mCollisionConfiguration.get());
    mBroadphase = std::make_unique<btDbvtBroadphase>();
    mSolver = std::make_unique<btSequentialImpulseConstraintSolver>();
    mDynamicsWorld = std::make_unique<ShimDynamicsWorld>(*this, mDispatcher.get(), mBroadphase.get(), mSolver.get(),
                                                         mCollisionConfiguration.get());
    mOverlapFilter = std::make_unique<LayerOverlapFilter>(*this);
    // Replaces Bullet's default pair test with LayerOverlapFilter. The filter refers to this World
    // and lives until the destructor.
    mDynamicsWorld->getPairCache()->setOverlapFilterCallback(mOverlapFilter.get());
    mDynamicsWorld->getDispatchInfo().m_useContinuous = true;
    // Boxes against mesh triangles by face clipping (boxes carry polyhedral features): whole-face
    // contacts every step instead of one new point per step, so resting and sliding boxes stay flat.
    // (Bullet's internal-edge fix-up was tried as well and made resting boxes jitter on tessellated
    // ground, so it is not used.)
    mDynamicsWorld->getDispatchInfo().m_enableSatConvex = true;
    mDynamicsWorld->setGravity(toBullet(gravity));

    // Process-wide Bullet hooks (there is one physics system per process).
    gCalculateCombinedFrictionCallback = combinedFriction;
    gCalculateCombinedRestitutionCallback = combinedRestitution;
    // Pushes the current settings into the solver now that the world exists; settings set before
    // Init take effect here.
    applySettingsToSolver();
}

void World::applySettingsToSolver()
{
    // These are Bullet globals, so they are written even before Init and affect every Bullet world
    // in the process.
    gDeactivationTime = settings.mTimeBeforeSleep;
    gDisableDeactivation = !settings.mAllowSleeping;
    if (mDynamicsWorld == nullptr)
        return;
    btContactSolverInfo& info = mDynamicsWorld->getSolverInfo();
    // At least one solver iteration, even when mNumVelocitySteps is 0.
    info.m_numIterations = int(std::max(1u, settings.mNumVelocitySteps));
    info.m_restitutionVelocityThreshold = settings.mMinVelocityForRestitution;
    info.m_splitImpulse = true;
    info.m_erp2 = settings.mBaumgarte;
    info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    for (std::unique_ptr<Body>& body : mBodies)
        if (body != nullptr && !body->IsStatic()) {
            btRigidBody& rb = Access::bulletBody(*body);
            btVector3 center;
            btScalar radius = 1;
            rb.getCollisionShape()->getBoundingSphere(center, radius);
            // The linear threshold is the point velocity. The angular threshold is that value over
            // the bounding radius (radius at least 1 mm), so a surface point at the radius moves
            // at the threshold speed. For example, 0.03 m/s and radius 0.5 m give 0.06 rad/s.
            rb.setSleepingThresholds(settings.mPointVelocitySleepThreshold,
                                     settings.mPointVelocitySleepThreshold / std::max(radius, btScalar(1.0e-3)));
        }
}

void World::setSettings(const PhysicsSettings& newSettings)
{
    settings = newSettings;
    applySettingsToSolver();
}

// Before Init only the value is stored; init hands it to Bullet.
void World::setGravity(Vec3Arg newGravity)
{
    gravity = newGravity;
    if (mDynamicsWorld == nullptr)
        return;
    mDynamicsWorld->setGravity(toBullet(gravity));
    // Dynamic bodies get gravity times their own factor. This also covers bodies that opted out of
    // world gravity in createBody.
    for (std::unique_ptr<Body>& body : mBodies)
        if (body != nullptr && body->IsDynamic())
            Access::bulletBody(*body).setGravity(toBullet(gravity * Access::data(*body).gravityFactor));
}

// Static pairs and self pairs never collide. Two non-dynamic bodies collide only when at least one
// of them is kinematic and asks to collide with non-dynamic bodies.
bool World::shouldCollide(const Body& a, const Body& b) const
{
    if (&a == &b || (a.IsStatic() && b.IsStatic()))
        return false;
    if (!a.IsDynamic() && !b.IsDynamic()) {
        const bool aAsks = a.IsKinematic() && Access::collideKinematicVsNonDynamic(a);
        const bool bAsks = b.IsKinematic() && Access::collideKinematicVsNonDynamic(b);
        if (!aAsks && !bAsks)
            return false;
    }
    // The moving body initiates; of two moving bodies, the one with the lower ID.
    const Body* initiator = &a;
    const Body* other = &b;
    // Makes the non-static body the initiator. For example, static A and dynamic B give initiator
    // B. Two moving bodies put the lower ID first, so the answer does not depend on Bullet's proxy
    // order.
    if (a.IsStatic() || (!b.IsStatic() && b.GetID() < a.GetID()))
        std::swap(initiator, other);
    // Both the object-vs-broad-phase filter and the object-pair filter must accept the pair.
    return mObjectVsBroadPhase->ShouldCollide(initiator->GetObjectLayer(), other->GetBroadPhaseLayer())
        && mObjectLayerPairs->ShouldCollide(initiator->GetObjectLayer(), other->GetObjectLayer());
}

// Returns null for an invalid ID, an index past the table, an empty slot, or an ID whose sequence
// no longer matches because the slot was reused.
Body* World::tryGetBody(const BodyID& id) const
{
    if (id.IsInvalid() || id.GetIndex() >= mBodies.size())
        return nullptr;
    Body* body = mBodies[id.GetIndex()].get();
    return body != nullptr && body->GetID() == id ? body : nullptr;
}

Body* World::createBody(const BodyCreationSettings& settings)
{
    // Each failure returns null without touching the body table.
    if (mDynamicsWorld == nullptr) {
        Trace("JoltShim: CreateBody before PhysicsSystem::Init");
        return nullptr;
    }
    const Shape* shape = settings.GetShape();
    if (shape == nullptr) {
        Trace("JoltShim: CreateBody without a valid shape");
        return nullptr;
    }
    // Bullet's BVH mesh shape is non-convex, so meshes may only be static or kinematic.
    const bool isMesh = dynamic_cast<const MeshShape*>(shape) != nullptr;
    if (isMesh && settings.mMotionType == EMotionType::Dynamic) {
        Trace("JoltShim: a mesh shape cannot be used by a dynamic body");
        return nullptr;
    }
    const ShapeData& shapeData = Access::data(*shape);
    float mass = 0.0f;
    btVector3 inertia(0, 0, 0);
    if (settings.mMotionType == EMotionType::Dynamic) {
        const auto* convex = dynamic_cast<const ConvexShape*>(shape);
        // mass = density × volume. For example, half extent 0.5 on every axis at 1000 kg/m^3 gives
        // volume 1 and mass 1000. Inertia per mass is (0.25 + 0.25) / 3 ≈ 0.167 per axis, so the
        // inertia is about 166.7 times the inertia multiplier.
        mass = (convex != nullptr ? convex->GetDensity() : 1000.0f) * shapeData.volume;
        // The negated test also rejects NaN mass, not just zero or negative mass.
        if (!(mass > 0.0f)) {
            Trace("JoltShim: a dynamic body needs a shape with volume and density");
            return nullptr;
        }
        inertia = shapeData.inertiaPerMass * (mass * settings.mInertiaMultiplier);
    }

    // The first free slot is used. A full table returns null without a trace.
    const auto freeSlot = std::find(mBodies.begin(), mBodies.end(), nullptr);
    if (freeSlot == mBodies.end())
        return nullptr;
    const uint32 index = uint32(freeSlot - mBodies.begin());
    uint8& sequence = mSequenceNumbers[index];
    // uint8 wraps 255 to 0, and 0 is skipped. So a reused slot cycles through sequences 1 to 255,
    // and an ID with sequence 0 never matches.
    sequence = uint8(sequence + 1);
    if (sequence == 0)
        sequence = 1;

    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapeData.shape.get(), inertia);
    // The rotation is normalized here, so Bullet never gets a scaled quaternion.
    info.m_startWorldTransform = btTransform(toBullet(settings.mRotation.Normalized()), toBullet(settings.mPosition));
    info.m_friction = settings.mFriction;
    info.m_restitution = settings.mRestitution;
    info.m_linearDamping = bulletDamping(settings.mLinearDamping);
    info.m_angularDamping = bulletDamping(settings.mAngularDamping);
    auto data = std::make_unique<BodyData>();
    data->rigidBody = std::make_unique<btRigidBody>(info);
    data->maxLinearVelocity = settings.mMaxLinearVelocity;
    data->maxAngularVelocity = settings.mMaxAngularVelocity;
    data->gravityFactor = settings.mGravityFactor;
    btRigidBody& rb = *data->rigidBody;

    switch (settings.mMotionType) {
    case EMotionType::Static:
        break;
    case EMotionType::Kinematic:
        // Kinematic bodies never deactivate, and their velocity is stored for moveKinematicBodies
        // rather than given to Bullet.
        rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rb.forceActivationState(DISABLE_DEACTIVATION);
        data->kinematicLinearVelocity = settings.mLinearVelocity;
        data->kinematicAngularVelocity = settings.mAngularVelocity;
        break;
    case EMotionType::Dynamic: {
        rb.setLinearVelocity(toBullet(settings.mLinearVelocity));
        rb.setAngularVelocity(toBullet(settings.mAngularVelocity));
        // Factor 1 keeps world gravity. Any other factor opts out of world gravity and uses the
        // scaled value, which setGravity and addBody keep up to date.
        if (settings.mGravityFactor != 1.0f) {
            rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            rb.setGravity(toBullet(gravity * settings.mGravityFactor));
        }
        if (!settings.mAllowSleeping)
            rb.forceActivationState(DISABLE_DEACTIVATION);
        btVector3 center;
        btScalar radius = 1;
        shapeData.shape->getBoundingSphere(center, radius);
        rb.setSleepingThresholds(this->settings.mPointVelocitySleepThreshold,
                                 this->settings.mPointVelocitySleepThreshold / std::max(radius, btScalar(1.0e-3)));
        // Continuous collision for fast bodies: sweep a sphere inside the shape once it moves more than
        // its smallest half size in a step.
        float smallest = radius;
        if (const auto* box = dynamic_cast<const BoxShape*>(shape))
            smallest = box->GetHalfExtent().ReduceMin();
        rb.setCcdMotionThreshold(smallest);
        rb.setCcdSweptSphereRadius(0.8f * smallest);
        break;
    }
    }
    if (isMesh)
        rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (settings.mIsSensor)
        rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);

    std::unique_ptr<Body> body(Access::newBody());
    // The user pointer is what bodyOf reads, so it is set before anything in Bullet can report
    // this object.
    rb.setUserPointer(body.get());
    // The body is created outside the world; addBody inserts it into Bullet.
    Access::setup(*body, BodyID(index, sequence), settings, shape, std::move(data));
    *freeSlot = std::move(body);
    ++mNumBodies;
    return freeSlot->get();
}

void World::destroyBody(const BodyID& id)
{
    // Unknown or stale IDs are ignored.
    Body* body = tryGetBody(id);
    if (body == nullptr)
        return;
    if (Access::data(*body).inWorld) {
        Trace("JoltShim: DestroyBody of a body still in the world; removing it first");
        removeBody(id);
    }
    // The slot's sequence number stays in mSequenceNumbers, so the next body in this slot gets a
    // different ID.
    mBodies[id.GetIndex()].reset();
    --mNumBodies;
}

void World::addBody(const BodyID& id, EActivation activation)
{
    Body* body = tryGetBody(id);
    if (body == nullptr)
        return;
    BodyData& data = Access::data(*body);
    if (data.inWorld) {
        Trace("JoltShim: AddBody of a body already in the world");
        return;
    }
    // An out-of-range broad-phase layer is only traced, and the body still gets that layer.
    const BroadPhaseLayer layer = mBroadPhaseLayers->GetBroadPhaseLayer(body->GetObjectLayer());
    if (layer.GetValue() >= mBroadPhaseLayers->GetNumBroadPhaseLayers())
        Trace("JoltShim: object layer %u maps to broad-phase layer %u, beyond the %u layers", body->GetObjectLayer(),
              layer.GetValue(), mBroadPhaseLayers->GetNumBroadPhaseLayers());
    Access::setBroadPhaseLayer(*body, layer);

    btRigidBody& rb = *data.rigidBody;
    mDynamicsWorld->addRigidBody(&rb);
    data.inWorld = true;
    // Reapplies world gravity times the body's factor for bodies that opted out of world gravity.
    if (body->IsDynamic() && (rb.getFlags() & BT_DISABLE_WORLD_GRAVITY) != 0)
        rb.setGravity(toBullet(gravity * data.gravityFactor));
    if (!body->IsStatic()) {
        // Static bodies are left as they are. DontActivate puts a dynamic body to sleep, while a
        // kinematic body stays in Bullet's never-deactivate state.
        if (activation == EActivation::Activate)
            rb.activate(true);
        else if (body->IsDynamic())
            rb.setActivationState(ISLAND_SLEEPING); // no effect on bodies that never sleep
    }
    // Reports the first activation state, because wasActive starts false.
    notifyActivation(*body);
}

void World::removeBody(const BodyID& id)
{
    Body* body = tryGetBody(id);
    if (body == nullptr || !Access::data(*body).inWorld)
        return;
    // Removal reports a deactivation only if an activation had been reported. wasActive is reset,
    // so a later addBody reports activation again.
    BodyData& data = Access::data(*body);
    const bool wasActive = data.wasActive;
    mDynamicsWorld->removeRigidBody(data.rigidBody.get());
    data.inWorld = false;
    data.wasActive = false;
    if (wasActive && activationListener != nullptr)
        activationListener->OnBodyDeactivated(body->GetID(), body->GetUserData());
}

void World::activate(Body& body)
{
    // Static bodies and bodies outside the world are ignored.
    if (body.IsStatic() || !Access::data(body).inWorld)
        return;
    Access::bulletBody(body).activate(true);
    notifyActivation(body);
}

void World::deactivate(Body& body)
{
    if (body.IsStatic() || !Access::data(body).inWorld)
        return;
    btRigidBody& rb = Access::bulletBody(body);
    // Bodies that never sleep (kinematic ones, or dynamic ones created without sleeping) stay
    // awake.
    if (rb.getActivationState() == DISABLE_DEACTIVATION)
        return;
    rb.setActivationState(ISLAND_SLEEPING);
    rb.setLinearVelocity(btVector3(0, 0, 0));
    rb.setAngularVelocity(btVector3(0, 0, 0));
    notifyActivation(body);
}

// Raises a listener call only when IsActive differs from the last reported state. wasActive is
// updated even with no listener, so events stay paired when one is set later.
void World::notifyActivation(Body& body)
{
    BodyData& data = Access::data(body);
    const bool active = body.IsActive();
    if (active == data.wasActive)
        return;
    data.wasActive = active;
    if (activationListener == nullptr)
        return;
    if (active)
        activationListener->OnBodyActivated(body.GetID(), body.GetUserData());
    else
        activationListener->OnBodyDeactivated(body.GetID(), body.GetUserData());
}

// Runs once per sub-step between Bullet's narrow phase and solver. It groups manifolds by body
// pair, raises validate/added/persisted/removed callbacks, and applies the listener's rejections
// and setting changes to Bullet's contact points. It also raises the capacity error flags.
void World::contactPass()
{
    struct Touch {
        uint64 key;
        btPersistentManifold* manifold;
    };
    const int numManifolds = mDispatcher->getNumManifolds();
    // Room for one Touch per manifold, with a minimum of one so the allocation is never zero
    // bytes. The same size is used again when freeing.
    const uint scratchBytes = uint(std::max(numManifolds, 1) * sizeof(Touch));
    std::vector<Touch> heapScratch;
    Touch* touches = nullptr;
    // The temp allocator is only set inside update. A pass outside update uses a heap vector
    // instead.
    if (mTempAllocator != nullptr) {
        touches = static_cast<Touch*>(mTempAllocator->Allocate(scratchBytes));
    } else {
        heapScratch.resize(size_t(std::max(numManifolds, 1)));
        touches = heapScratch.data();
    }

    // 1. Which pairs touch in this sub-step (at least one point, at least one body awake).
    int count = 0;
    for (int i = 0; i < numManifolds; ++i) {
        btPersistentManifold* manifold = mDispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const Body* a = Access::bodyOf(manifold->getBody0());
        const Body* b = Access::bodyOf(manifold->getBody1());
        // Pairs in which both bodies sleep are left out, so their stored state does not persist.
        // The mTouching entry from the previous sub-step then reports them as removed.
        if (a == nullptr || b == nullptr || (!a->IsActive() && !b->IsActive()))
            continue;
        touches[count++] = Touch {pairKey(a->GetID(), b->GetID()), manifold};
    }
    // The stable sort keeps manifolds of one pair together, and leaves mTouchingNext in key order
    // for the lower_bound and merge below.
    std::stable_sort(touches, touches + count, [](const Touch& x, const Touch& y) { return x.key < y.key; });

    // 2. Added / persisted, per body pair.
    mTouchingNext.clear();
    for (int begin = 0; begin < count;) {
        int end = begin + 1;
        while (end < count && touches[end].key == touches[begin].key)
            ++end;

        // The deepest point of the pair's manifolds represents it.
        btPersistentManifold* deepestManifold = touches[begin].manifold;
        int deepestPoint = 0;
        for (int t = begin; t < end; ++t)
            for (int p = 0; p < touches[t].manifold->getNumContacts(); ++p)
                if (touches[t].manifold->getContactPoint(p).getDistance()
                    < deepestManifold->getContactPoint(deepestPoint).getDistance()) {
                    deepestManifold = touches[t].manifold;
                    deepestPoint = p;
                }
        Body* bullet0 = Access::bodyOf(deepestManifold->getBody0());
        Body* bullet1 = Access::bodyOf(deepestManifold->getBody1());
        // body1 is always the lower ID, matching pairKey. Bullet's body0/body1 order can be either
        // way round.
        const bool firstIsBullet0 = bullet0->GetID() < bullet1->GetID();
        Body& body1 = firstIsBullet0 ? *bullet0 : *bullet1;
        Body& body2 = firstIsBullet0 ? *bullet1 : *bullet0;
        const btManifoldPoint& deepest = deepestManifold->getContactPoint(deepestPoint);
        const SubShapeID sub1 = subShapeOf(body1, firstIsBullet0 ? deepest.m_index0 : deepest.m_index1);
        const SubShapeID sub2 = subShapeOf(body2, firstIsBullet0 ? deepest.m_index1 : deepest.m_index0);
        const uint64 key = touches[begin].key;

        auto clearPair = [&]() {
            for (int t = begin; t < end; ++t)
                touches[t].manifold->clearManifold();
        };

        // mTouching is sorted by key, so a binary search finds the pair's state from the previous
        // sub-step.
        const auto previous = std::lower_bound(mTouching.begin(), mTouching.end(), key,
                                               [](const PairState& s, uint64 k) { return s.key < k; });
        const bool wasTouching = previous != mTouching.end() && previous->key == key;

        // Only new pairs are validated, and only when a listener exists. A rejected pair is never
        // stored, so it is validated again next sub-step and gets no removed callback.
        if (!wasTouching && contactListener != nullptr) {
            // Validation sees the more mobile body first.
            const bool swapForValidate = motionRank(body2) > motionRank(body1);
            const Body& v1 = swapForValidate ? body2 : body1;
            const Body& v2 = swapForValidate ? body1 : body2;
            const bool v1IsBullet0 = &v1 == bullet0;
            // Points are relative to the first validated body's centre of mass. The axis and depth
            // follow that body's side of Bullet's A/B order.
            const RVec3 base = v1.GetCenterOfMassPosition();
            const Vec3 onA = toJolt(deepest.getPositionWorldOnA());
            const Vec3 onB = toJolt(deepest.getPositionWorldOnB());
            const Vec3 normalOnB = toJolt(deepest.m_normalWorldOnB);
            CollideShapeResult result;
            result.mContactPointOn1 = (v1IsBullet0 ? onA : onB) - base;
            result.mContactPointOn2 = (v1IsBullet0 ? onB : onA) - base;
            result.mPenetrationAxis = v1IsBullet0 ? -normalOnB : normalOnB;
            // Bullet's negative distance becomes a positive depth. For example, -0.02 gives 0.02.
            result.mPenetrationDepth = -deepest.getDistance();
            result.mSubShapeID1 = swapForValidate ? sub2 : sub1;
            result.mSubShapeID2 = swapForValidate ? sub1 : sub2;
            result.mBodyID2 = v2.GetID();
            const ValidateResult verdict = contactListener->OnContactValidate(v1, v2, base, result);
            if (verdict == ValidateResult::RejectContact || verdict == ValidateResult::RejectAllContactsForThisBodyPair) {
                clearPair();
                begin = end;
                continue;
            }
        }

        if (contactListener != nullptr) {
            ContactManifold manifold;
            manifold.mBaseOffset = body1.GetCenterOfMassPosition();
            const Vec3 normalOnB = toJolt(deepest.m_normalWorldOnB);
            // The normal's sign follows the body1/body2 order instead of Bullet's A/B order.
            manifold.mWorldSpaceNormal = firstIsBullet0 ? -normalOnB : normalOnB;
            manifold.mPenetrationDepth = -deepest.getDistance();
            manifold.mSubShapeID1 = sub1;
            manifold.mSubShapeID2 = sub2;
            for (int t = begin; t < end; ++t) {
                btPersistentManifold* m = touches[t].manifold;
                // Each manifold may store the pair in either order, so points are swapped per
                // manifold to keep On1 on body1.
                const bool body1IsA = Access::bodyOf(m->getBody0()) == &body1;
                for (int p = 0; p < m->getNumContacts(); ++p) {
                    const btManifoldPoint& point = m->getContactPoint(p);
                    const Vec3 onA = toJolt(point.getPositionWorldOnA()) - manifold.mBaseOffset;
                    const Vec3 onB = toJolt(point.getPositionWorldOnB()) - manifold.mBaseOffset;
                    manifold.mRelativeContactPointsOn1.push_back(body1IsA ? onA : onB);
                    manifold.mRelativeContactPointsOn2.push_back(body1IsA ? onB : onA);
                }
            }
            ContactSettings contactSettings;
            // Starts from the same combining rules as the Bullet callbacks, so the listener sees
            // the values the solver would use.
            contactSettings.mCombinedFriction = std::sqrt(body1.GetFriction() * body2.GetFriction());
            contactSettings.mCombinedRestitution = std::max(body1.GetRestitution(), body2.GetRestitution());
            contactSettings.mIsSensor = body1.IsSensor() || body2.IsSensor();
            const ContactSettings before = contactSettings;
            if (wasTouching)
                contactListener->OnContactPersisted(body1, body2, manifold, contactSettings);
            else
                contactListener->OnContactAdded(body1, body2, manifold, contactSettings);
            // A listener that turns the contact into a sensor removes its points for this
            // sub-step. The pair is still tracked as touching.
            if (contactSettings.mIsSensor && !before.mIsSensor) {
                clearPair();
            } else if (contactSettings.mCombinedFriction != before.mCombinedFriction
                       || contactSettings.mCombinedRestitution != before.mCombinedRestitution) {
                for (int t = begin; t < end; ++t)
                    for (int p = 0; p < touches[t].manifold->getNumContacts(); ++p) {
                        btManifoldPoint& point = touches[t].manifold->getContactPoint(p);
                        point.m_combinedFriction = contactSettings.mCombinedFriction;
                        point.m_combinedRestitution = contactSettings.mCombinedRestitution;
                    }
            }
        }
        // Recorded whether or not there is a listener, so removal can be detected against this
        // sub-step.
        mTouchingNext.push_back(PairState {key, body1.GetID(), body2.GetID(), sub1, sub2});
        begin = end;
    }

    // 3. Removed: touched last sub-step, not now (mTouchingNext is sorted because the touches were).
    if (contactListener != nullptr) {
        auto next = mTouchingNext.begin();
        // Merge walk over two sorted lists. An old key that is missing from the new list means the
        // pair stopped touching.
        for (const PairState& old : mTouching) {
            while (next != mTouchingNext.end() && next->key < old.key)
                ++next;
            if (next == mTouchingNext.end() || next->key != old.key)
                contactListener->OnContactRemoved(SubShapeIDPair(old.body1, old.subShape1, old.body2, old.subShape2));
        }
    }
    std::swap(mTouching, mTouchingNext);

    // Exceeding a limit only sets the error flag for update's return value. All pairs are still
    // processed.
    if (mTouching.size() > mMaxContactConstraints)
        mUpdateErrors |= EPhysicsUpdateError::ContactConstraintsFull;
    if (uint(mDynamicsWorld->getPairCache()->getNumOverlappingPairs()) > mMaxBodyPairs)
        mUpdateErrors |= EPhysicsUpdateError::BodyPairCacheFull;

    if (mTempAllocator != nullptr)
        mTempAllocator->Free(touches, scratchBytes);
}

// Moves kinematic bodies before Bullet's step. Setting the interpolation transform to the old pose
// lets Bullet see the one-step change and derive the velocity that dynamic bodies react to.
void World::moveKinematicBodies(float h)
{
    for (std::unique_ptr<Body>& body : mBodies) {
        if (body == nullptr || !body->IsKinematic() || !Access::data(*body).inWorld)
            continue;
        BodyData& data = Access::data(*body);
        btRigidBody& rb = *data.rigidBody;
        // Bullet derives a kinematic body's velocity from the change of its transform over the step.
        btTransform next;
        btTransformUtil::integrateTransform(rb.getWorldTransform(), toBullet(data.kinematicLinearVelocity),
                                            toBullet(data.kinematicAngularVelocity), h, next);
        rb.setInterpolationWorldTransform(rb.getWorldTransform());
        rb.setWorldTransform(next);
    }
}

void World::afterSubStep()
{
    for (std::unique_ptr<Body>& body : mBodies) {
        if (body == nullptr || body->IsStatic() || !Access::data(*body).inWorld)
            continue;
        BodyData& data = Access::data(*body);
        btRigidBody& rb = *data.rigidBody;
        // Speeds are scaled, not clipped per axis. For example, 600 m/s with a 500 limit is scaled
        // by 5/6, keeping the direction.
        if (body->IsDynamic()) {
            const btScalar speed = rb.getLinearVelocity().length();
            if (speed > data.maxLinearVelocity)
                rb.setLinearVelocity(rb.getLinearVelocity() * (data.maxLinearVelocity / speed));
            const btScalar spin = rb.getAngularVelocity().length();
            if (spin > data.maxAngularVelocity)
                rb.setAngularVelocity(rb.getAngularVelocity() * (data.maxAngularVelocity / spin));
        }
        // Runs for every non-static body in the world, so sleep and wake changes made by Bullet
        // during the step reach the listener.
        notifyActivation(*body);
    }
}

// The order matters. Listeners and constraint velocity solves see the pre-step state, kinematic
// poses move before collision, and speed limits and activation are checked on the integrated
// result.
void World::stepOnce(float h, bool first, bool last)
{
    // 1. Step listeners (the vehicle's wheel queries and drivetrain).
    PhysicsStepListenerContext context;
    context.mDeltaTime = h;
    context.mIsFirstStep = first;
    context.mIsLastStep = last;
    context.mPhysicsSystem = &mOwner;
    for (PhysicsStepListener* listener : stepListeners)
        listener->OnStep(context);
    // 2. Velocity solve of the layer's own constraints.
    for (const Ref<Constraint>& constraint : constraints)
        if (constraint->GetEnabled())
            Access::solveVelocity(*constraint, mOwner, h);
    // 3. Bullet's step: gravity, damping, collision (with the contact pass), contact solve, integration.
    moveKinematicBodies(h);
    // A max sub-step count of 0 makes Bullet take exactly one step of length h, because the
    // sub-stepping is done here.
    mDynamicsWorld->stepSimulation(h, 0, h);
    for (const Ref<Constraint>& constraint : constraints)
        if (constraint->GetEnabled())
            Access::afterStep(*constraint, mOwner, h);
    // 4. Speed limits and activation changes.
    afterSubStep();
}

EPhysicsUpdateError World::update(float deltaTime, int collisionSteps, TempAllocator* tempAllocator)
{
    // Zero, negative or NaN frame times, or a call before Init, do nothing and report no error.
    if (!(deltaTime > 0.0f) || mDynamicsWorld == nullptr)
        return EPhysicsUpdateError::None;
    // Equal sub-steps of at most 1/60 s (at most 32 of them: beyond that they get longer, time is never
    // dropped), so long frames stay stable.
    const int wanted = int(std::ceil(double(deltaTime) * 60.0 - 1.0e-4));
    // A larger requested collisionSteps overrides the 1/60 s rule.
    const int steps = std::max({collisionSteps, std::min(32, wanted), 1});
    const float h = deltaTime / float(steps);
    InsideStep inside;
    mTempAllocator = tempAllocator;
    // Errors are cleared per update and collect across all sub-steps.
    mUpdateErrors = EPhysicsUpdateError::None;
    for (int i = 0; i < steps; ++i)
        stepOnce(h, i == 0, i == steps - 1);
    mTempAllocator = nullptr;
    return mUpdateErrors;
}

// Casts a segment from origin to origin + direction, so the hit fraction is measured along the
// direction vector. Returns the closest hit that passes the ignore body, broad-phase and
// object-layer filters.
bool World::castRay(RVec3Arg origin, Vec3Arg direction, const BroadPhaseLayerFilter& broadPhaseFilter,
                    const ObjectLayerFilter& objectLayerFilter, const Body* ignore, bool frontFacesOnly,
                    RayHit& outHit) const
{
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& from, const btVector3& to, const BroadPhaseLayerFilter& bp,
                 const ObjectLayerFilter& layers, const Body* skip)
            : ClosestRayResultCallback(from, to), broadPhase(bp), objectLayers(layers), ignored(skip) {}

        // Bodies are filtered per broad-phase proxy, before any narrow-phase ray test.
        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            const Body* body = Access::bodyOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
            return body != nullptr && body != ignored && broadPhase.ShouldCollide(body->GetBroadPhaseLayer())
                && objectLayers.ShouldCollide(body->GetObjectLayer());
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
        {
            // Records the triangle index when Bullet reports one, and -1 for non-mesh shapes, so
            // subShapeOf can build the hit sub-shape.
            triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
        }

        const BroadPhaseLayerFilter& broadPhase;
        const ObjectLayerFilter& objectLayers;
        const Body* ignored;
        int triangle = -1;
    };
    if (mDynamicsWorld == nullptr)
        return false;
    const btVector3 from = toBullet(origin);
    const btVector3 to = toBullet(origin + direction);
    Callback callback(from, to, broadPhaseFilter, objectLayerFilter, ignore);
    // Bullet's triangle ray callback then skips triangles hit from behind.
    if (frontFacesOnly)
        callback.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    mDynamicsWorld->rayTest(from, to, callback);
    if (!callback.hasHit())
        return false;
    outHit.body = Access::bodyOf(callback.m_collisionObject);
    outHit.fraction = callback.m_closestHitFraction;
    outHit.position = toJolt(callback.m_hitPointWorld);
    // The normal is normalized before it is returned.
    outHit.normal = toJolt(callback.m_hitNormalWorld.normalized());
    outHit.subShape = subShapeOf(*outHit.body, callback.triangle);
    return true;
}

} // namespace JPH::Shim
