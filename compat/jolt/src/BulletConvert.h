#pragma once
// Conversions between the layer's math types and Bullet's (both single precision, same x, y, z, w order).

#include <Jolt/Jolt.h>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

namespace JPH::Shim {

inline btVector3 toBullet(Vec3Arg v) { return btVector3(v.GetX(), v.GetY(), v.GetZ()); }
inline btQuaternion toBullet(QuatArg q) { return btQuaternion(q.GetX(), q.GetY(), q.GetZ(), q.GetW()); }
inline Vec3 toJolt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline Quat toJolt(const btQuaternion& q) { return Quat(q.x(), q.y(), q.z(), q.w()); }

} // namespace JPH::Shim
