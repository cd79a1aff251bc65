#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// A triangle given by its three vertices; counter-clockwise seen from the front.
class Triangle {
public:
    Triangle() = default;
    Triangle(const Float3& v1, const Float3& v2, const Float3& v3, uint32 materialIndex = 0, uint32 userData = 0)
        : mV {v1, v2, v3}, mMaterialIndex(materialIndex), mUserData(userData) {}
    Triangle(Vec3Arg v1, Vec3Arg v2, Vec3Arg v3, uint32 materialIndex = 0, uint32 userData = 0)
        : mV {Float3(v1.GetX(), v1.GetY(), v1.GetZ()), Float3(v2.GetX(), v2.GetY(), v2.GetZ()),
              Float3(v3.GetX(), v3.GetY(), v3.GetZ())},
          mMaterialIndex(materialIndex), mUserData(userData) {}

    Float3 mV[3];
    /// Index into the mesh's material list.
    uint32 mMaterialIndex = 0;
    /// Free for the user.
    uint32 mUserData = 0;
};

using TriangleList = Array<Triangle>;

} // namespace JPH
