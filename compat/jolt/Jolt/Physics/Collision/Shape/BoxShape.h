#pragma once

#include <Jolt/Physics/Collision/Shape/ConvexShape.h>
#include <Jolt/Physics/PhysicsSettings.h>

namespace JPH {

/// Settings of a box centred on its body's position.
class BoxShapeSettings final : public ConvexShapeSettings {
public:
    BoxShapeSettings() = default;
    /// `halfExtent` in metres (each >= 0 and >= `convexRadius`); the box's edges are rounded by
    /// `convexRadius` while its outer size stays 2 x `halfExtent`.
    explicit BoxShapeSettings(Vec3Arg halfExtent, float convexRadius = cDefaultConvexRadius,
                              const PhysicsMaterial* material = nullptr)
        : ConvexShapeSettings(material), mHalfExtent(halfExtent), mConvexRadius(convexRadius) {}

    /// Errors: "Invalid half extent" (a component below 0), "Invalid convex radius" (radius below 0 or
    /// above the smallest half extent; equal is allowed).
    ShapeResult Create() const override;

    /// Half the box's size along each axis, metres.
    Vec3 mHalfExtent = Vec3::sZero();
    /// Rounding radius of the edges, metres.
    float mConvexRadius = 0.0f;
};

/// A box shape.
class BoxShape final : public ConvexShape {
public:
    /// Half the outer size, metres.
    Vec3 GetHalfExtent() const { return mHalfExtent; }
    /// Rounding radius of the edges, metres.
    float GetConvexRadius() const { return mConvexRadius; }

private:
    friend struct Shim::Access;
    BoxShape(Vec3Arg halfExtent, float convexRadius, float density)
        : ConvexShape(density), mHalfExtent(halfExtent), mConvexRadius(convexRadius) {}

    Vec3 mHalfExtent;
    float mConvexRadius;
};

} // namespace JPH
