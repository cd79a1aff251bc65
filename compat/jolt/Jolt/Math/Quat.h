#pragma once
// Unit quaternion for rotations, stored x, y, z, w.

#include <Jolt/Math/Vec3.h>

namespace JPH {

class Quat;
/// Quaternions are passed by value.
using QuatArg = const Quat;

/// A rotation quaternion (x, y, z imaginary, w real).
class Quat {
public:
    /// The identity rotation.
    constexpr Quat() = default;
    constexpr Quat(float x, float y, float z, float w) : mX(x), mY(y), mZ(z), mW(w) {}

    static constexpr Quat sIdentity() { return Quat(0, 0, 0, 1); }
    /// Rotation of `angle` radians about the unit vector `axis` (right-handed).
    static Quat sRotation(Vec3Arg axis, float angle)
    {
        const float s = Sin(0.5f * angle);
        return Quat(axis.GetX() * s, axis.GetY() * s, axis.GetZ() * s, Cos(0.5f * angle));
    }

    float GetX() const { return mX; }
    float GetY() const { return mY; }
    float GetZ() const { return mZ; }
    float GetW() const { return mW; }
    /// The imaginary part.
    Vec3 GetXYZ() const { return Vec3(mX, mY, mZ); }

    bool operator==(QuatArg o) const { return mX == o.mX && mY == o.mY && mZ == o.mZ && mW == o.mW; }
    bool operator!=(QuatArg o) const { return !(*this == o); }

    /// Composition: (a * b) rotates by b first, then by a.
    Quat operator*(QuatArg o) const
    {
        return Quat(mW * o.mX + mX * o.mW + mY * o.mZ - mZ * o.mY,
                    mW * o.mY - mX * o.mZ + mY * o.mW + mZ * o.mX,
                    mW * o.mZ + mX * o.mY - mY * o.mX + mZ * o.mW,
                    mW * o.mW - mX * o.mX - mY * o.mY - mZ * o.mZ);
    }
    /// Rotates a vector (the quaternion must be normalised).
    Vec3 operator*(Vec3Arg v) const
    {
        const Vec3 u(mX, mY, mZ);
        const Vec3 t = 2.0f * u.Cross(v);
        return v + mW * t + u.Cross(t);
    }
    Quat operator*(float s) const { return Quat(mX * s, mY * s, mZ * s, mW * s); }

    float Dot(QuatArg o) const { return mX * o.mX + mY * o.mY + mZ * o.mZ + mW * o.mW; }
    float LengthSq() const { return Dot(*this); }
    float Length() const { return Sqrt(LengthSq()); }
    /// The inverse rotation of a unit quaternion.
    Quat Conjugated() const { return Quat(-mX, -mY, -mZ, mW); }
    Quat Normalized() const { return *this * (1.0f / Length()); }
    bool IsNormalized(float tolerance = 1.0e-5f) const { return std::abs(LengthSq() - 1.0f) <= tolerance; }
    /// Rotates the X, Y and Z axes.
    Vec3 RotateAxisX() const { return *this * Vec3::sAxisX(); }
    Vec3 RotateAxisY() const { return *this * Vec3::sAxisY(); }
    Vec3 RotateAxisZ() const { return *this * Vec3::sAxisZ(); }

private:
    float mX = 0.0f;
    float mY = 0.0f;
    float mZ = 0.0f;
    float mW = 1.0f;
};

} // namespace JPH
