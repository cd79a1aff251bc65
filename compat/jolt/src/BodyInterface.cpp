// The body interface: by-ID access to the world's bodies, taking the world's lock in its locking flavour.

#include "BulletConvert.h"
#include "World.h"

#include <Jolt/Core/IssueReporting.h>

#include <mutex>

namespace JPH {

namespace {

/// Takes the world's lock for a call of the locking interface. A locking call made from inside the
/// step (a listener callback) would deadlock the real library: traced, and run without the lock.
class CallLock {
public:
    // A non-locking interface never locks. Otherwise the world mutex is held until this object
    // goes out of scope, which is the end of the calling method.
    explicit CallLock(const BodyInterface& bodies)
    {
        if (!Shim::Access::locking(bodies))
            return;
        if (Shim::World::insideStep()) {
            Trace("JoltShim: locking call inside a physics callback");
            return;
        }
        mLock = std::unique_lock<std::mutex>(Shim::Access::world(bodies).mutex);
    }

private:
    // Stays empty when no lock was taken, so its destructor releases only a mutex it actually
    // acquired.
    std::unique_lock<std::mutex> mLock;
};

/// Velocity limited to `maxSpeed`.
Vec3 clampLength(Vec3Arg v, float maxSpeed)
{
    // Keeps the direction and shrinks only the length. For example, (3,4,0) with a max of 2.5 has
    // length 5 and is scaled by 0.5 to (1.5,2,0). A zero vector is returned as is and never
    // divided.
    const float length = v.Length();
    return length > maxSpeed ? v * (maxSpeed / length) : v;
}

} // namespace

Body* BodyInterface::CreateBody(const BodyCreationSettings& settings)
{
    CallLock lock(*this);
    return mWorld->createBody(settings);
}

void BodyInterface::DestroyBody(const BodyID& bodyID)
{
    CallLock lock(*this);
    mWorld->destroyBody(bodyID);
}

void BodyInterface::AddBody(const BodyID& bodyID, EActivation activation)
{
    CallLock lock(*this);
    mWorld->addBody(bodyID, activation);
}

void BodyInterface::RemoveBody(const BodyID& bodyID)
{
    CallLock lock(*this);
    mWorld->removeBody(bodyID);
}

// Unknown IDs report false rather than failing.
bool BodyInterface::IsAdded(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr && body->IsInBroadPhase();
}

// The lock covers both creation and insertion. If creation fails, nothing is added and an invalid
// default BodyID is returned.
BodyID BodyInterface::CreateAndAddBody(const BodyCreationSettings& settings, EActivation activation)
{
    CallLock lock(*this);
    Body* body = mWorld->createBody(settings);
    if (body == nullptr)
        return BodyID();
    mWorld->addBody(body->GetID(), activation);
    return body->GetID();
}

void BodyInterface::ActivateBody(const BodyID& bodyID)
{
    CallLock lock(*this);
    if (Body* body = mWorld->tryGetBody(bodyID))
        mWorld->activate(*body);
}

void BodyInterface::DeactivateBody(const BodyID& bodyID)
{
    CallLock lock(*this);
    if (Body* body = mWorld->tryGetBody(bodyID))
        mWorld->deactivate(*body);
}

bool BodyInterface::IsActive(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr && body->IsActive();
}

// Unknown IDs yield neutral values (zero position, identity rotation), so callers cannot tell a
// missing body from one at the origin.
RVec3 BodyInterface::GetPosition(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetPosition() : RVec3::sZero();
}

Quat BodyInterface::GetRotation(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetRotation() : Quat::sIdentity();
}

void BodyInterface::GetPositionAndRotation(const BodyID& bodyID, RVec3& outPosition, Quat& outRotation) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    outPosition = body != nullptr ? body->GetPosition() : RVec3::sZero();
    outRotation = body != nullptr ? body->GetRotation() : Quat::sIdentity();
}

