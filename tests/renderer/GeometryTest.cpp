// Mesh generators, the model reader and the upload's argument checks (no device needed for these).

#include "Geometry.h"

#include "BoundedCall.h"
#include "HeadlessVulkan.h"
#include "PathUtils.h"
#include "TempDir.h"

#include <assimp/Importer.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr float kEps = 1e-5f;

void expectVec(const glm::vec3& actual, const glm::vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, kEps) << what;
    EXPECT_NEAR(actual.y, expected.y, kEps) << what;
    EXPECT_NEAR(actual.z, expected.z, kEps) << what;
}

// Every index is in range, and every triangle turns counter-clockwise around the normal of its vertices.
void expectWindingFollowsNormals(const GeometryData& data)
{
    ASSERT_EQ(data.indices.size() % 3, 0u);
    for (size_t t = 0; t < data.indices.size(); t += 3) {
        const uint32_t a = data.indices[t], b = data.indices[t + 1], c = data.indices[t + 2];
        ASSERT_LT(std::max({a, b, c}), data.positions.size());
        const glm::vec3 face = glm::cross(data.positions[b] - data.positions[a], data.positions[c] - data.positions[a]);
        if (glm::length(face) < 1e-6f) {
            continue; // degenerate on purpose (tube caps)
        }
        EXPECT_GT(glm::dot(face, data.normals[a]), 0.0f) << "triangle " << t / 3;
    }
}

} // namespace

// ---- Box and open box ----------------------------------------------------------------------------

TEST(BoxGeometry, VideoScreenBoxSpansItsSizeWithFacesInOrder)
{
    const GeometryData box = createBoxGeometry(1.76f, 0.99f, 0.1f);
    ASSERT_EQ(box.positions.size(), 24u);
    ASSERT_EQ(box.normals.size(), 24u);
    ASSERT_EQ(box.textureCoordinates.size(), 24u);
    ASSERT_EQ(box.indices.size(), 36u);
    EXPECT_TRUE(box.colors.empty());

    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& p : box.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    expectVec(lo, {-0.88f, -0.495f, -0.05f}, "minimum corner");
    expectVec(hi, {0.88f, 0.495f, 0.05f}, "maximum corner");

    const float W = 0.88f, H = 0.495f, D = 0.05f;
    struct Face {
        glm::vec3 normal;
        glm::vec3 vertex0;
        glm::vec3 uv0;
        glm::vec3 uv2;
    };
    const Face faces[6] = {
        //  normal       vertex 0       uv of vertex 0  uv of vertex 2
        {{0, 0, 1},  {-W, -H, D},  {0, 0, 0}, {1, 1, 0}},
        {{0, 0, -1}, {W, -H, -D},  {1, 1, 0}, {0, 0, 0}},
        {{1, 0, 0},  {W, -H, D},   {0, 0, 0}, {1, 1, 0}},
        {{-1, 0, 0}, {-W, -H, -D}, {0, 0, 0}, {1, 1, 0}},
        {{0, 1, 0},  {-W, H, -D},  {0, 1, 0}, {1, 0, 0}},
        {{0, -1, 0}, {-W, -H, -D}, {0, 0, 0}, {1, 1, 0}},
    };
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        for (uint32_t v = 0; v < 4; ++v) {
            expectVec(box.normals[4 * f + v], faces[f].normal, "normal");
        }
        expectVec(box.positions[4 * f], faces[f].vertex0, "vertex 0");
        expectVec(box.textureCoordinates[4 * f], faces[f].uv0, "uv 0");
        expectVec(box.textureCoordinates[4 * f + 2], faces[f].uv2, "uv 2");
        const uint32_t expected[6] = {4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 2, 4 * f + 3, 4 * f};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(box.indices[6 * f + i], expected[i]);
        }
    }
    expectWindingFollowsNormals(box);
}

TEST(BoxGeometry, OpenBoxFacesInwardsWithWallColours)
{
    const GeometryData room = createCornellBoxGeometry(2.0f, 2.0f, 2.0f);
    ASSERT_EQ(room.positions.size(), 20u);
    ASSERT_EQ(room.colors.size(), 20u);
    ASSERT_EQ(room.indices.size(), 30u);

    // No wall at +z: nothing has the open side's normal, and the floor points up.
    for (const glm::vec3& n : room.normals) {
        EXPECT_NE(n, glm::vec3(0, 0, -1));
    }
    expectVec(room.normals[16], {0, 1, 0}, "floor normal");
    expectVec(room.colors[4], {0.0f, 0.13f, 0.31f}, "right wall");
    expectVec(room.colors[11], {0.49f, 0.06f, 0.22f}, "left wall");
    const uint32_t ceiling[6] = {14, 13, 12, 12, 15, 14};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(room.indices[18 + i], ceiling[i]);
    }
    expectWindingFollowsNormals(room);
}

// ---- Sphere and cylinder -------------------------------------------------------------------------

