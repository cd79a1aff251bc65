/*
 * Records which two bodies touch and which part of each (for a mesh, the triangle), fixed at
 * construction and read back through the getters. Equality compares all four IDs in order, so the
 * same contact with the two sides swapped is a different pair.
 */
#pragma once

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Collision/Shape/SubShapeID.h>

namespace JPH {

/// The two bodies and sub shapes of a contact.
class SubShapeIDPair {
public:
    // Both sub shape IDs start empty (all bits set), which stands for whole shapes.
    SubShapeIDPair() = default;
    SubShapeIDPair(const BodyID& body1, const SubShapeID& subShape1, const BodyID& body2, const SubShapeID& subShape2)
        : mBody1ID(body1), mSubShapeID1(subShape1), mBody2ID(body2), mSubShapeID2(subShape2) {}

    const BodyID& GetBody1ID() const { return mBody1ID; }
    const SubShapeID& GetSubShapeID1() const { return mSubShapeID1; }
    const BodyID& GetBody2ID() const { return mBody2ID; }
    const SubShapeID& GetSubShapeID2() const { return mSubShapeID2; }

    bool operator==(const SubShapeIDPair& o) const
    {
        return mBody1ID == o.mBody1ID && mSubShapeID1 == o.mSubShapeID1 && mBody2ID == o.mBody2ID
            && mSubShapeID2 == o.mSubShapeID2;
    }

private:
    BodyID mBody1ID;
    SubShapeID mSubShapeID1;
    BodyID mBody2ID;
    SubShapeID mSubShapeID2;
};

} // namespace JPH
