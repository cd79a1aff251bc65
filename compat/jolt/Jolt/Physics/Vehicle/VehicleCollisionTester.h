#pragma once
// How a vehicle's wheels find the ground.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Collision/ObjectLayer.h>

namespace JPH {

class VehicleConstraint;

namespace Shim {
struct WheelCast;
struct WheelHit;
} // namespace Shim

/// Finds what a wheel stands on. Bodies are tested with the physics system's filters as if the wheel were a
/// body in GetObjectLayer(). Hand it to VehicleConstraint::SetVehicleCollisionTester.
class VehicleCollisionTester : public RefTarget<VehicleCollisionTester>, public NonCopyable {
public:
    VehicleCollisionTester() = default;
    /// Tests against the bodies that a body in `objectLayer` would collide with.
    explicit VehicleCollisionTester(ObjectLayer objectLayer) : mObjectLayer(objectLayer) {}
    virtual ~VehicleCollisionTester() = default;

    /// The layer the wheels test as.
    ObjectLayer GetObjectLayer() const { return mObjectLayer; }
    void SetObjectLayer(ObjectLayer objectLayer) { mObjectLayer = objectLayer; }

private:
    friend class VehicleConstraint;

    /// Layer-internal: finds the ground along one wheel's suspension; false when there is none.
    virtual bool ShimCastWheel(const Shim::WheelCast& cast, Shim::WheelHit& hit) const = 0;

    ObjectLayer mObjectLayer = cObjectLayerInvalid;
};

/// Casts one ray per wheel from the suspension attachment along the suspension direction, over the suspension's
/// maximum length plus the wheel radius. Back faces are ignored, and so is ground steeper than the maximum slope.
class VehicleCollisionTesterRay : public VehicleCollisionTester {
public:
    /// `up` is the world up direction for the slope test; `maxSlopeAngle` in radians (ground whose normal is
    /// further than this from `up` is not driven on).
    explicit VehicleCollisionTesterRay(ObjectLayer objectLayer, Vec3Arg up = Vec3::sAxisY(),
                                       float maxSlopeAngle = DegreesToRadians(80.0f));

private:
    bool ShimCastWheel(const Shim::WheelCast& cast, Shim::WheelHit& hit) const override;

    Vec3 mUp;
    float mCosMaxSlopeAngle;
};

} // namespace JPH