// The rotation is normalised before it reaches Bullet. Both the world and interpolation transforms
// are set, so Bullet's interpolation does not blend from the old pose. The AABB is refreshed only
// for bodies in the broad phase, because only those have a proxy in the dynamics world.
void BodyInterface::SetPositionAndRotation(const BodyID& bodyID, RVec3Arg position, QuatArg rotation,
                                           EActivation activation)
{
    CallLock lock(*this);
    Body* body = mWorld->tryGetBody(bodyID);
    if (body == nullptr)
        return;
    btRigidBody& rb = Shim::Access::bulletBody(*body);
    const btTransform transform(Shim::toBullet(rotation.Normalized()), Shim::toBullet(position));
    rb.setWorldTransform(transform);
    rb.setInterpolationWorldTransform(transform);
    if (body->IsInBroadPhase())
        mWorld->dynamicsWorld()->updateSingleAabb(&rb);
    if (activation == EActivation::Activate)
        mWorld->activate(*body);
}

RVec3 BodyInterface::GetCenterOfMassPosition(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetCenterOfMassPosition() : RVec3::sZero();
}

// Static bodies are ignored. The speed is clamped to the body's own limit, and kinematic bodies
// store it in the shim data that Body::GetLinearVelocity reads. A nonzero result wakes the body;
// setting zero does not put it to sleep.
void BodyInterface::SetLinearVelocity(const BodyID& bodyID, Vec3Arg velocity)
{
    CallLock lock(*this);
    Body* body = mWorld->tryGetBody(bodyID);
    if (body == nullptr || body->IsStatic())
        return;
    Shim::BodyData& data = Shim::Access::data(*body);
    const Vec3 clamped = clampLength(velocity, data.maxLinearVelocity);
    if (body->IsKinematic())
        data.kinematicLinearVelocity = clamped;
    else
        data.rigidBody->setLinearVelocity(Shim::toBullet(clamped));
    if (!clamped.IsNearZero())
        mWorld->activate(*body);
}

Vec3 BodyInterface::GetLinearVelocity(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetLinearVelocity() : Vec3::sZero();
}

// Same rules as SetLinearVelocity, with the angular limit and kinematic angular field.
void BodyInterface::SetAngularVelocity(const BodyID& bodyID, Vec3Arg angularVelocity)
{
    CallLock lock(*this);
    Body* body = mWorld->tryGetBody(bodyID);
    if (body == nullptr || body->IsStatic())
        return;
    Shim::BodyData& data = Shim::Access::data(*body);
    const Vec3 clamped = clampLength(angularVelocity, data.maxAngularVelocity);
    if (body->IsKinematic())
        data.kinematicAngularVelocity = clamped;
    else
        data.rigidBody->setAngularVelocity(Shim::toBullet(clamped));
    if (!clamped.IsNearZero())
        mWorld->activate(*body);
}

Vec3 BodyInterface::GetAngularVelocity(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetAngularVelocity() : Vec3::sZero();
}

// These are two separately locked calls, so another thread may run between the linear and angular
// updates.
void BodyInterface::SetLinearAndAngularVelocity(const BodyID& bodyID, Vec3Arg velocity, Vec3Arg angularVelocity)
{
    SetLinearVelocity(bodyID, velocity);
    SetAngularVelocity(bodyID, angularVelocity);
}

// Unknown IDs report Static.
EMotionType BodyInterface::GetMotionType(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetMotionType() : EMotionType::Static;
}

ObjectLayer BodyInterface::GetObjectLayer(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetObjectLayer() : cObjectLayerInvalid;
}

float BodyInterface::GetFriction(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetFriction() : 0.0f;
}

// Friction is written both to the layer's body, for GetFriction, and to the Bullet body, which
// uses it in the simulation.
void BodyInterface::SetFriction(const BodyID& bodyID, float friction)
{
    CallLock lock(*this);
    if (Body* body = mWorld->tryGetBody(bodyID)) {
        Shim::Access::setFriction(*body, friction);
        Shim::Access::bulletBody(*body).setFriction(friction);
    }
}

float BodyInterface::GetRestitution(const BodyID& bodyID) const
{
    CallLock lock(*this);
    const Body* body = mWorld->tryGetBody(bodyID);
    return body != nullptr ? body->GetRestitution() : 0.0f;
}

// Written to both places, as in SetFriction.
void BodyInterface::SetRestitution(const BodyID& bodyID, float restitution)
{
    CallLock lock(*this);
    if (Body* body = mWorld->tryGetBody(bodyID)) {
        Shim::Access::setRestitution(*body, restitution);
        Shim::Access::bulletBody(*body).setRestitution(restitution);
    }
}

} // namespace JPH