TEST(SphereGeometry, PolesThenRingsFromNorthToSouth)
{
    const unsigned n = 4, m = 3;
    const float r = 2.0f;
    const GeometryData sphere = createSphereGeometry(n, m, r);
    ASSERT_EQ(sphere.positions.size(), 2 + n * (m - 1));
    ASSERT_EQ(sphere.indices.size(), 6 * n * (m - 1));

    // Poles, with normals as long as the radius.
    expectVec(sphere.positions[0], {0, r, 0}, "north pole");
    expectVec(sphere.normals[0], {0, r, 0}, "north pole normal");
    expectVec(sphere.textureCoordinates[0], {0, 0, 0}, "north pole uv");
    expectVec(sphere.positions[1], {0, -r, 0}, "south pole");
    expectVec(sphere.normals[1], {0, -r, 0}, "south pole normal");
    expectVec(sphere.textureCoordinates[1], {0, 1, 0}, "south pole uv");

    // Ring f, vertex j sits at 2 + (f - 1) n, phi = f pi / m, theta = 2 pi j / n.
    const float pi = 3.1415927f;
    for (unsigned f = 1; f < m; ++f) {
        for (unsigned j = 0; j < n; ++j) {
            const float phi = f * pi / m, theta = j * 2 * pi / n;
            const uint32_t v = 2 + (f - 1) * n + j;
            const glm::vec3 p(r * std::sin(phi) * std::cos(theta), r * std::cos(phi), r * std::sin(phi) * std::sin(theta));
            expectVec(sphere.positions[v], p, "ring vertex");
            expectVec(sphere.normals[v], p / r, "ring normal");
            expectVec(sphere.textureCoordinates[v], {theta / (2 * pi), phi / pi, 0}, "ring uv");
        }
    }

    // Caps come first: the first and the last segment (which wraps to the ring start).
    const uint32_t firstCaps[6] = {0, 3, 2, 6, 7, 1};
    const uint32_t lastCaps[6] = {0, 2, 5, 9, 6, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sphere.indices[i], firstCaps[i]);
        EXPECT_EQ(sphere.indices[6 * (n - 1) + i], lastCaps[i]);
    }
    // Then the band between rings 1 and 2: (cur, prevNext, next), (prevNext, cur, prevCur).
    const uint32_t band[6] = {6, 3, 7, 3, 6, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sphere.indices[6 * n + i], band[i]);
    }
    expectWindingFollowsNormals(sphere);
}

TEST(SphereGeometry, TooFewSegmentsGiveNoMesh)
{
    EXPECT_TRUE(createSphereGeometry(8, 1, 1.0f).positions.empty());
    EXPECT_TRUE(createSphereGeometry(0, 8, 1.0f).indices.empty());
}

TEST(CylinderGeometry, FourVerticesPerSegmentAndTheLastSegmentClosesTheSeam)
{
    const unsigned n = 4;
    const GeometryData cylinder = createCylinderGeometry(n, 2.0f, 0.5f);
    ASSERT_EQ(cylinder.positions.size(), 2 + 4 * n);
    ASSERT_EQ(cylinder.indices.size(), 12 * n);

    expectVec(cylinder.positions[0], {0, -1, 0}, "bottom centre");
    expectVec(cylinder.positions[1], {0, 1, 0}, "top centre");
    expectVec(cylinder.textureCoordinates[1], {0.5f, 0.5f, 0}, "top centre uv");

    // Segment 1 (theta = pi / 2): bottom rim, bottom side, top rim, top side.
    expectVec(cylinder.positions[6], {0, -1, 0.5f}, "bottom rim");
    expectVec(cylinder.normals[6], {0, -1, 0}, "bottom rim normal");
    expectVec(cylinder.textureCoordinates[6], {0.5f, 0.0f, 0}, "bottom rim uv (flipped v)");
    expectVec(cylinder.normals[7], {0, 0, 1}, "side normal");
    expectVec(cylinder.textureCoordinates[7], {0.25f, 0, 0}, "bottom side uv");
    expectVec(cylinder.textureCoordinates[8], {0.5f, 1.0f, 0}, "top rim uv");
    expectVec(cylinder.positions[9], {0, 1, 0.5f}, "top side");
    expectVec(cylinder.textureCoordinates[9], {0.25f, 1, 0}, "top side uv");

    // The last segment (k = 14) joins back to the first (k' = 2) without a seam vertex.
    const uint32_t last[12] = {0, 14, 2, 1, 4, 16, 15, 5, 3, 5, 15, 17};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(cylinder.indices[12 * (n - 1) + i], last[i]);
    }
    expectVec(cylinder.textureCoordinates[15], {0.75f, 0, 0}, "last side u");
    expectWindingFollowsNormals(cylinder);
}

// ---- Bézier curves and tube ----------------------------------------------------------------------

