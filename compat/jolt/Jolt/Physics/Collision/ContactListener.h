#pragma once
// Contact callbacks of the physics step.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Collision/CollideShape.h>
#include <Jolt/Physics/Collision/Shape/SubShapeID.h>
#include <Jolt/Physics/Collision/Shape/SubShapeIDPair.h>

#include <cstddef>

namespace JPH {

class Body;

/// Contact points of a manifold (at most 64).
class ContactPoints {
public:
    static constexpr uint cCapacity = 64;

    uint size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    uint capacity() const { return cCapacity; }
    void clear() { mSize = 0; }
    /// Appends a point; ignored when full.
    void push_back(Vec3Arg point)
    {
        if (mSize < cCapacity)
            mPoints[mSize++] = point;
    }
    const Vec3& operator[](uint index) const { return mPoints[index]; }
    Vec3& operator[](uint index) { return mPoints[index]; }

private:
    Vec3 mPoints[cCapacity];
    uint mSize = 0;
};

/// The contact between two bodies.
class ContactManifold {
public:
    /// Swaps the roles of body 1 and body 2.
    ContactManifold SwapShapes() const
    {
        ContactManifold swapped = *this;
        swapped.mWorldSpaceNormal = -mWorldSpaceNormal;
        swapped.mSubShapeID1 = mSubShapeID2;
        swapped.mSubShapeID2 = mSubShapeID1;
        swapped.mRelativeContactPointsOn1 = mRelativeContactPointsOn2;
        swapped.mRelativeContactPointsOn2 = mRelativeContactPointsOn1;
        return swapped;
    }

    /// Contact point `index` on body 1, world space.
    RVec3 GetWorldSpaceContactPointOn1(uint index) const { return mBaseOffset + mRelativeContactPointsOn1[index]; }
    /// Contact point `index` on body 2, world space.
    RVec3 GetWorldSpaceContactPointOn2(uint index) const { return mBaseOffset + mRelativeContactPointsOn2[index]; }

    /// Offset all contact points are relative to (body 1's centre of mass).
    RVec3 mBaseOffset;
    /// Unit normal, world space: the direction body 2 must move to separate.
    Vec3 mWorldSpaceNormal;
    /// Penetration depth, metres (negative: the bodies are still apart, a speculative contact).
    float mPenetrationDepth = 0.0f;
    SubShapeID mSubShapeID1;
    SubShapeID mSubShapeID2;
    /// Contact points on body 1, relative to mBaseOffset.
    ContactPoints mRelativeContactPointsOn1;
    /// Contact points on body 2, relative to mBaseOffset.
    ContactPoints mRelativeContactPointsOn2;
};

/// Settings of one contact that a listener may change.
class ContactSettings {
public:
    /// Friction of the pair (by default the geometric mean of the bodies' frictions).
    float mCombinedFriction = 0.0f;
    /// Restitution of the pair (by default the larger of the two).
    float mCombinedRestitution = 0.0f;
    float mInvMassScale1 = 1.0f;
    float mInvInertiaScale1 = 1.0f;
    float mInvMassScale2 = 1.0f;
    float mInvInertiaScale2 = 1.0f;
    /// True: the contact is reported but gives no collision response.
    bool mIsSensor = false;
};

/// What OnContactValidate decides.
enum class ValidateResult {
    AcceptAllContactsForThisBodyPair,
    AcceptContact,
    RejectContact,
    RejectAllContactsForThisBodyPair,
};

/// Receives contact events of the step. Callbacks run during PhysicsSystem::Update (on worker threads in
/// the real library); they may read the bodies but must not call the locking body interface.
class ContactListener {
public:
    virtual ~ContactListener() = default;

    /// A pair is about to touch for the first time; may refuse the contact.
    virtual ValidateResult OnContactValidate([[maybe_unused]] const Body& body1, [[maybe_unused]] const Body& body2,
                                             [[maybe_unused]] RVec3Arg baseOffset,
                                             [[maybe_unused]] const CollideShapeResult& collisionResult)
    {
        return ValidateResult::AcceptAllContactsForThisBodyPair;
    }

    /// A pair started touching this step (body1's ID is below body2's).
    virtual void OnContactAdded([[maybe_unused]] const Body& body1, [[maybe_unused]] const Body& body2,
                                [[maybe_unused]] const ContactManifold& manifold,
                                [[maybe_unused]] ContactSettings& settings) {}

    /// A pair that touched last step still touches.
    virtual void OnContactPersisted([[maybe_unused]] const Body& body1, [[maybe_unused]] const Body& body2,
                                    [[maybe_unused]] const ContactManifold& manifold,
                                    [[maybe_unused]] ContactSettings& settings) {}

    /// A pair stopped touching (or both bodies fell asleep). The bodies may be gone: only the IDs are given.
    virtual void OnContactRemoved([[maybe_unused]] const SubShapeIDPair& subShapePair) {}
};

} // namespace JPH
