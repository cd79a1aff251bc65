/*
 * Builds triangle meshes grouped by material. useMaterial selects or creates the current group and
 * must be called before any triangle is added. Every add helper ends in addTriangle, which appends
 * to the current group and flips winding so the face agrees with the supplied normals. Boxes,
 * beams, cylinders and cones are built from quads and flat triangles. bounds and
 * putExtremeCornersFirst scan every group after building.
 */
#include "Mesh.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace assets {

void Mesh::useMaterial(const std::string& name, glm::vec3 diffuse)
{
    // Groups are found by name. A group that already exists is reused with its first diffuse
    // colour, and the colour passed now is ignored.
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].material.name == name) {
            m_current = i;
            return;
        }
    }
    m_groups.push_back(MeshGroup{Material{name, diffuse}, {}});
    m_current = m_groups.size() - 1;
}

void Mesh::addTriangle(Vertex a, Vertex b, Vertex c)
{
    if (m_groups.empty()) {
        throw std::logic_error("Mesh::addTriangle before useMaterial");
    }
    // facing is the geometric normal of the corners as given. If it points away from the summed
    // vertex normals, swapping b and c reverses the winding, so callers may list corners in either
    // order. A zero dot product keeps the given order.
    const glm::vec3 facing = glm::cross(b.position - a.position, c.position - a.position);
    const glm::vec3 wanted = a.normal + b.normal + c.normal;
    if (glm::dot(facing, wanted) < 0.0f) {
        std::swap(b, c);
    }
    m_groups[m_current].triangles.push_back(Triangle{{a, b, c}});
}

void Mesh::addFlatTriangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 normal, glm::vec2 uvA, glm::vec2 uvB,
                           glm::vec2 uvC)
{
    const glm::vec3 n = glm::normalize(normal);
    addTriangle({a, n, uvA}, {b, n, uvB}, {c, n, uvC});
}

void Mesh::addQuad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 normal)
{
    const glm::vec3 n = glm::normalize(normal);
    // The corners a to d get UVs (0,0), (1,0), (1,1) and (0,1).
    addQuad({a, n, {0, 0}}, {b, n, {1, 0}}, {c, n, {1, 1}}, {d, n, {0, 1}});
}

void Mesh::addQuad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d)
{
    // The quad is split along the a–c diagonal, and addTriangle orients each half on its own.
    addTriangle(a, b, c);
    addTriangle(a, c, d);
}

void Mesh::addBox(glm::vec3 min, glm::vec3 max)
{
    // Corners 0–3 lie at min.z and corners 4–7 at max.z, each going round in x and y.
    const glm::vec3 p[8] = {
        {min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, max.y, min.z}, {min.x, max.y, min.z},
        {min.x, min.y, max.z}, {max.x, min.y, max.z}, {max.x, max.y, max.z}, {min.x, max.y, max.z},
    };
    addQuad(p[4], p[5], p[6], p[7], {0, 0, 1});
    addQuad(p[1], p[0], p[3], p[2], {0, 0, -1});
    addQuad(p[5], p[1], p[2], p[6], {1, 0, 0});
    addQuad(p[0], p[4], p[7], p[3], {-1, 0, 0});
    addQuad(p[3], p[7], p[6], p[2], {0, 1, 0});
    addQuad(p[0], p[1], p[5], p[4], {0, -1, 0});
}

void Mesh::addBeam(glm::vec3 from, glm::vec3 to, float width, float bottom, float top)
{
    // Only the horizontal direction counts. The beam's height comes from bottom and top, and the y
    // of from and to is ignored.
    glm::vec3 along = to - from;
    along.y = 0.0f;
    const glm::vec3 dir = glm::normalize(along);
    // side is perpendicular to the beam in the ground plane and half the width long.
    const glm::vec3 side = glm::vec3{-dir.z, 0.0f, dir.x} * (width * 0.5f);
    const glm::vec3 lo{0.0f, bottom, 0.0f};
    const glm::vec3 hi{0.0f, top, 0.0f};
    const glm::vec3 a{from.x, 0.0f, from.z};
    const glm::vec3 b{to.x, 0.0f, to.z};
    const glm::vec3 p[8] = {a - side + lo, b - side + lo, b + side + lo, a + side + lo,
                            a - side + hi, b - side + hi, b + side + hi, a + side + hi};
    const glm::vec3 sideNormal = glm::normalize(side);
    addQuad(p[4], p[5], p[6], p[7], {0, 1, 0});
    addQuad(p[0], p[1], p[2], p[3], {0, -1, 0});
    addQuad(p[0], p[1], p[5], p[4], -sideNormal);
    addQuad(p[3], p[2], p[6], p[7], sideNormal);
    addQuad(p[0], p[3], p[7], p[4], -dir);
    addQuad(p[1], p[2], p[6], p[5], dir);
}

