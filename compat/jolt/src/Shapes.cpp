// Box and triangle-mesh shapes on Bullet.

#include "BulletConvert.h"
#include "Registry.h"
#include "ShimData.h"

#include <Jolt/Core/IssueReporting.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace JPH {

// Builds box and triangle-mesh shapes whose collision geometry is a Bullet shape held in a
// ShapeData attached to the public Shape. Each settings object validates its input, builds the
// Bullet side and mass properties per unit density, and caches the result. Later Create calls
// therefore return the same shape or the same error. Mesh settings weld nearby vertices when built
// from loose triangles, and both mesh constructors strip degenerate and duplicate triangles before
// Create sees them. Every Create fails until the type registry reports registered.
Shape::Shape() = default;
Shape::~Shape() = default;

namespace {

/// Vertices closer than this are one vertex, metres.
constexpr float cWeldDistance = 1.0e-4f;
/// Triangles with |(v1-v0) x (v2-v0)|^2 at or below this have no area.
constexpr float cDegenerateAreaSq = 1.0e-12f;

// Sets an error on result and returns false when types are not registered. Callers return before
// caching in that case, so a later Create after RegisterTypes can still succeed.
bool registeredOrError(ShapeResult& result)
{
    if (Shim::typesRegistered())
        return true;
    result.SetError("JoltShim: RegisterTypes must be called before creating shapes");
    return false;
}

// Widens a stored Float3 to Vec3 for cross products; the index must already be range-checked.
Vec3 vertex(const VertexList& vertices, uint32 index) { return Vec3(vertices[index]); }

} // namespace

// Validates, builds the Bullet box and attaches it to a new BoxShape. Successful and failed
// results alike are cached.
ShapeSettings::ShapeResult BoxShapeSettings::Create() const
{
    if (!mCachedResult.IsEmpty())
        return mCachedResult;
    ShapeResult result;
    if (!registeredOrError(result))
        return result;
    // A negative half extent on any axis is rejected first. For example, (1, -0.1, 1) gives
    // "Invalid half extent" whatever the radius is.
    if (mHalfExtent.ReduceMin() < 0.0f) {
        result.SetError("Invalid half extent");
    } else if (mConvexRadius < 0.0f || mHalfExtent.ReduceMin() < mConvexRadius) {
        result.SetError("Invalid convex radius");
    } else {
        // Rounding cannot exceed the thinnest half size. For example, half extent (0.5, 1, 1) with
        // radius 0.6 fails, and with radius 0.5 it passes.
        auto data = std::make_unique<Shim::ShapeData>();
        // Bullet keeps the outer size when the margin changes, so the solid is the box rounded by the
        // radius: the same solid as here.
        auto box = std::make_unique<btBoxShape>(Shim::toBullet(mHalfExtent));
        box->setMargin(mConvexRadius);
        // Face contacts from clipping the box polyhedron: a full, stable manifold in one step.
        box->initializePolyhedralFeatures();
        const Vec3 h = mHalfExtent;
        // Volume of the full box, whose edges are twice the half extents. For example, h = (1, 2,
        // 3) gives 8 * 6 = 48 m^3.
        data->volume = 8.0f * h.GetX() * h.GetY() * h.GetZ();
        // Solid-box inertia divided by mass: m(a^2+b^2)/12 with a = 2h reduces to (h^2+h^2)/3. For
        // h = (1, 2, 3) the x component is (4 + 9) / 3 = 13/3.
        data->inertiaPerMass = btVector3((h.GetY() * h.GetY() + h.GetZ() * h.GetZ()) / 3.0f,
                                         (h.GetX() * h.GetX() + h.GetZ() * h.GetZ()) / 3.0f,
                                         (h.GetX() * h.GetX() + h.GetY() * h.GetY()) / 3.0f);
        data->shape = std::move(box);
        // The public shape keeps its own copy of the settings, and the Bullet side is attached
        // after construction through Access.
        Shape* shape = Shim::Access::newBoxShape(mHalfExtent, mConvexRadius, mDensity);
        Shim::Access::setData(*shape, std::move(data));
        result.Set(shape);
    }
    // Caches the result so repeated Create calls share one shape instead of building new Bullet
    // geometry.
    mCachedResult = result;
    return result;
}

