#pragma once
// Three-component float vector.

#include <Jolt/Math/Float3.h>
#include <Jolt/Math/Math.h>

namespace JPH {

class Vec3;
/// Vectors are passed by value.
using Vec3Arg = const Vec3;

/// A 3D vector (metres, metres per second, ... as the caller means it).
class Vec3 {
public:
    /// The zero vector.
    constexpr Vec3() = default;
    constexpr Vec3(float x, float y, float z) : mX(x), mY(y), mZ(z) {}
    explicit constexpr Vec3(const Float3& v) : mX(v.x), mY(v.y), mZ(v.z) {}

    static constexpr Vec3 sZero() { return Vec3(); }
    /// (v, v, v).
    static constexpr Vec3 sReplicate(float v) { return Vec3(v, v, v); }
    static constexpr Vec3 sAxisX() { return Vec3(1, 0, 0); }
    static constexpr Vec3 sAxisY() { return Vec3(0, 1, 0); }
    static constexpr Vec3 sAxisZ() { return Vec3(0, 0, 1); }

    float GetX() const { return mX; }
    float GetY() const { return mY; }
    float GetZ() const { return mZ; }
    void SetX(float x) { mX = x; }
    void SetY(float y) { mY = y; }
    void SetZ(float z) { mZ = z; }
    /// Component by index 0..2.
    float operator[](unsigned index) const { return index == 0 ? mX : (index == 1 ? mY : mZ); }

    bool operator==(Vec3Arg o) const { return mX == o.mX && mY == o.mY && mZ == o.mZ; }
    bool operator!=(Vec3Arg o) const { return !(*this == o); }

    Vec3 operator+(Vec3Arg o) const { return Vec3(mX + o.mX, mY + o.mY, mZ + o.mZ); }
    Vec3 operator-(Vec3Arg o) const { return Vec3(mX - o.mX, mY - o.mY, mZ - o.mZ); }
    /// Component-wise product.
    Vec3 operator*(Vec3Arg o) const { return Vec3(mX * o.mX, mY * o.mY, mZ * o.mZ); }
    /// Component-wise quotient.
    Vec3 operator/(Vec3Arg o) const { return Vec3(mX / o.mX, mY / o.mY, mZ / o.mZ); }
    Vec3 operator*(float s) const { return Vec3(mX * s, mY * s, mZ * s); }
    friend Vec3 operator*(float s, Vec3Arg v) { return v * s; }
    Vec3 operator/(float s) const { return Vec3(mX / s, mY / s, mZ / s); }
    Vec3 operator-() const { return Vec3(-mX, -mY, -mZ); }
    Vec3& operator+=(Vec3Arg o) { return *this = *this + o; }
    Vec3& operator-=(Vec3Arg o) { return *this = *this - o; }
    Vec3& operator*=(float s) { return *this = *this * s; }
    Vec3& operator/=(float s) { return *this = *this / s; }

    float Dot(Vec3Arg o) const { return mX * o.mX + mY * o.mY + mZ * o.mZ; }
    Vec3 Cross(Vec3Arg o) const
    {
        return Vec3(mY * o.mZ - mZ * o.mY, mZ * o.mX - mX * o.mZ, mX * o.mY - mY * o.mX);
    }
    float LengthSq() const { return Dot(*this); }
    float Length() const { return Sqrt(LengthSq()); }
    /// Unit vector in the same direction (undefined for the zero vector).
    Vec3 Normalized() const { return *this / Length(); }
    /// Unit vector, or `zeroValue` when the length is (almost) zero.
    Vec3 NormalizedOr(Vec3Arg zeroValue) const
    {
        const float lengthSq = LengthSq();
        return lengthSq <= 1.0e-30f ? zeroValue : *this / Sqrt(lengthSq);
    }
    /// True when the squared length is at most `maxDistSq`.
    bool IsNearZero(float maxDistSq = 1.0e-12f) const { return LengthSq() <= maxDistSq; }
    /// True when the length is 1 within `tolerance` (on the squared length).
    bool IsNormalized(float tolerance = 1.0e-6f) const { return std::abs(LengthSq() - 1.0f) <= tolerance; }
    /// True when every component differs from `o`'s by at most sqrt(`maxDistSq`) in total.
    bool IsClose(Vec3Arg o, float maxDistSq = 1.0e-12f) const { return (o - *this).LengthSq() <= maxDistSq; }
    float ReduceMin() const { return std::min(mX, std::min(mY, mZ)); }
    float ReduceMax() const { return std::max(mX, std::max(mY, mZ)); }
    Vec3 Abs() const { return Vec3(std::abs(mX), std::abs(mY), std::abs(mZ)); }
    void StoreFloat3(Float3* out) const { *out = Float3(mX, mY, mZ); }

private:
    float mX = 0.0f;
    float mY = 0.0f;
    float mZ = 0.0f;
};

/// Positions: the layer is single precision, so a position is a Vec3.
using RVec3 = Vec3;
using RVec3Arg = const Vec3;

} // namespace JPH