TEST(BezierCurve, BinomialCoefficients)
{
    struct Case {
        int n, k, expected;
    };
    const Case cases[] = {
        {5, 2, 10}, {6, 3, 20}, {10, 5, 252}, {4, 4, 1}, {4, 1, 4}, {4, 0, 1}, {3, -2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binomialCoefficient(c.n, c.k), c.expected) << c.n << " over " << c.k;
    }
}

TEST(BezierCurve, PointsAndSampling)
{
    const std::vector<glm::vec3> quadratic = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    expectVec(calculateBezierPoint({}, 0.5f), {0, 0, 0}, "no control points");
    expectVec(calculateBezierPoint({{3, 4, 5}}, 0.7f), {3, 4, 5}, "single control point");
    expectVec(calculateBezierPoint(quadratic, 0.0f), {0, 0, 0}, "start");
    expectVec(calculateBezierPoint(quadratic, 0.5f), {1, 1, 0}, "middle");
    expectVec(calculateBezierPoint(quadratic, 0.25f), {0.5f, 0.75f, 0}, "quarter");
    expectVec(calculateBezierPoint(quadratic, 1.0f), {2, 0, 0}, "end");

    const std::vector<glm::vec3> curve = generateBezierCurve(quadratic, 4);
    ASSERT_EQ(curve.size(), 5u);
    expectVec(curve.front(), quadratic.front(), "first sample");
    expectVec(curve[2], {1, 1, 0}, "middle sample");
    expectVec(curve.back(), quadratic.back(), "last sample");
    EXPECT_EQ(generateBezierCurve(quadratic, 0).size(), 1u);
}

TEST(BezierTube, RingsAlongTheCurveAndTwoCaps)
{
    const unsigned n = 4, K = 2;
    const float r = 0.5f;
    const GeometryData tube = createBezierCylinderGeometry(n, {{0, 0, 0}, {4, 0, 0}}, K, r);
    const size_t ringVertices = (K + 1) * n;
    ASSERT_EQ(tube.positions.size(), ringVertices + 2 * (n + 2));
    ASSERT_EQ(tube.indices.size(), 6 * n * K + 2 * 3 * (n + 1));

    // Ring vertices lie at the radius around their sample, normals point outward with length r,
    // and v grows by at most 1 per step (the steps here are 2 long).
    for (unsigned k = 0; k <= K; ++k) {
        for (unsigned j = 0; j < n; ++j) {
            const uint32_t v = k * n + j;
            const glm::vec3 centre(2.0f * k, 0, 0);
            EXPECT_NEAR(glm::length(tube.positions[v] - centre), r, kEps);
            expectVec(tube.normals[v], tube.positions[v] - centre, "ring normal");
            expectVec(tube.textureCoordinates[v], {float(j) / n, float(k), 0}, "ring uv");
        }
    }
    // The first band quad: (a, b, c) and (c, d, a).
    const uint32_t band[6] = {0, 1, 5, 5, 4, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tube.indices[i], band[i]);
    }

    // End cap first (centre at the last sample, normal along the last step), then the start cap.
    const uint32_t endCentre = static_cast<uint32_t>(ringVertices);
    const uint32_t startCentre = endCentre + n + 2;
    expectVec(tube.positions[endCentre], {4, 0, 0}, "end cap centre");
    expectVec(tube.normals[endCentre + 3], {2, 0, 0}, "end cap normal");
    expectVec(tube.positions[endCentre + 1], tube.positions[endCentre + 1 + n], "rim repeats its first vertex");
    expectVec(tube.textureCoordinates[endCentre], {0.5f, 0.5f, 0}, "cap centre uv");
    expectVec(tube.textureCoordinates[endCentre + 1], {1.0f, 0.5f, 0}, "cap rim uv");
    expectVec(tube.positions[startCentre], {0, 0, 0}, "start cap centre");
    expectVec(tube.normals[startCentre], {-2, 0, 0}, "start cap normal");

    const size_t endCapIndices = 6 * n * K;
    const size_t startCapIndices = endCapIndices + 3 * (n + 1);
    const uint32_t endFirst[6] = {endCentre + 1, endCentre, endCentre, endCentre + 2, endCentre, endCentre + 1};
    const uint32_t startFirst[6] = {startCentre, startCentre + 1, startCentre, startCentre, startCentre + 2, startCentre + 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tube.indices[endCapIndices + i], endFirst[i]);
        EXPECT_EQ(tube.indices[startCapIndices + i], startFirst[i]);
    }
    expectWindingFollowsNormals(tube);
}

TEST(BezierTube, CurveAlongDepthAxisStaysFinite)
{
    const GeometryData tube = createBezierCylinderGeometry(6, {{0, 0, 0}, {0, 0, -3}}, 3, 0.25f);
    ASSERT_FALSE(tube.positions.empty());
    for (const glm::vec3& p : tube.positions) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    EXPECT_NEAR(glm::length(tube.positions[0]), 0.25f, kEps);
}

// ---- Model files ---------------------------------------------------------------------------------