// Turns a loose triangle list into an indexed mesh by welding vertices, then sanitizes it.
// Triangles keep their material index and user data.
MeshShapeSettings::MeshShapeSettings(const TriangleList& triangles, PhysicsMaterialList materials)
    : mMaterials(std::move(materials))
{
    // Weld on a grid of the weld distance; vertices that fall into the same cell are one vertex.
    std::map<std::tuple<long long, long long, long long>, uint32> cells;
    // Maps a vertex to its welded index. The cell key rounds each coordinate divided by 1e-4, so x
    // = 0.00012 lands in cell 1. The first vertex to reach a cell is stored, and later vertices in
    // that cell reuse its index.
    auto indexOf = [&](const Float3& v) {
        const auto key = std::make_tuple(std::llround(v.x / cWeldDistance), std::llround(v.y / cWeldDistance),
                                         std::llround(v.z / cWeldDistance));
        // try_emplace only inserts when the cell is new. The candidate index is the current vertex
        // count, which is exactly where push_back will put it.
        const auto [it, inserted] = cells.try_emplace(key, uint32(mTriangleVertices.size()));
        if (inserted)
            mTriangleVertices.push_back(v);
        return it->second;
    };
    mIndexedTriangles.reserve(triangles.size());
    for (const Triangle& t : triangles) {
        const uint32 i0 = indexOf(t.mV[0]);
        const uint32 i1 = indexOf(t.mV[1]);
        const uint32 i2 = indexOf(t.mV[2]);
        mIndexedTriangles.emplace_back(i0, i1, i2, t.mMaterialIndex, t.mUserData);
    }
    Sanitize();
}

MeshShapeSettings::MeshShapeSettings(VertexList vertices, IndexedTriangleList triangles, PhysicsMaterialList materials)
    : mTriangleVertices(std::move(vertices)), mIndexedTriangles(std::move(triangles)), mMaterials(std::move(materials))
{
    Sanitize();
}

// Drops triangles that would give Bullet nothing to collide with. Repeated corner indices,
// near-zero area and repeats of an earlier triangle are all removed. Order and all other fields of
// the kept triangles are preserved.
void MeshShapeSettings::Sanitize()
{
    // Key of a triangle independent of where its cycle starts: rotate the smallest index first.
    auto cyclicKey = [](const IndexedTriangle& t) {
        // Starts the cycle at the smallest index, so (5, 2, 7) and (2, 7, 5) both give (2, 7, 5).
        // The opposite winding (2, 5, 7) keeps a separate key, so both faces of a double-sided
        // pair survive.
        int first = 0;
        for (int i = 1; i < 3; ++i)
            if (t.mIdx[i] < t.mIdx[first])
                first = i;
        return std::make_tuple(t.mIdx[first], t.mIdx[(first + 1) % 3], t.mIdx[(first + 2) % 3]);
    };
    std::map<std::tuple<uint32, uint32, uint32>, bool> seen;
    IndexedTriangleList kept;
    kept.reserve(mIndexedTriangles.size());
    for (const IndexedTriangle& t : mIndexedTriangles) {
        if (t.mIdx[0] == t.mIdx[1] || t.mIdx[1] == t.mIdx[2] || t.mIdx[0] == t.mIdx[2])
            continue;
        // The area test only runs when all three indices are in range. Otherwise vertex() would
        // read past the list.
        const uint32 count = uint32(mTriangleVertices.size());
        if (t.mIdx[0] < count && t.mIdx[1] < count && t.mIdx[2] < count) {
            const Vec3 v0 = vertex(mTriangleVertices, t.mIdx[0]);
            const Vec3 normal = (vertex(mTriangleVertices, t.mIdx[1]) - v0).Cross(vertex(mTriangleVertices, t.mIdx[2]) - v0);
            // Compares the squared doubled area against 1e-12. For example, a triangle with legs
            // of 1e-6 m has |cross|^2 = 1e-24 and is dropped.
            if (normal.LengthSq() <= cDegenerateAreaSq)
                continue;
        }
        // Out-of-range indices are kept so Create reports them.
        if (!seen.try_emplace(cyclicKey(t), true).second)
            continue;
        // A first occurrence is kept; later triangles with the same cyclic key were skipped above.
        kept.push_back(t);
    }
    mIndexedTriangles = std::move(kept);
}

