#pragma once
// Meshes: GeometryData in CPU memory (read from a model file or made by a shape generator) and
// Geometry, the same streams in host-coherent GPU buffers ready to draw.

#include "Vulkan/VulkanVars.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

/// A mesh in CPU memory, in model space. Per-vertex vectors hold one entry per position when complete;
/// a model whose meshes lack an attribute leaves that vector short (empty for a single such mesh).
struct GeometryData {
    std::vector<glm::vec3> positions;          ///< vertex positions
    std::vector<uint32_t> indices;             ///< triangle list, three indices per triangle
    std::vector<glm::vec3> colors;             ///< rgb 0..1; empty for a textured mesh
    std::vector<glm::vec3> normals;            ///< per-vertex normals
    std::vector<glm::vec3> textureCoordinates; ///< (u, v, 0), v as the file has it (not flipped)
};

/// A mesh in host-coherent GPU buffers. Owns its buffers until destroyGeometryGpuMemory; scene objects
/// hold copies that never destroy it. A null `colors` buffer marks a mesh without vertex colours.
struct Geometry {
    VulkanBuffer positions;        ///< 12 bytes per vertex
    VulkanBuffer indices;          ///< 4 bytes per index
    uint32_t numberOfIndices = 0;  ///< indices, not bytes
    VulkanBuffer colors;           ///< 12 bytes per vertex, or all zero when the mesh has no colours
    VulkanBuffer normals;          ///< 12 bytes per vertex
    VulkanBuffer textureCoordinates; ///< 12 bytes per vertex
};

// ---- Model files ---------------------------------------------------------------------------------

/// Reads a model file through Assimp with no post-processing: every mesh's vertices in order, the first
/// three indices of each face (offset by the vertices of the meshes before it), normals and the first
/// texture-coordinate set where present, and colours from the first vertex-colour set or else from the
/// mesh material's diffuse colour. A file that cannot be read gives an error line naming it and empty
/// data; so do a model with a coordinate that is NaN or infinite in any of its streams, and a model or
/// material library that is no regular file (a FIFO, a device, a directory). A file read without a
/// single triangle in it (for example one that is no model) gives an error line naming it too and data
/// without indices: the vertices it did hold are kept, the upload refuses the mesh. A material library
/// the importer fails on is named in an error line of its own before the model's; one with a texture map
/// or an anisotropy statement before its first newmtl, which would crash the importer, is refused
/// before the importer reads it, with an error line naming the statement and its line, and so is one
/// in UTF-16 or UTF-32 (see MaterialLibrary.h).
GeometryData loadModel(std::string path);

/// As loadModel(path); with `withoutColors` the colours stay empty whatever the file holds, so the mesh
/// is drawn textured.
GeometryData loadModel(std::string path, bool withoutColors);

// ---- GPU upload ----------------------------------------------------------------------------------

/// Creates and fills one host-coherent buffer per stream; an empty `colors` gives a null buffer. Streams
/// shorter than `positions` are completed on the GPU (normals (0, 1, 0), texture coordinates 0, colours
/// white) so every draw reads valid data. Fatal when `positions` or `indices` is empty.
Geometry createAndUploadIntoGpuMemory(VulkanVars& vars, const GeometryData& data);

/// Destroys the buffers of `geometry` and zeroes them. The GPU must no longer use them.
void destroyGeometryGpuMemory(VulkanVars& vars, Geometry& geometry);

// ---- Shape generators ----------------------------------------------------------------------------
// All generators give counter-clockwise triangles seen from the side the normals point to.

/// A box centred on the origin: 24 vertices (four per face, faces +z, -z, +x, -x, +y, -y), 36 indices,
/// face normals, texture coordinates 0..1 per face, no colours.
GeometryData createBoxGeometry(float width, float height, float depth);

/// A box open at +z and seen from inside (back, right, left, ceiling, floor walls): 20 vertices with
/// inward normals, a fixed colour per wall and texture coordinates; 30 indices.
GeometryData createCornellBoxGeometry(float width, float height, float depth);

/// A UV sphere centred on the origin: two poles (vertices 0 and 1) and latitudeSegments - 1 rings of
/// longitudeSegments vertices; 2 + n (m - 1) vertices, 6 n (m - 1) indices. The pole normals have the
/// radius as their length. Empty for longitudeSegments 0 or latitudeSegments below 2.
GeometryData createSphereGeometry(unsigned longitudeSegments, unsigned latitudeSegments, float radius);

/// A closed cylinder along +y centred on the origin: two cap centres, then four vertices per segment
/// (bottom rim, bottom side, top rim, top side); 2 + 4 n vertices, 12 n indices. Empty for 0 segments.
GeometryData createCylinderGeometry(unsigned segments, float height, float radius);

/// A closed tube of `radius` along the Bézier curve of `controlPoints`, sampled at curveSegments + 1
/// points, with `segments` vertices per ring and a flat cap at each end. Empty when there are no
/// control points or either segment count is 0.
GeometryData createBezierCylinderGeometry(unsigned segments, std::vector<glm::vec3> controlPoints,
                                          unsigned curveSegments, float radius);

// ---- Bézier curves -------------------------------------------------------------------------------

/// count + 1 points of the curve at t = i / count for i = 0..count (the start point alone for count 0,
/// nothing for a negative count).
std::vector<glm::vec3> generateBezierCurve(const std::vector<glm::vec3>& controlPoints, int count);

/// The point at parameter t (0..1) of the Bézier curve of the control points; (0, 0, 0) for none.
glm::vec3 calculateBezierPoint(const std::vector<glm::vec3>& controlPoints, float t);

/// n over k in 32-bit integers, divided after each multiplication; 1 for k <= 0.
int binomialCoefficient(int n, int k);
