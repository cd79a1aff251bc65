// The mire the causeway crosses, and the ring wall round the whole area.

#include "Models.h"

#include "TrackLayout.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdint>

namespace assets {
namespace {

// The ring is an ellipse round the track: centre and half-axes on the ground plane (metres).
constexpr glm::vec2 kRingCentre{13.0f, 1.0f};
constexpr glm::vec2 kRingHalfAxes{38.0f, 33.0f};
constexpr float kRingThickness = 0.5f;
constexpr float kRingTop = 0.6f;
constexpr int kRingSegments = 96;

// The mire reaches this far beyond the ring, rising into low hills outside it.
constexpr float kGroundMargin = 18.0f;
constexpr float kCellSize = 3.0f;

// A small deterministic hash, so the ground's pattern is the same on every run.
float hash(int x, int z)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

// Smooth value noise in 0..1 with features about `scale` metres across.
float noise(glm::vec2 p, float scale)
{
    const glm::vec2 q = p / scale;
    const int x = static_cast<int>(std::floor(q.x));
    const int z = static_cast<int>(std::floor(q.y));
    const float fx = q.x - static_cast<float>(x);
    const float fz = q.y - static_cast<float>(z);
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sz = fz * fz * (3.0f - 2.0f * fz);
    const float a = hash(x, z), b = hash(x + 1, z), c = hash(x, z + 1), d = hash(x + 1, z + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sz;
}

// How far a point lies out along the ring ellipse: 1 on the ring.
float ringReach(glm::vec2 p)
{
    return glm::length((p - kRingCentre) / kRingHalfAxes);
}

float groundHeight(glm::vec2 p)
{
    const float beyond = ringReach(p) - 1.08f;
    if (beyond <= 0.0f) {
        return track::kGroundHeight;
    }
    return track::kGroundHeight + beyond * 18.0f * (0.5f + noise(p, 9.0f));
}

} // namespace

Mesh buildGround()
{
    Mesh mesh;
    const glm::vec2 min = kRingCentre - kRingHalfAxes - kGroundMargin;
    const glm::vec2 max = kRingCentre + kRingHalfAxes + kGroundMargin;
    const int cellsX = static_cast<int>(std::ceil((max.x - min.x) / kCellSize));
    const int cellsZ = static_cast<int>(std::ceil((max.y - min.y) / kCellSize));
    auto corner = [&](int i, int j) {
        // Inner grid points are nudged so the patches do not look like a chessboard.
        glm::vec2 p = min + glm::vec2{static_cast<float>(i), static_cast<float>(j)} * kCellSize;
        if (i > 0 && j > 0 && i < cellsX && j < cellsZ) {
            p += (glm::vec2{hash(i, j * 7 + 3), hash(i * 5 + 1, j)} - 0.5f) * kCellSize * 0.6f;
        }
        return glm::vec3{p.x, groundHeight(p), p.y};
    };

    for (int j = 0; j < cellsZ; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            const glm::vec3 a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
            const glm::vec2 middle{(a.x + c.x) * 0.5f, (a.z + c.z) * 0.5f};
            // Patches of peat, moss, tussock grass and open water, in coherent blobs.
            const float wet = noise(middle, 11.0f);
            const float kind = noise(middle + glm::vec2{100.0f, 37.0f}, 7.0f);
            const bool hill = ringReach(middle) > 1.08f;
            if (hill) {
                mesh.useMaterial(kind < 0.5f ? "heath" : "heath_dry", kind < 0.5f ? glm::vec3{0.30f, 0.36f, 0.20f} : glm::vec3{0.42f, 0.40f, 0.24f});
            } else if (wet > 0.72f) {
                mesh.useMaterial("water", {0.16f, 0.24f, 0.28f});
            } else if (kind < 0.35f) {
                mesh.useMaterial("peat", {0.30f, 0.22f, 0.14f});
            } else if (kind < 0.7f) {
                mesh.useMaterial("moss", {0.30f, 0.40f, 0.16f});
            } else {
                mesh.useMaterial("tussock", {0.50f, 0.50f, 0.26f});
            }
            const glm::vec2 uvA{a.x / 4.0f, a.z / 4.0f}, uvB{b.x / 4.0f, b.z / 4.0f};
            const glm::vec2 uvC{c.x / 4.0f, c.z / 4.0f}, uvD{d.x / 4.0f, d.z / 4.0f};
            glm::vec3 n1 = glm::normalize(glm::cross(c - a, b - a));
            glm::vec3 n2 = glm::normalize(glm::cross(d - a, c - a));
            if (n1.y < 0.0f) n1 = -n1;
            if (n2.y < 0.0f) n2 = -n2;
            mesh.addFlatTriangle(a, b, c, n1, uvA, uvB, uvC);
            mesh.addFlatTriangle(a, c, d, n2, uvA, uvC, uvD);
        }
    }
    return mesh;
}

Mesh buildRing()
{
    Mesh mesh;
    const float bottom = track::kGroundHeight - 0.2f;
    auto point = [](int i, float grow) {
        const float angle = 2.0f * 3.14159265f * static_cast<float>(i % kRingSegments) / static_cast<float>(kRingSegments);
        const glm::vec2 radial{std::cos(angle), std::sin(angle)};
        const glm::vec2 p = kRingCentre + radial * (kRingHalfAxes + grow);
        // Outward normal of the ellipse at this point.
        const glm::vec2 n = glm::normalize(radial / (kRingHalfAxes + grow));
        return std::pair<glm::vec2, glm::vec2>{p, n};
    };
    for (int i = 0; i < kRingSegments; ++i) {
        const auto [innerA, normalA] = point(i, 0.0f);
        const auto [innerB, normalB] = point(i + 1, 0.0f);
        const auto [outerA, outerNormalA] = point(i, kRingThickness);
        const auto [outerB, outerNormalB] = point(i + 1, kRingThickness);
        const glm::vec3 inA{-normalA.x, 0, -normalA.y}, inB{-normalB.x, 0, -normalB.y};
        const float u0 = static_cast<float>(i) / 8.0f, u1 = static_cast<float>(i + 1) / 8.0f;

        // Advertising boards on the inner face, in alternating colours every four sections.
        const int board = (i / 4) % 3;
        if (board == 0) {
            mesh.useMaterial("ring_board_yellow", {0.90f, 0.72f, 0.10f});
        } else if (board == 1) {
            mesh.useMaterial("ring_board_blue", {0.12f, 0.28f, 0.62f});
        } else {
            mesh.useMaterial("ring_board_white", {0.90f, 0.90f, 0.88f});
        }
        mesh.addQuad({{innerA.x, bottom, innerA.y}, inA, {u0, 1}}, {{innerB.x, bottom, innerB.y}, inB, {u1, 1}},
                     {{innerB.x, kRingTop, innerB.y}, inB, {u1, 0}}, {{innerA.x, kRingTop, innerA.y}, inA, {u0, 0}});

        mesh.useMaterial("ring_concrete", {0.55f, 0.55f, 0.53f});
        const glm::vec3 outA{outerNormalA.x, 0, outerNormalA.y}, outB{outerNormalB.x, 0, outerNormalB.y};
        mesh.addQuad({{outerA.x, bottom, outerA.y}, outA, {u0, 1}}, {{outerB.x, bottom, outerB.y}, outB, {u1, 1}},
                     {{outerB.x, kRingTop, outerB.y}, outB, {u1, 0}}, {{outerA.x, kRingTop, outerA.y}, outA, {u0, 0}});
        mesh.addQuad({{innerA.x, kRingTop, innerA.y}, {0, 1, 0}, {u0, 0}}, {{innerB.x, kRingTop, innerB.y}, {0, 1, 0}, {u1, 0}},
                     {{outerB.x, kRingTop, outerB.y}, {0, 1, 0}, {u1, 1}}, {{outerA.x, kRingTop, outerA.y}, {0, 1, 0}, {u0, 1}});
    }
    return mesh;
}

} // namespace assets