void Mesh::addVerticalCylinder(glm::vec3 base, float radius, float height, int sides, glm::vec2 uvMin, glm::vec2 uvMax)
{
    const glm::vec3 up{0, 1, 0};
    const glm::vec3 top = base + up * height;
    const glm::vec2 size = uvMax - uvMin;
    auto uv = [&](float u, float v) { return uvMin + size * glm::vec2{u, v}; };
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(sides);
        const float a1 = 2.0f * 3.14159265f * static_cast<float>(i + 1) / static_cast<float>(sides);
        const glm::vec3 n0{std::cos(a0), 0, std::sin(a0)};
        const glm::vec3 n1{std::cos(a1), 0, std::sin(a1)};
        const float u0 = static_cast<float>(i) / static_cast<float>(sides);
        const float u1 = static_cast<float>(i + 1) / static_cast<float>(sides);
        // The side quads use per-vertex radial normals for smooth shading, with u running round
        // the cylinder and v going from 1 at the base to 0 at the top.
        addQuad({base + n0 * radius, n0, uv(u0, 1)}, {base + n1 * radius, n1, uv(u1, 1)},
                {top + n1 * radius, n1, uv(u1, 0)}, {top + n0 * radius, n0, uv(u0, 0)});
        // Each cap maps the unit circle onto the UV rectangle, centred at its middle.
        addFlatTriangle(top, top + n0 * radius, top + n1 * radius, up, uv(0.5f, 0.5f),
                        uv(0.5f + 0.5f * n0.x, 0.5f + 0.5f * n0.z), uv(0.5f + 0.5f * n1.x, 0.5f + 0.5f * n1.z));
        addFlatTriangle(base, base + n1 * radius, base + n0 * radius, -up, uv(0.5f, 0.5f),
                        uv(0.5f + 0.5f * n1.x, 0.5f + 0.5f * n1.z), uv(0.5f + 0.5f * n0.x, 0.5f + 0.5f * n0.z));
    }
}

void Mesh::addVerticalCone(glm::vec3 base, float radius, float height, int sides, glm::vec2 uvMin, glm::vec2 uvMax)
{
    const glm::vec3 apex = base + glm::vec3{0, height, 0};
    // The side normal is the radial direction plus slope upward, then normalised. For example,
    // radius 1 and height 2 give slope 0.5 and a normal of about 0.894 outward and 0.447 up.
    const float slope = radius / height;
    const glm::vec2 uvSize = uvMax - uvMin;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(sides);
        const float a1 = 2.0f * 3.14159265f * static_cast<float>(i + 1) / static_cast<float>(sides);
        const float am = 0.5f * (a0 + a1);
        const glm::vec3 r0{std::cos(a0), 0, std::sin(a0)};
        const glm::vec3 r1{std::cos(a1), 0, std::sin(a1)};
        const glm::vec3 rm{std::cos(am), 0, std::sin(am)};
        const glm::vec3 n0 = glm::normalize(r0 + glm::vec3{0, slope, 0});
        const glm::vec3 n1 = glm::normalize(r1 + glm::vec3{0, slope, 0});
        // The apex is shared by every facet, so each facet's tip takes the normal at its
        // mid-angle.
        const glm::vec3 nm = glm::normalize(rm + glm::vec3{0, slope, 0});
        const float u0 = static_cast<float>(i) / static_cast<float>(sides);
        const float u1 = static_cast<float>(i + 1) / static_cast<float>(sides);
        addTriangle({base + r0 * radius, n0, uvMin + uvSize * glm::vec2{u0, 1}},
                    {base + r1 * radius, n1, uvMin + uvSize * glm::vec2{u1, 1}},
                    {apex, nm, uvMin + uvSize * glm::vec2{0.5f * (u0 + u1), 0}});
        addFlatTriangle(base, base + r1 * radius, base + r0 * radius, {0, -1, 0}, uvMin + uvSize * 0.5f,
                        uvMin + uvSize * glm::vec2{u1, 1}, uvMin + uvSize * glm::vec2{u0, 1});
    }
}

void Mesh::putExtremeCornersFirst()
{
    glm::vec3 min, max;
    bounds(min, max);
    const glm::vec3 centre = (min + max) * 0.5f;
    // A floor of 1e-6 keeps a flat mesh from dividing by zero.
    const glm::vec3 half = glm::max((max - min) * 0.5f, glm::vec3{1e-6f});
    // Each corner scores by how near it comes to a face of the bounding box; the first corner of
    // every triangle is the best-scoring one, so every face of the box is reached by some first corner.
    auto score = [&](const Vertex& v) {
        // The score is the largest per-axis distance from the centre as a fraction of the
        // half-size, and it equals 1 on a face of the bounding box.
        const glm::vec3 reach = glm::abs(v.position - centre) / half;
        return std::max({reach.x, reach.y, reach.z});
    };
    for (MeshGroup& group : m_groups) {
        for (Triangle& triangle : group.triangles) {
            int best = 0;
            for (int i = 1; i < 3; ++i) {
                // The strict comparison keeps the earliest corner when scores tie.
                if (score(triangle.corners[i]) > score(triangle.corners[best])) {
                    best = i;
                }
            }
            // Rotating keeps the cyclic order of the corners, so the winding and facing set by
            // addTriangle are unchanged.
            std::rotate(triangle.corners, triangle.corners + best, triangle.corners + 3);
        }
    }
}

size_t Mesh::triangleCount() const
{
    size_t count = 0;
    for (const MeshGroup& group : m_groups) {
        count += group.triangles.size();
    }
    return count;
}

void Mesh::bounds(glm::vec3& min, glm::vec3& max) const
{
    // An empty mesh leaves min above max.
    min = glm::vec3{std::numeric_limits<float>::max()};
    max = glm::vec3{std::numeric_limits<float>::lowest()};
    for (const MeshGroup& group : m_groups) {
        for (const Triangle& triangle : group.triangles) {
            for (const Vertex& v : triangle.corners) {
                min = glm::min(min, v.position);
                max = glm::max(max, v.position);
            }
        }
    }
}

} // namespace assets
