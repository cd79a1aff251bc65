#pragma once
// The course library's built-in teapot: the classic Utah teapot surface as one triangle list of
// tightly packed positions. appInitFramework uploads it transformed by appGetTeapotModelMatrix
// (Utils.h): what a pipeline draws is this table scaled by 0.8 with z mirrored.
//
// The two tables below are constants that live as long as the program and need no device. The
// uploaded teapot made from them has a lifetime of its own, from createTeapotGeometry to
// destroyTeapotGeometry, which appInitFramework and appDestroyFramework call (Utils.h, "The
// teapot").

#include <array>
#include <cstdint>

/// Bezier patches of the teapot surface.
inline constexpr uint32_t kTeapotPatchCount = 32;
/// Samples along each side of a patch (a 4 x 4 grid, so 9 cells and 18 triangles per patch).
inline constexpr uint32_t kTeapotGridSize = 4;
/// Positions in the table: 16 per patch.
inline constexpr uint32_t kTeapotPositionCount = kTeapotPatchCount * kTeapotGridSize * kTeapotGridSize;
/// Indices in the table: 3 per triangle, 18 triangles per patch.
inline constexpr uint32_t kTeapotIndexCount = kTeapotPatchCount * (kTeapotGridSize - 1) * (kTeapotGridSize - 1) * 6;

/// One position, three 32-bit floats with no padding (12 bytes, the vertex stride of the upload).
struct TeapotPosition {
    float x;
    float y;
    float z;
};

/// The 512 positions in model units: y up, spout towards +x, handle towards -x, centred on their
/// mean; x from -0.8513 to 0.9491, y from -0.4831 to 0.3990, z from -0.5600 to 0.5600. Patch p
/// holds entries 16p to 16p + 15, row by row.
const std::array<TeapotPosition, kTeapotPositionCount>& appGetTeapotTablePositions();

/// The 1728 indices (576 triangles, every position used), counter-clockwise seen from outside over
/// the positions of this table. The uploaded teapot mirrors z, which makes the same indices
/// clockwise seen from outside: Utils.h says which face to cull there. The lid's top and the
/// bottom's centre are patch corners where a row collapses to one point, so some of their
/// triangles are degenerate; they draw nothing and do no harm.
const std::array<uint32_t, kTeapotIndexCount>& appGetTeapotTableIndices();
