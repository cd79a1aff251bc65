#pragma once

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Collision/Shape/SubShapeID.h>

namespace JPH {

/// One collision between two shapes, as given to ContactListener::OnContactValidate.
/// Points are relative to the base offset given with it.
class CollideShapeResult {
public:
    /// Deepest point on shape 1.
    Vec3 mContactPointOn1;
    /// Deepest point on shape 2.
    Vec3 mContactPointOn2;
    /// Direction to move shape 2 out of collision along the shortest path (not normalised).
    Vec3 mPenetrationAxis;
    /// Penetration depth, metres (negative when the shapes are still apart).
    float mPenetrationDepth = 0.0f;
    SubShapeID mSubShapeID1;
    SubShapeID mSubShapeID2;
    /// The body of shape 2.
    BodyID mBodyID2;
};

} // namespace JPH