class LoadModel : public testing::Test {
protected:
    TempDir dir;

    /// What loading `model` prints, then "a mesh" and each vertex's colour on a line of its own if
    /// it gives a mesh; nullopt when the loader does not come back within 30 s. In a child: a
    /// refused file that reached the importer would bring the test program down or never return.
    static std::optional<std::string> loadInChild(const std::filesystem::path& model)
    {
        return callInChildWithin(std::chrono::seconds(30), [&] {
            testing::internal::CaptureStdout();
            const GeometryData data = loadModel(model.string());
            std::ostringstream result;
            result << testing::internal::GetCapturedStdout();
            if (!data.indices.empty()) {
                result << "a mesh";
                for (const glm::vec3& colour : data.colors) {
                    result << " (" << colour.x << ", " << colour.y << ", " << colour.z << ")";
                }
                result << "\n";
            }
            return result.str();
        });
    }

    /// The output is this one line (its location suffix aside) and no mesh.
    static void expectOnlyTheLine(const std::string& out, const std::string& line)
    {
        EXPECT_EQ(out.rfind(line, 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line and no mesh:\n" << out;
    }
};

TEST_F(LoadModel, MeshesAreJoinedWithOffsetsAndMaterialColours)
{
    dir.write("two.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const std::string path = dir.write("two.obj",
                                       "mtllib two.mtl\n"
                                       "o triangle\n"
                                       "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                       "usemtl red\n"
                                       "f 1 2 3\n"
                                       "o quad\n"
                                       "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                       "vn 0 0 1\n"
                                       "usemtl blue\n"
                                       "f 4//1 5//1 6//1 7//1\n")
                                 .string();

    const GeometryData data = loadModel(path);
    ASSERT_EQ(data.positions.size(), 7u);
    expectVec(data.positions[3], {0, 0, 1}, "first vertex of the second mesh");
    // The quad gives only the triangle of its first three corners, offset by the first mesh's 3 vertices.
    EXPECT_EQ(data.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Only the second mesh has normals; neither has texture coordinates.
    EXPECT_EQ(data.normals.size(), 4u);
    EXPECT_TRUE(data.textureCoordinates.empty());
    // Without vertex colours, each vertex takes its material's diffuse colour.
    ASSERT_EQ(data.colors.size(), 7u);
    expectVec(data.colors[0], {1, 0, 0}, "red material");
    expectVec(data.colors[6], {0, 0, 1}, "blue material");

    EXPECT_TRUE(loadModel(path, true).colors.empty());
}

TEST_F(LoadModel, VertexColoursWinOverTheMaterialAndCanBeDropped)
{
    const std::string path = dir.write("coloured.obj",
                                       "v 0 0 0 0.1 0.2 0.3\nv 1 0 0 0.4 0.5 0.6\nv 0 1 0 0.7 0.8 0.9\n"
                                       "vt 0.25 0.75\nvt 1 0\nvt 0 1\n"
                                       "f 1/1 2/2 3/3\n")
                                 .string();

    const GeometryData coloured = loadModel(path, false);
    ASSERT_EQ(coloured.colors.size(), 3u);
    expectVec(coloured.colors[0], {0.1f, 0.2f, 0.3f}, "first vertex colour");
    expectVec(coloured.colors[2], {0.7f, 0.8f, 0.9f}, "last vertex colour");
    ASSERT_EQ(coloured.textureCoordinates.size(), 3u);
    expectVec(coloured.textureCoordinates[0], {0.25f, 0.75f, 0}, "v not flipped");

    const GeometryData textured = loadModel(path, true);
    EXPECT_TRUE(textured.colors.empty());
    EXPECT_EQ(textured.positions.size(), 3u);
    EXPECT_EQ(textured.textureCoordinates.size(), 3u);
}

TEST_F(LoadModel, AFileThatIsNoModelGivesAnErrorNamingItAndNoMesh)
{
    // Binary bytes that are no model at all (the high bit set, so no line reads as text): the
    // importer reads them as a scene without meshes and reports nothing.
    std::string noise(4096, '\0');
    uint32_t state = 12345;
    for (char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(0x80u | (state >> 24));
    }
    struct Case {
        const char* what;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"a missing file", dir.path() / "absent.obj"},
        {"random bytes", dir.write("noise.obj", noise)},
        {"text without a face", dir.write("points.obj", "# only vertices\nv 0 0 0\nv 1 0 0\nv 0 1 0\n")},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const GeometryData data = loadModel(c.path.string());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(data.indices.empty()) << c.what;
        EXPECT_EQ(out.rfind("ERROR:   Failed to load model '" + c.path.string() + "': ", 0), 0u) << c.what << ": " << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what << ": " << out;
    }
}

TEST_F(LoadModel, ACoordinateThatIsNotFiniteRefusesTheModelByName)
{
    // A NaN or an infinity in any stream would reach every frame that draws the mesh; "1e39" is
    // beyond the largest float and reads as infinity. (Texture coordinates are not among the cases:
    // Assimp's OBJ reader itself turns a NaN or an infinity there into 0.)
    dir.write("nan.mtl", "newmtl broken\nKd nan 0.5 0.5\n");
    struct Case {
        const char* file;
        const char* fault; ///< the text after "Failed to load model '<path>': "
    };
    const Case cases[] = {
        {"v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "the position of vertex 0 is (nan, 0, 0)"},
        {"v 0 0 0\nv 1 inf 0\nv 0 1 0\nf 1 2 3\n", "the position of vertex 1 is (1, inf, 0)"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 -1e39\nf 1 2 3\n", "the position of vertex 2 is (0, 1, -inf)"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 nan 1\nf 1//1 2//1 3//1\n", "the normal of vertex 0 is (0, nan, 1)"},
        {"v 0 0 0 1 nan 1\nv 1 0 0 1 1 1\nv 0 1 0 1 1 1\nf 1 2 3\n", "the colour of vertex 0 is (1, nan, 1)"},
        {"mtllib nan.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl broken\nf 1 2 3\n", "the colour of vertex 0 is (nan, 0.5, 0.5)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("damaged.obj", c.file).string();
        testing::internal::CaptureStdout();
        const GeometryData data = loadModel(path);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(data.positions.empty() && data.indices.empty() && data.normals.empty() &&
                    data.textureCoordinates.empty() && data.colors.empty())
            << c.file;
        const std::string line = std::string("ERROR:   Failed to load model '") + path + "': " + c.fault +
                                 ", every coordinate must be a finite number (in Geometry.cpp at line #";
        EXPECT_EQ(out.rfind(line, 0), 0u) << c.file << "\n" << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }

    // Colours that are dropped cannot poison the frame: the tree's way of loading keeps the model.
    const std::string dropped = dir.write("dropped.obj", cases[5].file).string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadModel(dropped, true).positions.size(), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LoadModel, AModelOrMaterialLibraryThatIsNoRegularFileIsRefusedUnread)
{
    // Each would block the importer (a FIFO nothing writes to) or never end it (/dev/zero).
    const auto fifo = [&](const char* name) {
        const std::filesystem::path path = dir.path() / name;
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        return path;
    };
    const auto link = [&](const char* name, const char* target) {
        const std::filesystem::path path = dir.path() / name;
        std::filesystem::create_symlink(target, path);
        return path;
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        std::filesystem::path model;
        std::filesystem::path refused;
        const char* what;
        const char* kind;
    };
    const std::filesystem::path directory = dir.path() / "directory.obj";
    std::filesystem::create_directory(directory);
    const Case cases[] = {
        {fifo("fifo.obj"), dir.path() / "fifo.obj", "model file", "a FIFO"},
        {link("zero.obj", "/dev/zero"), dir.path() / "zero.obj", "model file", "a character device"},
        {directory, directory, "model file", "a directory"},
        {dir.write("a.obj", "mtllib a.mtl\n" + triangle), fifo("a.mtl"), "material library", "a FIFO"},
        {dir.write("b.obj", "mtllib b.mtl\n" + triangle), link("b.mtl", "/dev/urandom"), "material library",
         "a character device"},
    };
    for (const Case& c : cases) {
        // In a child with a time limit: an importer that opened the file would never come back.
        const std::optional<std::string> out = callInChildWithin(std::chrono::seconds(30), [&] {
            testing::internal::CaptureStdout();
            const GeometryData data = loadModel(c.model.string());
            return testing::internal::GetCapturedStdout() + (data.positions.empty() && data.indices.empty() ? "" : "a mesh\n");
        });
        ASSERT_TRUE(out.has_value()) << c.model << ": the loader did not come back";
        const std::string line = std::string("ERROR:   Refusing to read the ") + c.what + " '" + c.refused.string() +
                                 "': it is " + c.kind + ", not a regular file. (in Geometry.cpp at line #";
        expectOnlyTheLine(*out, line);
    }
}

TEST_F(LoadModel, OnlyMaterialStatementsTheImporterCannotTakeBeforeTheFirstNewmtlAreRefused)
{
    // Before the first newmtl the importer has no material: it drops most statements there, but
    // writes a texture map or an anisotropy value through the missing material and crashes. It
    // knows statements by their first letters (texture map names compared without regard to case),
    // skips a byte-order mark, and drops a first line that begins with a blank.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const auto utf16 = [](const std::string& ascii) {
        std::string text = "\xFF\xFE";
        for (const char c : ascii) {
            text += c;
            text += '\0';
        }
        return text;
    };
    struct Case {
        std::string library;
        int refusedLine;          ///< 0: the model loads
        const char* refusedName;  ///< the statement the error line names
        glm::vec3 colour;         ///< of the loaded triangle: the red material's diffuse colour
    };
    const Case cases[] = {
        // Refused: each of these brings the importer down.
        {"map_Kd texture.png\nnewmtl red\n", 1, "map_Kd", {}},
        {"a01K 0.000 0.0100 0.190000\n", 1, "a01K", {}},
        {"a 0.5\nnewmtl red\n", 1, "a", {}},
        {"# a comment\r\nmap_Kd texture.png\r\n", 2, "map_Kd", {}},
        {"Kd 1 0 0\nbump -bm 2 bump.png\nnewmtl red\n", 2, "bump", {}},
        {"norm normal.png\nnewmtl red\n", 1, "norm", {}},
        {"disp height.png\nnewmtl red\n", 1, "disp", {}},
        {"mAP_kDx texture.png\nnewmtl red\n", 1, "mAP_kDx", {}},
        {"\xEF\xBB\xBFmap_Ka texture.png\nnewmtl red\n", 1, "map_Ka", {}},
        {"  newmtl red\nmap_Kd texture.png\nKd 1 0 0\n", 2, "map_Kd", {}},
        {"nEwmtl red\nmap_Kd texture.png\n", 2, "map_Kd", {}},
        {utf16("# UTF-16\nmap_Kd texture.png\nnewmtl red\n"), 2, "map_Kd", {}},
        // Loaded: statements the importer drops before a material, and newmtl as it knows it.
        {"\xEF\xBB\xBFnewmtl red\nKd 1 0 0\n", 0, nullptr, {1, 0, 0}},
        {"Kd 0 1 0\nNs 10\nillum 2\nd 0.5\nnewmtl red\nKd 1 0 0\n", 0, nullptr, {1, 0, 0}},
        {"\xEF\xBB\xBFKd 0 1 0\nKa 1 1 1\nKs 1 1 1\nTr 0.5\nNi 1.5\nPr 0.5\nnewmtl red\nKd 0 0 1\n", 0, nullptr, {0, 0, 1}},
        {"# a comment\n\n \tKd 1 0 0\nnewmtl red\nKd 0 0 1\n", 0, nullptr, {0, 0, 1}},
        {"map_refl sky.png\nrefl sky.png\nMap_Kd texture.png\nnewmtl red\nKd 1 0 0\n", 0, nullptr, {1, 0, 0}},
        {" map_Kd texture.png\nnewmtl red\nKd 1 0 0\n", 0, nullptr, {1, 0, 0}},
        {"# a comment\n\n  newmtl red\nmap_Kd texture.png\nKd 1 0 0\n", 0, nullptr, {1, 0, 0}},
        {"Newmtl red\nmap_Kd texture.png\nKd 1 0 0\n", 0, nullptr, {1, 0, 0}},
        {"newmtl red\nKd 1 0 0\nmap_Kd texture.png\na 0.5\n", 0, nullptr, {1, 0, 0}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const std::string name = "library" + std::to_string(index++);
        const std::filesystem::path library = dir.write(name + ".mtl", c.library);
        const std::filesystem::path model = dir.write(name + ".obj", "mtllib " + name + ".mtl\n" + triangle);
        const std::optional<std::string> out = loadInChild(model);
        ASSERT_TRUE(out.has_value()) << "the loader did not come back";
        if (c.refusedLine == 0) {
            std::ostringstream expected;
            expected << "a mesh";
            for (int vertex = 0; vertex < 3; ++vertex) {
                expected << " (" << c.colour.x << ", " << c.colour.y << ", " << c.colour.z << ")";
            }
            EXPECT_EQ(*out, expected.str() + "\n");
            continue;
        }
        const std::string line = "ERROR:   Refusing to read the material library '" + library.string() + "': its line " +
                                 std::to_string(c.refusedLine) + " (" + c.refusedName +
                                 ") comes before the first newmtl statement, so it belongs to no material. (in Geometry.cpp at line #";
        expectOnlyTheLine(*out, line);
    }
}

TEST_F(LoadModel, TheCarsMaterialLibraryWithAByteOrderMarkAndStatementsBeforeItsFirstMaterialKeepsItsColours)
{
    // As an editor that writes a byte-order mark and a default block at the top would save it.
    const std::string carModel = appFindFileInParentDir("assets/models/mustang.obj");
    ASSERT_FALSE(carModel.empty());
    const std::filesystem::path carLibrary = std::filesystem::path(carModel).replace_extension(".mtl");
    std::ifstream original(carLibrary, std::ios::binary);
    const std::string library((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    ASSERT_NE(library.find("newmtl"), std::string::npos);
    std::filesystem::copy_file(carModel, dir.path() / "mustang.obj");
    dir.write("mustang.mtl", "\xEF\xBB\xBF" "Kd 0 1 0\nNs 10\nillum 2\nd 1\n" + library);

    const GeometryData asShipped = loadModel(carModel);
    testing::internal::CaptureStdout();
    const GeometryData edited = loadModel((dir.path() / "mustang.obj").string());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(asShipped.colors.empty());
    ASSERT_EQ(edited.colors.size(), asShipped.colors.size());
    for (size_t i = 0; i < edited.colors.size(); ++i) {
        ASSERT_EQ(edited.colors[i], asShipped.colors[i]) << "vertex " << i;
    }
}

/// True when the importer fails on the material library at `library` read alone, through a model
/// that holds nothing but its mtllib line.
bool importerFailsOnTheLibraryAlone(const std::filesystem::path& library)
{
    Assimp::Importer importer;
    const std::string standIn = "mtllib " + library.string() + "\n";
    return importer.ReadFileFromMemory(standIn.data(), standIn.size(), 0, "obj") == nullptr;
}

TEST_F(LoadModel, AMaterialLibraryTheImporterFailsOnIsNamedBeforeTheModel)
{
    // The importer's error does not say which file it was reading. The library's own bytes do:
    // the importer fails on a number it cannot read where it reads one, and on a file of one to
    // seven bytes. Each row is held against the importer reading the library alone.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const std::string badVertex = "v 0 0 0\nv 1 0 0\nv x y z\nf 1 2 3\n";
    struct Case {
        const char* name;
        std::string library;
        std::string model; ///< below its mtllib line
        bool blamed;       ///< the library is named before the model
    };
    const Case cases[] = {
        // Blamed: the library fails the import.
        {"a colour of words", "newmtl red\nKd red green blue\n", triangle, true},
        {"a colour of two numbers", "newmtl red\nKd 1 0\n", triangle, true},
        {"a library of two bytes", "#\n", triangle, true},
        {"a bump multiplier that is no number", "newmtl red\nKd 1 0 0\nmap_Kd -bm strong bump.png\n", triangle, true},
        {"a transparency read before any material", "Tr half\nnewmtl red\nKd 1 0 0\n", triangle, true},
        {"an exponent without digits after a byte-order mark", "\xEF\xBB\xBFnewmtl red\nKd 1 0 0\nNs 1.5e\n", triangle, true},
        {"an anisotropy value, read from its name's second letter", "newmtl red\nKd 1 0 0\naniso 0.5\n", triangle, true},
        // Not blamed: the importer reads the library, and the model's own text fails.
        {"a library that reads", "newmtl red\nKd 1 0 0\n", badVertex, false},
        {"words before the first material, which are dropped unread", "Kd red green blue\nNs shiny\nnewmtl red\nKd 1 0 0\n",
         badVertex, false},
        {"numbers as the importer takes them",
         "newmtl red\nKd 1\nNs\nd\nKa nan inf -inf\nKs .5 ,5 1.e2\nmap_Kd -o x y z bump.png\nillum high\n", badVertex, false},
        {"an empty library", "", badVertex, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "failing" + std::to_string(index++);
        const std::filesystem::path library = dir.write(name + ".mtl", c.library);
        const std::string model = dir.write(name + ".obj", "mtllib " + name + ".mtl\n" + c.model).string();
        EXPECT_EQ(importerFailsOnTheLibraryAlone(library), c.blamed) << "the importer itself disagrees";
        testing::internal::CaptureStdout();
        const GeometryData data = loadModel(model);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(data.positions.empty());
        std::vector<std::string> starts;
        if (c.blamed) {
            starts.push_back("ERROR:   Failed to read the material library '" + library.string() + "' of model '" + model + "': ");
        }
        starts.push_back("ERROR:   Failed to load model '" + model + "': ");
        std::istringstream lines(out);
        size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            if (count < starts.size()) {
                EXPECT_EQ(line.rfind(starts[count], 0), 0u) << out;
            }
        }
        EXPECT_EQ(count, starts.size()) << out;
    }
}

TEST_F(LoadModel, AMaterialLibraryInUtf16OrUtf32IsRefusedUnread)
{
    // The importer does not convert such text: it reads it byte by byte, each character a
    // statement of its own between zero bytes. An "a" among them was an anisotropy value written
    // through no material, which brought the importer down; without one the colours were lost.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const auto encoded = [](const std::string& mark, const std::string& ascii, size_t width, bool bigEndian) {
        std::string text = mark;
        for (const char c : ascii) {
            std::string unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            text += unit;
        }
        return text;
    };
    const std::string withAnA = "newmtl a\nKd 1 0 0\n";
    const std::string red = "newmtl red\nKd 1 0 0\n";
    struct Case {
        const char* name;
        std::string library;
        bool refused; ///< else the triangle loads red
    };
    const Case cases[] = {
        {"UTF-16 little-endian with an a", encoded("\xFF\xFE", withAnA, 2, false), true},
        {"UTF-16 little-endian", encoded("\xFF\xFE", red, 2, false), true},
        {"UTF-16 big-endian", encoded("\xFE\xFF", red, 2, true), true},
        {"UTF-32 little-endian with an a", encoded(std::string("\xFF\xFE\0\0", 4), withAnA, 4, false), true},
        {"UTF-32 big-endian", encoded(std::string("\0\0\xFE\xFF", 4), red, 4, true), true},
        // Loaded: those bytes elsewhere than at the start, and UTF-8 with its mark.
        {"the bytes of a mark in a comment", red + "# \xFF\xFE\n", false},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + red, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "wide" + std::to_string(index++);
        const std::filesystem::path library = dir.write(name + ".mtl", c.library);
        const std::filesystem::path model = dir.write(name + ".obj", "mtllib " + name + ".mtl\n" + triangle);
        const std::optional<std::string> out = loadInChild(model);
        ASSERT_TRUE(out.has_value()) << "the loader did not come back";
        if (!c.refused) {
            EXPECT_EQ(*out, "a mesh (1, 0, 0) (1, 0, 0) (1, 0, 0)\n");
            continue;
        }
        const std::string line = "ERROR:   Refusing to read the material library '" + library.string() +
                                 "': it is UTF-16 or UTF-32 text, which the model importer reads as single bytes. (in Geometry.cpp at line #";
        expectOnlyTheLine(*out, line);
    }
}

// ---- Upload argument checks ----------------------------------------------------------------------

TEST(GeometryUpload, EmptyStreamsAreFatalPositionsFirst)
{
    struct Case {
        GeometryData data;
        std::string message;
    };
    GeometryData noPositions;
    GeometryData noIndices = createBoxGeometry(1, 1, 1);
    noIndices.indices.clear();
    const Case cases[] = {
        {noPositions, "An empty GeometryData::positions vector has been passed to createAndUploadIntoGpuMemory(...)"},
        {noIndices, "An empty GeometryData::indices vector has been passed to createAndUploadIntoGpuMemory(...)"},
    };
    for (const Case& c : cases) {
        VulkanVars vars{};
        testing::internal::CaptureStdout();
        try {
            createAndUploadIntoGpuMemory(vars, c.data);
            ADD_FAILURE() << "no fatal error for: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("ERROR:   " + c.message + " (in Geometry.cpp at line #", 0), 0u) << out;
    }
}

// ---- Upload on a real device ---------------------------------------------------------------------

namespace {

std::vector<glm::vec3> readVec3s(VulkanVars& vars, const VulkanBuffer& buffer)
{
    std::vector<glm::vec3> values(buffer.size / sizeof(glm::vec3));
    void* mapped = nullptr;
    EXPECT_EQ(vkMapMemory(vars.device, buffer.memory, 0, buffer.size, 0, &mapped), VK_SUCCESS);
    std::memcpy(values.data(), mapped, values.size() * sizeof(glm::vec3));
    vkUnmapMemory(vars.device, buffer.memory);
    return values;
}

} // namespace

TEST(GeometryUpload, StreamsReachTheGpuAndAreReleased)
{
    HeadlessVulkan gpu;
    VulkanVars& vars = gpu.vars();

    // A textured box: no colour buffer, every other stream byte for byte.
    const GeometryData boxData = createBoxGeometry(2.0f, 1.0f, 0.5f);
    Geometry box = createAndUploadIntoGpuMemory(vars, boxData);
    EXPECT_EQ(box.numberOfIndices, 36u);
    EXPECT_EQ(box.colors.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(box.positions.size, 24u * 12u);
    EXPECT_EQ(box.indices.size, 36u * 4u);
    EXPECT_EQ(readVec3s(vars, box.positions), boxData.positions);
    EXPECT_EQ(readVec3s(vars, box.textureCoordinates), boxData.textureCoordinates);

    // A coloured mesh whose normals and texture coordinates fall short: every stream still holds
    // one entry per vertex, so a draw never reads past a buffer.
    GeometryData partial;
    partial.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    partial.indices = {0, 1, 2};
    partial.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    partial.normals = {{0, 0, 1}};
    Geometry mesh = createAndUploadIntoGpuMemory(vars, partial);
    EXPECT_NE(mesh.colors.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(readVec3s(vars, mesh.colors), partial.colors);
    EXPECT_EQ(readVec3s(vars, mesh.normals), (std::vector<glm::vec3>{{0, 0, 1}, {0, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(readVec3s(vars, mesh.textureCoordinates), std::vector<glm::vec3>(3, glm::vec3(0)));

    for (Geometry* geometry : {&box, &mesh}) {
        destroyGeometryGpuMemory(vars, *geometry);
        for (const VulkanBuffer* buffer : {&geometry->positions, &geometry->indices, &geometry->colors, &geometry->normals,
                                           &geometry->textureCoordinates}) {
            EXPECT_EQ(buffer->buffer, VK_NULL_HANDLE);
            EXPECT_EQ(buffer->memory, VK_NULL_HANDLE);
            EXPECT_EQ(buffer->size, 0u);
        }
    }
    EXPECT_TRUE(gpu.validationMessages().empty()) << gpu.validationMessages().front();
}
