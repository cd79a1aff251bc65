// Bodies and their creation settings: the state the game reads comes straight from the Bullet body.

#include "BulletConvert.h"
#include "ShimData.h"
#include "World.h"

#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Physics/Body/BodyLock.h>

namespace JPH {

Body::Body() = default;
Body::~Body() = default;

// Static bodies are never active, and a body outside the world reports inactive even if its Bullet
// body is still awake.
bool Body::IsActive() const
{
    return !IsStatic() && mShimData->inWorld && mShimData->rigidBody->isActive();
}

bool Body::IsInBroadPhase() const { return mShimData->inWorld; }

RVec3 Body::GetPosition() const { return Shim::toJolt(mShimData->rigidBody->getWorldTransform().getOrigin()); }

Quat Body::GetRotation() const { return Shim::toJolt(mShimData->rigidBody->getWorldTransform().getRotation()); }

// The centre of mass is taken to be the world transform's origin, so point velocities and lever
// arms are measured from there.
RVec3 Body::GetCenterOfMassPosition() const { return GetPosition(); }

// Static bodies report zero; kinematic velocities come from the shim data that BodyInterface
// writes, not from the Bullet body.
Vec3 Body::GetLinearVelocity() const
{
    if (IsStatic())
        return Vec3::sZero();
    if (IsKinematic())
        return mShimData->kinematicLinearVelocity;
    return Shim::toJolt(mShimData->rigidBody->getLinearVelocity());
}

Vec3 Body::GetAngularVelocity() const
{
    if (IsStatic())
        return Vec3::sZero();
    if (IsKinematic())
        return mShimData->kinematicAngularVelocity;
    return Shim::toJolt(mShimData->rigidBody->getAngularVelocity());
}

// Adds v + w x r. For example, linear zero, angular (0,0,1) and a point 1 m along +x from the
// centre give (0,1,0).
Vec3 Body::GetPointVelocity(RVec3Arg point) const
{
    return GetLinearVelocity() + GetAngularVelocity().Cross(point - GetCenterOfMassPosition());
}

// Creates the shape from its settings on first use and caches it. A failed creation leaves mShape
// null and returns null, so the next call tries again.
const Shape* BodyCreationSettings::GetShape() const
{
    if (mShape == nullptr && mShapeSettings != nullptr) {
        const Shape::ShapeResult result = mShapeSettings->Create();
        if (result.IsValid())
            mShape = result.Get().GetPtr();
    }
    return mShape.GetPtr();
}

// An existing shape wins over the settings. With neither present the result holds an error, and a
// successful creation is cached in mShape.
Shape::ShapeResult BodyCreationSettings::ConvertShapeSettings()
{
    Shape::ShapeResult result;
    if (mShape != nullptr) {
        result.Set(const_cast<Shape*>(mShape.GetPtr()));
        return result;
    }
    if (mShapeSettings == nullptr) {
        result.SetError("No shape present!");
        return result;
    }
    result = mShapeSettings->Create();
    if (result.IsValid())
        mShape = result.Get().GetPtr();
    return result;
}

// Plain lookup through the world; no lock is taken here.
Body* BodyLockInterface::TryGetBody(const BodyID& bodyID) const { return mWorld->tryGetBody(bodyID); }

namespace Shim {

// Copies the creation settings onto the body and takes ownership of its per-body data; the shape
// is passed separately from the settings.
void Access::setup(Body& body, BodyID id, const BodyCreationSettings& settings, const Shape* shape,
                   std::unique_ptr<BodyData> data)
{
    body.mID = id;
    body.mObjectLayer = settings.mObjectLayer;
    body.mMotionType = settings.mMotionType;
    body.mIsSensor = settings.mIsSensor;
    body.mAllowSleeping = settings.mAllowSleeping;
    body.mCollideKinematicVsNonDynamic = settings.mCollideKinematicVsNonDynamic;
    body.mFriction = settings.mFriction;
    body.mRestitution = settings.mRestitution;
    body.mUserData = settings.mUserData;
    body.mShape = shape;
    body.mShimData = std::move(data);
}

} // namespace Shim
} // namespace JPH
