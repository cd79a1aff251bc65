#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// A triangle as three indices into a vertex list.
class IndexedTriangleNoMaterial {
public:
    IndexedTriangleNoMaterial() = default;
    constexpr IndexedTriangleNoMaterial(uint32 i1, uint32 i2, uint32 i3) : mIdx {i1, i2, i3} {}

    bool operator==(const IndexedTriangleNoMaterial& o) const
    {
        return mIdx[0] == o.mIdx[0] && mIdx[1] == o.mIdx[1] && mIdx[2] == o.mIdx[2];
    }

    uint32 mIdx[3] = {0, 0, 0};
};

/// An indexed triangle with a material index and user data.
class IndexedTriangle : public IndexedTriangleNoMaterial {
public:
    IndexedTriangle() = default;
    constexpr IndexedTriangle(uint32 i1, uint32 i2, uint32 i3, uint32 materialIndex = 0, uint32 userData = 0)
        : IndexedTriangleNoMaterial(i1, i2, i3), mMaterialIndex(materialIndex), mUserData(userData) {}

    uint32 mMaterialIndex = 0;
    uint32 mUserData = 0;
};

using VertexList = Array<Float3>;
using IndexedTriangleList = Array<IndexedTriangle>;

} // namespace JPH
