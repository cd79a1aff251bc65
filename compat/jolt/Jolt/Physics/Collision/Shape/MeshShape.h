#pragma once

#include <Jolt/Geometry/IndexedTriangle.h>
#include <Jolt/Geometry/Triangle.h>
#include <Jolt/Physics/Collision/PhysicsMaterial.h>
#include <Jolt/Physics/Collision/Shape/Shape.h>

namespace JPH {

/// Settings of a static triangle mesh. Front faces are counter-clockwise seen from outside.
/// A mesh shape can only be used by static (or kinematic) bodies.
class MeshShapeSettings final : public ShapeSettings {
public:
    MeshShapeSettings() = default;
    /// Welds vertices closer than 0.1 mm into an indexed mesh, then calls Sanitize.
    explicit MeshShapeSettings(const TriangleList& triangles, PhysicsMaterialList materials = PhysicsMaterialList());
    /// Takes an indexed mesh as it is, then calls Sanitize.
    MeshShapeSettings(VertexList vertices, IndexedTriangleList triangles,
                      PhysicsMaterialList materials = PhysicsMaterialList());

    /// Drops degenerate triangles (a repeated index or no area) and duplicates of earlier ones.
    void Sanitize();

    /// Errors: "Need triangles to create a mesh shape!" when no triangle is left, and an error for an
    /// index outside the vertex list or a material index outside the material list.
    ShapeResult Create() const override;

    /// Vertex positions, metres.
    VertexList mTriangleVertices;
    /// Triangles as indices into mTriangleVertices.
    IndexedTriangleList mIndexedTriangles;
    /// Materials, indexed by the triangles' material index.
    PhysicsMaterialList mMaterials;
    /// Triangles per leaf of the bounding-volume tree.
    uint mMaxTrianglesPerLeaf = 8;
    /// Cosine of the angle below which an edge between two triangles counts as flat (cos 5 degrees).
    float mActiveEdgeCosThresholdAngle = 0.996195f;
    /// Whether per-triangle user data is kept.
    bool mPerTriangleUserData = false;
};

/// A triangle mesh shape.
class MeshShape final : public Shape {
public:
    /// Number of triangles.
    uint GetNumTriangles() const { return mNumTriangles; }

private:
    friend struct Shim::Access;
    explicit MeshShape(uint numTriangles) : mNumTriangles(numTriangles) {}

    uint mNumTriangles;
};

} // namespace JPH
