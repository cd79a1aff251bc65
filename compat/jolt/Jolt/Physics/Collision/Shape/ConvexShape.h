#pragma once

#include <Jolt/Physics/Collision/PhysicsMaterial.h>
#include <Jolt/Physics/Collision/Shape/Shape.h>

namespace JPH {

/// Settings shared by convex shapes.
class ConvexShapeSettings : public ShapeSettings {
public:
    ConvexShapeSettings() = default;
    explicit ConvexShapeSettings(const PhysicsMaterial* material) : mMaterial(material) {}

    /// Density in kg/m^3; mass and inertia of dynamic bodies follow from it.
    void SetDensity(float density) { mDensity = density; }

    /// Surface material (may be null).
    RefConst<PhysicsMaterial> mMaterial;
    /// Density in kg/m^3.
    float mDensity = 1000.0f;
};

/// Base of convex shapes.
class ConvexShape : public Shape {
public:
    /// Density in kg/m^3.
    float GetDensity() const { return mDensity; }

protected:
    explicit ConvexShape(float density) : mDensity(density) {}

private:
    float mDensity;
};

} // namespace JPH