// Validates indices, copies the mesh into flat arrays owned by ShapeData, and builds a Bullet BVH
// mesh shape over them. As with the box, any result reached after the registration check is
// cached.
ShapeSettings::ShapeResult MeshShapeSettings::Create() const
{
    if (!mCachedResult.IsEmpty())
        return mCachedResult;
    ShapeResult result;
    if (!registeredOrError(result))
        return result;
    const uint32 vertexCount = uint32(mTriangleVertices.size());
    // With no materials listed, index 0 is still accepted, as if there were one default material.
    const uint32 materialCount = std::max<uint32>(1, uint32(mMaterials.size()));
    // Sanitize may have removed every triangle, for example when all of them were degenerate, so
    // this check can trigger even for non-empty input.
    if (mIndexedTriangles.empty()) {
        result.SetError("Need triangles to create a mesh shape!");
        mCachedResult = result;
        return result;
    }
    // Out-of-range vertex indices were deliberately kept by Sanitize so that they are reported
    // here. The first bad triangle decides the error.
    for (const IndexedTriangle& t : mIndexedTriangles) {
        if (t.mIdx[0] >= vertexCount || t.mIdx[1] >= vertexCount || t.mIdx[2] >= vertexCount) {
            result.SetError("Vertex index out of range");
            mCachedResult = result;
            return result;
        }
        if (t.mMaterialIndex >= materialCount) {
            result.SetError("Material index out of range");
            mCachedResult = result;
            return result;
        }
    }

    auto data = std::make_unique<Shim::ShapeData>();
    // Bullet's mesh interface refers to these arrays by pointer and does not copy them. They live
    // in the same ShapeData as the shape and must not be resized afterwards.
    data->vertices.reserve(size_t(vertexCount) * 3);
    for (const Float3& v : mTriangleVertices) {
        data->vertices.push_back(v.x);
        data->vertices.push_back(v.y);
        data->vertices.push_back(v.z);
    }
    data->indices.reserve(mIndexedTriangles.size() * 3);
    for (const IndexedTriangle& t : mIndexedTriangles)
        for (uint32 index : t.mIdx)
            data->indices.push_back(int(index));
    // Strides of three ints and three floats describe tightly packed index triples and xyz
    // vertices.
    data->meshArray = std::make_unique<btTriangleIndexVertexArray>(
        int(mIndexedTriangles.size()), data->indices.data(), int(3 * sizeof(int)), int(vertexCount),
        data->vertices.data(), int(3 * sizeof(float)));
    // Quantized AABB compression and an immediate BVH build. The tree is built here once over the
    // whole mesh.
    auto mesh = std::make_unique<btBvhTriangleMeshShape>(data->meshArray.get(), true, true);
    // Meshes have no convex radius.
    mesh->setMargin(0.0f);
    data->shape = std::move(mesh);

    // The public mesh shape only records the triangle count; the triangle geometry lives on the
    // Bullet side.
    Shape* shape = Shim::Access::newMeshShape(uint(mIndexedTriangles.size()));
    Shim::Access::setData(*shape, std::move(data));
    result.Set(shape);
    mCachedResult = result;
    return result;
}

} // namespace JPH
