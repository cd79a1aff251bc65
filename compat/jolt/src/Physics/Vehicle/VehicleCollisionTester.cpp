/*
 * Casts one wheel's ray into the Bullet world and reports the nearest ground it may stand on.
 * ShimCastWheel builds broad-phase and object-layer filters from the world's filters and the
 * tester's own object layer, then runs Bullet's rayTest from the cast origin along its direction
 * for its length. The WheelRayCallback skips the vehicle body, sensors and filtered layers, and
 * keeps only the closest front-facing hit whose normal is within the slope limit. The kept hit
 * fraction becomes a distance and contact point; the result is false when the world lacks its
 * filters, nothing acceptable is hit, or the hit object has no body.
 */
#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleCollisionTester.h>

#include "BulletConvert.h"
#include "Physics/Vehicle/VehicleMath.h"
#include "World.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

namespace JPH {

namespace {

/// Closest acceptable hit of one wheel ray. Bodies are filtered as the tester's layer would collide with them;
/// back faces of mesh triangles and ground steeper than the slope limit are not hits, and a rejected hit does not
/// shorten the ray, so ground behind a steep face is still found.
class WheelRayCallback : public btCollisionWorld::RayResultCallback {
public:
    WheelRayCallback(const BroadPhaseLayerFilter& broadPhaseFilter, const ObjectLayerFilter& objectLayerFilter,
                     const Body* ignore, Vec3Arg up, float cosMaxSlopeAngle)
        : mBroadPhaseFilter(broadPhaseFilter),
          mObjectLayerFilter(objectLayerFilter),
          mIgnore(ignore),
          mUp(up),
          mCosMaxSlopeAngle(cosMaxSlopeAngle)
    {
        // Triangle back faces are not reported, and the triangle's own normal is kept rather than
        // being flipped to face the ray.
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_KeepUnflippedNormal;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        // Collision objects with no body, the vehicle itself and sensors are never hit.
        const Body* body = Shim::Access::bodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (body == nullptr || body == mIgnore || body->IsSensor())
            return false;
        return mBroadPhaseFilter.ShouldCollide(body->GetBroadPhaseLayer()) &&
               mObjectLayerFilter.ShouldCollide(body->GetObjectLayer());
    }

    // A local normal is first turned into world space. Degenerate normals, slopes too steep and
    // hits no nearer than the kept one all return the current fraction, so the ray is never
    // shortened by them. For example, a limit of 80 degrees gives a cosine of about 0.174, so a
    // normal tilted 85 degrees from up (dot about 0.087) is rejected.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        btVector3 normal = normalInWorldSpace
                               ? result.m_hitNormalLocal
                               : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.length2() <= SIMD_EPSILON)
            return m_closestHitFraction;
        normal.normalize();
        if (Shim::toJolt(normal).Dot(mUp) <= mCosMaxSlopeAngle || result.m_hitFraction >= m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        mNormal = normal;
        return m_closestHitFraction;
    }

    // World-space unit normal of the kept hit; read only after hasHit.
    btVector3 mNormal {0, 1, 0};

private:
    const BroadPhaseLayerFilter& mBroadPhaseFilter;
    const ObjectLayerFilter& mObjectLayerFilter;
    const Body* mIgnore;
    Vec3 mUp;
    float mCosMaxSlopeAngle;
};

} // namespace

// The slope limit is stored as a cosine so each hit is tested with a dot product.
VehicleCollisionTesterRay::VehicleCollisionTesterRay(ObjectLayer objectLayer, Vec3Arg up, float maxSlopeAngle)
    : VehicleCollisionTester(objectLayer), mUp(up), mCosMaxSlopeAngle(Cos(maxSlopeAngle))
{
}

bool VehicleCollisionTesterRay::ShimCastWheel(const Shim::WheelCast& cast, Shim::WheelHit& hit) const
{
    const Shim::World& world = Shim::Access::world(*cast.system);
    btDiscreteDynamicsWorld* dynamicsWorld = world.dynamicsWorld();
    // Without a world or its layer filters there is nothing to cast against.
    if (dynamicsWorld == nullptr || world.objectVsBroadPhaseFilter() == nullptr ||
        world.objectLayerPairFilter() == nullptr)
        return false;

    const DefaultBroadPhaseLayerFilter broadPhaseFilter(*world.objectVsBroadPhaseFilter(), GetObjectLayer());
    const DefaultObjectLayerFilter objectLayerFilter(*world.objectLayerPairFilter(), GetObjectLayer());
    WheelRayCallback callback(broadPhaseFilter, objectLayerFilter, cast.vehicleBody, mUp, mCosMaxSlopeAngle);
    const btVector3 from = Shim::toBullet(cast.origin);
    const btVector3 to = Shim::toBullet(cast.origin + cast.direction * cast.length);
    dynamicsWorld->rayTest(from, to, callback);
    if (!callback.hasHit())
        return false;

    hit.body = Shim::Access::bodyOf(callback.m_collisionObject);
    // Bullet reports a fraction of the ray. For example, 0.4 of a 1.5 m cast is 0.6 m.
    hit.distance = callback.m_closestHitFraction * cast.length;
    hit.position = cast.origin + cast.direction * hit.distance;
    hit.normal = Shim::toJolt(callback.mNormal);
    // A hit on a Bullet object with no body counts as no ground.
    return hit.body != nullptr;
}

} // namespace JPH
