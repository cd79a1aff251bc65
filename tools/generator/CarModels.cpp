// The car: a small red fastback coupé with white racing stripes, nose to -Z; and its wheels.

#include "Models.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace assets {
namespace {

constexpr float kPi = 3.14159265f;

// Body measures (metres, model space; the scene puts the wheel centres at (±0.2, -0.12, ±0.39)).
constexpr float kHalfWidth = 0.25f;
// Model-space axes as the profile uses them: x across the car, y up, z along it with the nose at
// -Z. kSill is the bottom of the body sides between the bumpers. Each wheel arch is a circle of
// kArchRadius round an axle at (±kAxleZ, kAxleY) in (z, y), which leaves 0.015 between the arch
// and a wheel of kWheelRadius.
constexpr float kHalfLength = 0.52f;
constexpr float kSill = -0.155f;
constexpr float kAxleZ = 0.39f;
constexpr float kAxleY = -0.12f;
constexpr float kArchRadius = 0.115f;

constexpr glm::vec3 kPaint{0.72f, 0.06f, 0.05f};
constexpr glm::vec3 kStripe{0.95f, 0.95f, 0.93f};
constexpr glm::vec3 kGlass{0.07f, 0.09f, 0.12f};

// Wheel measures.
constexpr float kWheelRadius = 0.1f;
// The tyre's side walls run from kRimRadius out to kWheelRadius, and the tyre is 2 ×
// kWheelHalfWidth = 0.08 wide.
constexpr float kWheelHalfWidth = 0.04f;
constexpr float kRimRadius = 0.064f;
constexpr int kWheelSegments = 24; // a multiple of 4, so the tyre reaches exactly ±radius in y and z

// The z component of the cross product, positive when b points counter-clockwise of a. It drives
// the shoelace area in buildCarBody and the corner and inside tests in triangulate.
float cross2(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// The body's side view as (z, y) points round the outline: bumpers, wheel arches, hood and deck.
std::vector<glm::vec2> sideProfile()
{
    // The outline runs counter-clockwise in the (z, y) plane: along the bottom from the front
    // bumper to the rear, then forward over the deck, the cabin base and the hood. The first three
    // points are the front bumper face and its lower corner at sill height.
    std::vector<glm::vec2> p = {{-kHalfLength, -0.05f}, {-kHalfLength, -0.13f}, {-0.505f, kSill}};
    auto arch = [&](float centreZ) {
        // The arch meets the sill where the circle crosses y = kSill: dy = -0.155 + 0.12 = -0.035
        // and dz = sqrt(0.115² - 0.035²) ≈ 0.110, so each arch spans about 0.22 of sill centred on
        // its axle. This needs |kSill - kAxleY| < kArchRadius, or the root is NaN.
        const float dy = kSill - kAxleY;
        const float dz = std::sqrt(kArchRadius * kArchRadius - dy * dy);
        const float from = std::atan2(dy, -dz); // lower front of the arch
        const float to = std::atan2(dy, dz);    // lower rear, going over the top
        const int steps = 10;
        // With from ≈ -2.83 and to ≈ -0.31, the raw difference of about 2.52 would run under the
        // axle. Subtracting 2π makes the sweep ≈ -3.76, clockwise through the left, top and right
        // of the circle, so the arch cuts up into the body.
        float sweep = to - from;
        if (sweep > 0.0f) {
            sweep -= 2.0f * kPi;
        }
        // This gives steps + 1 points, both ends on the sill line, so the sill between the arches
        // stays straight.
        for (int i = 0; i <= steps; ++i) {
            const float a = from + sweep * static_cast<float>(i) / static_cast<float>(steps);
            p.push_back({centreZ + kArchRadius * std::cos(a), kAxleY + kArchRadius * std::sin(a)});
        }
    };
    arch(-kAxleZ);
    arch(kAxleZ);
    // These are the rear bumper face, then the deck, then the cabin's base line at y ≈ 0.034 to
    // 0.036 between z = 0.40 and -0.12, where buildCarBody seats the cabin. The hood then slopes
    // down to the front, and the last point joins back to the first.
    const std::vector<glm::vec2> rest = {{0.505f, kSill},  {kHalfLength, -0.13f}, {kHalfLength, 0.0f}, {0.51f, 0.048f},
                                         {0.47f, 0.044f},  {0.40f, 0.036f},       {-0.12f, 0.034f},    {-0.25f, 0.027f},
                                         {-0.36f, 0.016f}, {-0.45f, 0.0f},        {-0.50f, -0.022f}};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// Ear-clipping triangulation of a simple polygon given counter-clockwise; returns index triples.
std::vector<int> triangulate(const std::vector<glm::vec2>& polygon)
{
    // remaining holds the indices of polygon vertices not yet clipped. The triangles store these
    // indices into the input, so they index the caller's polygon.
    std::vector<int> remaining(polygon.size());
    for (size_t i = 0; i < polygon.size(); ++i) {
        remaining[i] = static_cast<int>(i);
    }
    std::vector<int> triangles;
    while (remaining.size() > 3) {
        bool clipped = false;
        for (size_t i = 0; i < remaining.size(); ++i) {
            const int ia = remaining[(i + remaining.size() - 1) % remaining.size()];
            const int ib = remaining[i];
            const int ic = remaining[(i + 1) % remaining.size()];
            const glm::vec2 a = polygon[static_cast<size_t>(ia)], b = polygon[static_cast<size_t>(ib)], c = polygon[static_cast<size_t>(ic)];
            // Only a convex corner can be an ear. The small tolerance also skips collinear points,
            // so a vertex on a straight run is never clipped on its own.
            if (cross2(b - a, c - b) <= 1e-9f) {
                continue; // reflex or flat corner
            }
            bool empty = true;
            // The inside test includes the edges, so another vertex lying on the candidate
            // triangle's border also rejects it.
            for (int other : remaining) {
                if (other == ia || other == ib || other == ic) {
                    continue;
                }
                const glm::vec2 q = polygon[static_cast<size_t>(other)];
                if (cross2(b - a, q - a) >= 0.0f && cross2(c - b, q - b) >= 0.0f && cross2(a - c, q - c) >= 0.0f) {
                    empty = false;
                    break;
                }
            }
            if (empty) {
                triangles.insert(triangles.end(), {ia, ib, ic});
                // Removing the ear's tip shrinks the polygon by one, and the scan restarts from
                // the first remaining vertex.
                remaining.erase(remaining.begin() + static_cast<long>(i));
                clipped = true;
                break;
            }
        }
        if (!clipped) {
            break; // degenerate outline: stop rather than loop
        }
    }
    // This is reached with the last triangle of a fully clipped outline. An input of fewer than
    // three points yields no triangles, and an outline stopped early returns only the triangles
    // found so far.
    if (remaining.size() == 3) {
        triangles.insert(triangles.end(), {remaining[0], remaining[1], remaining[2]});
    }
    return triangles;
}

// Maps a profile point (z, y) to model space at width x.
glm::vec3 at(float x, glm::vec2 zy) { return {x, zy.y, zy.x}; }

} // namespace

Mesh buildCarBody()
{
    Mesh mesh;
    std::vector<glm::vec2> profile = sideProfile();
    // The shoelace sum is twice the signed area, positive for a counter-clockwise outline.
    // Reversing a clockwise one meets triangulate's precondition and keeps the outside to the
    // right of each edge, which the outward normals below rely on.
    float area = 0.0f;
    for (size_t i = 0; i < profile.size(); ++i) {
        area += cross2(profile[i], profile[(i + 1) % profile.size()]);
    }
    if (area < 0.0f) {
        std::reverse(profile.begin(), profile.end());
    }

    // Lower body: the side outline swept across the car's width.
    mesh.useMaterial("paint", kPaint);
    // One triangulation serves both flat sides, at x = ±kHalfWidth, each with a normal pointing
    // away from the car's middle.
    const std::vector<int> sides = triangulate(profile);
    for (float x : {-kHalfWidth, kHalfWidth}) {
        for (size_t i = 0; i + 2 < sides.size(); i += 3) {
            mesh.addFlatTriangle(at(x, profile[static_cast<size_t>(sides[i])]), at(x, profile[static_cast<size_t>(sides[i + 1])]),
                                 at(x, profile[static_cast<size_t>(sides[i + 2])]), {x, 0, 0});
        }
    }
    // Each outline edge becomes a quad spanning the full width, closing the body between the two
    // flat sides.
    for (size_t i = 0; i < profile.size(); ++i) {
        const glm::vec2 a = profile[i];
        const glm::vec2 b = profile[(i + 1) % profile.size()];
        const glm::vec2 edge = b - a;
        // Counter-clockwise outline: the outside is to the right of each edge.
        const glm::vec2 outward = glm::normalize(glm::vec2{edge.y, -edge.x});
        // Edges facing mostly down, or lying within 0.05 of the sill between the bumpers, get the
        // dark underbody, and the rest get paint. For example, the bottom edge from (-0.505,
        // -0.155) towards +z has outward (0, -1), so it is underbody.
        const bool underside = outward.y < -0.5f || (a.y < kSill + 0.05f && b.y < kSill + 0.05f && std::fabs(a.x) < 0.5f);
        mesh.useMaterial(underside ? "underbody" : "paint", underside ? glm::vec3{0.08f} : kPaint);
        mesh.addQuad(at(-kHalfWidth, a), at(kHalfWidth, a), at(kHalfWidth, b), at(-kHalfWidth, b), at(0.0f, outward));
    }

    // Cabin: windscreen, roof and fastback rear window over the middle of the body.
    const float baseY = 0.034f;
    // The cabin is a frustum: a base 0.42 wide from z = -0.12 to 0.40 on the body's top, narrowing
    // to a roof 0.33 wide from z = 0 to 0.17. The roof's front edge sits 0.005 lower, so the roof
    // tilts slightly.
    const float baseFront = -0.12f, baseRear = 0.40f, baseHalf = 0.21f;
    const float roofFront = 0.0f, roofRear = 0.17f, roofHalf = 0.165f, roofY = 0.135f;
    const glm::vec3 bfl{-baseHalf, baseY, baseFront}, bfr{baseHalf, baseY, baseFront};
    const glm::vec3 brl{-baseHalf, baseY, baseRear}, brr{baseHalf, baseY, baseRear};
    const glm::vec3 tfl{-roofHalf, roofY - 0.005f, roofFront}, tfr{roofHalf, roofY - 0.005f, roofFront};
    const glm::vec3 trl{-roofHalf, roofY, roofRear}, trr{roofHalf, roofY, roofRear};
    // Takes the normal of the face's plane and flips it to agree with a rough outside direction,
    // so the order in which the corners are listed does not decide which way the face looks.
    auto faceNormal = [](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 outside) {
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        return glm::dot(n, outside) < 0.0f ? -n : n;
    };
    mesh.useMaterial("glass", kGlass);
    mesh.addQuad(bfl, bfr, tfr, tfl, faceNormal(bfl, bfr, tfr, {0, 0.5f, -1}));
    mesh.addQuad(brl, brr, trr, trl, faceNormal(brl, brr, trr, {0, 0.5f, 1}));
    // Scaling x by side mirrors the left-side corners to the right. The outside hint leans outward
    // and a little up.
    for (float side : {-1.0f, 1.0f}) {
        const glm::vec3 s{side, 1, 1};
        const glm::vec3 a = bfl * s, b = brl * s, c = trl * s, d = tfl * s;
        mesh.addQuad(a, b, c, d, faceNormal(a, b, c, {side, 0.2f, 0}));
    }
    mesh.useMaterial("paint", kPaint);
    mesh.addQuad(tfl, tfr, trr, trl, faceNormal(tfl, tfr, trr, {0, 1, 0}));
    // Door pillars between windscreen and side windows, painted.
    for (float side : {-1.0f, 1.0f}) {
        const glm::vec3 s{side, 1, 1};
        const glm::vec3 a = bfl * s, d = tfl * s;
        const glm::vec3 n = glm::normalize(glm::vec3{side, 0.3f, -0.3f});
        const glm::vec3 inward{-side * 0.025f, 0, 0};
        mesh.addQuad(a, a + inward, d + inward, d, n);
    }

    // A pillar splitting each side window, and door mirrors at the windscreen's foot.
    for (float side : {-1.0f, 1.0f}) {
        const glm::vec3 s{side, 1, 1};
        const glm::vec3 sideNormal = faceNormal(bfl * s, brl * s, trl * s, {side, 0.2f, 0});
        // The splitter lies 0.002 off the window's plane along its normal, so it is drawn over the
        // glass rather than in the same plane.
        const glm::vec3 lift = sideNormal * 0.002f;
        auto onSide = [&](float z, float height) {
            // The side window's plane: x narrows linearly from the base to the roof.
            const float y = baseY + (roofY - baseY) * height;
            const float x = baseHalf + (roofHalf - baseHalf) * height;
            return glm::vec3{side * x, y, z} + lift;
        };
        // A bar from z = 0.10 to 0.14, rising to 98% of the window's height, just short of the
        // roof edge.
        mesh.addQuad(onSide(0.10f, 0.0f), onSide(0.14f, 0.0f), onSide(0.14f, 0.98f), onSide(0.10f, 0.98f), sideNormal);
        mesh.useMaterial("mirror", {0.06f, 0.06f, 0.07f});
        // On the left side both values are negative and inner is the larger, so min and max keep
        // the smaller coordinates in the first corner on both sides.
        const float inner = side * (baseHalf - 0.01f), outer = side * (kHalfWidth - 0.006f);
        mesh.addBox({std::min(inner, outer), baseY + 0.01f, -0.10f}, {std::max(inner, outer), baseY + 0.04f, -0.08f});
        // Restoring paint matters because the next side's window splitter is added before any
        // other material is chosen.
        mesh.useMaterial("paint", kPaint);
    }

    // Twin racing stripes over hood, roof and deck.
    mesh.useMaterial("stripe", kStripe);
    const float lift = 0.002f;
    // Two stripes 0.044 wide, centred 0.05 either side of the middle.
    for (float centre : {-0.05f, 0.05f}) {
        const float x0 = centre - 0.022f, x1 = centre + 0.022f;
        for (size_t i = 0; i < profile.size(); ++i) {
            const glm::vec2 a = profile[i];
            const glm::vec2 b = profile[(i + 1) % profile.size()];
            const glm::vec2 edge = b - a;
            const glm::vec2 outward = glm::normalize(glm::vec2{edge.y, -edge.x});
            // Only outline edges that face mostly up and lie wholly ahead of the cabin base (z ≤
            // -0.12) or behind it (z ≥ 0.40) are striped. The 1e-4 margin lets edges ending
            // exactly at those base points count, and the glass gets no stripe.
            const bool hoodOrDeck = outward.y > 0.7f && (std::max(a.x, b.x) <= baseFront + 1e-4f || std::min(a.x, b.x) >= baseRear - 1e-4f);
            if (!hoodOrDeck) {
                continue;
            }
            const glm::vec2 offset = outward * lift;
            mesh.addQuad(at(x0, a + offset), at(x1, a + offset), at(x1, b + offset), at(x0, b + offset), at(0.0f, outward));
        }
        // The roof stripe follows the roof's tilt, 0.005 lower at the front.
        mesh.addQuad({x0, roofY - 0.005f + lift, roofFront}, {x1, roofY - 0.005f + lift, roofFront}, {x1, roofY + lift, roofRear},
                     {x0, roofY + lift, roofRear}, {0, 1, 0});
    }

    // Lights and grille on the bumpers.
    const float front = -kHalfLength - 0.002f, rear = kHalfLength + 0.002f;
    // Lights, grille and plate sit 0.002 outside the bumper faces at z = ∓kHalfLength. They stay
    // within the front face's height (-0.13 to -0.05) and the rear's (-0.13 to 0).
    mesh.useMaterial("headlight", {1.0f, 0.96f, 0.80f});
    for (float side : {-1.0f, 1.0f}) {
        mesh.addQuad({side * 0.13f, -0.085f, front}, {side * 0.215f, -0.085f, front}, {side * 0.215f, -0.058f, front},
                     {side * 0.13f, -0.058f, front}, {0, 0, -1});
    }
    mesh.useMaterial("grille", {0.05f, 0.05f, 0.05f});
    mesh.addQuad({-0.10f, -0.118f, front}, {0.10f, -0.118f, front}, {0.10f, -0.062f, front}, {-0.10f, -0.062f, front}, {0, 0, -1});
    mesh.useMaterial("taillight", {0.95f, 0.08f, 0.06f});
    for (float side : {-1.0f, 1.0f}) {
        mesh.addQuad({side * 0.11f, -0.035f, rear}, {side * 0.22f, -0.035f, rear}, {side * 0.22f, -0.005f, rear},
                     {side * 0.11f, -0.005f, rear}, {0, 0, 1});
    }
    mesh.useMaterial("plate", {0.9f, 0.85f, 0.30f});
    mesh.addQuad({-0.05f, -0.10f, rear}, {0.05f, -0.10f, rear}, {0.05f, -0.07f, rear}, {-0.05f, -0.07f, rear}, {0, 0, 1});

    mesh.putExtremeCornersFirst();
    return mesh;
}

Mesh buildWheel(bool left)
{
    Mesh mesh;
    // The outer face (hub cap and spokes) looks away from the car: -X for the left wheels.
    const float outside = left ? -1.0f : 1.0f;
    // The tyre spans innerX to outerX, and the decorated face is at outerX.
    const float outerX = outside * kWheelHalfWidth;
    const float innerX = -outerX;
    // Point i of kWheelSegments round a circle in (z, y). i = kWheelSegments returns to the angle
    // of i = 0, closing each ring.
    auto ring = [](int i, float radius) {
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kWheelSegments);
        return glm::vec2{std::cos(a) * radius, std::sin(a) * radius}; // (z, y)
    };
    auto at3 = [](float x, glm::vec2 zy) { return glm::vec3{x, zy.y, zy.x}; };

    for (int i = 0; i < kWheelSegments; ++i) {
        const glm::vec2 a = ring(i, kWheelRadius), b = ring(i + 1, kWheelRadius);
        const glm::vec2 ra = ring(i, kRimRadius), rb = ring(i + 1, kRimRadius);
        const glm::vec3 na = glm::normalize(at3(0.0f, a)), nb = glm::normalize(at3(0.0f, b));
        const float u0 = static_cast<float>(i) / static_cast<float>(kWheelSegments);
        const float u1 = static_cast<float>(i + 1) / static_cast<float>(kWheelSegments);
        // Tread, with a lighter band every other segment so the rolling shows.
        mesh.useMaterial(i % 2 == 0 ? "tyre" : "tyre_tread", i % 2 == 0 ? glm::vec3{0.07f} : glm::vec3{0.12f});
        // The tread carries per-vertex radial normals, so it shades round rather than faceted.
        // Texture u runs once round the tyre and v runs across its width.
        mesh.addQuad({at3(-kWheelHalfWidth, a), na, {u0, 0}}, {at3(kWheelHalfWidth, a), na, {u0, 1}},
                     {at3(kWheelHalfWidth, b), nb, {u1, 1}}, {at3(-kWheelHalfWidth, b), nb, {u1, 0}});
        // Side walls.
        mesh.useMaterial("tyre", glm::vec3{0.07f});
        // Each side wall is the ring between kRimRadius and kWheelRadius, and the rim fills the
        // space inside it.
        for (float x : {outerX, innerX}) {
            mesh.addQuad(at3(x, ra), at3(x, a), at3(x, b), at3(x, rb), {x, 0, 0});
        }
        // Inner face of the rim: dark; outer face: a dark dish behind the spokes.
        mesh.useMaterial("rim_dark", glm::vec3{0.15f});
        mesh.addFlatTriangle(at3(innerX, {0, 0}), at3(innerX, ra), at3(innerX, rb), {innerX, 0, 0});
        // The outer dish is set 0.006 in from the outer face. The lip (0.002), spokes (0.003) and
        // hub cap (0.001) stand in front of it at smaller insets, so no two layers share a plane.
        mesh.addFlatTriangle(at3(outerX - outside * 0.006f, {0, 0}), at3(outerX - outside * 0.006f, ra),
                             at3(outerX - outside * 0.006f, rb), {outside, 0, 0});
        // The rim's lip.
        mesh.useMaterial("rim", glm::vec3{0.80f, 0.80f, 0.82f});
        // The lip is the ring 0.008 wide just inside kRimRadius.
        const glm::vec2 la = ring(i, kRimRadius - 0.008f), lb = ring(i + 1, kRimRadius - 0.008f);
        mesh.addQuad(at3(outerX - outside * 0.002f, la), at3(outerX - outside * 0.002f, ra), at3(outerX - outside * 0.002f, rb),
                     at3(outerX - outside * 0.002f, lb), {outside, 0, 0});
    }
    // Five spokes and a hub cap.
    mesh.useMaterial("rim", glm::vec3{0.80f, 0.80f, 0.82f});
    const float spokeX = outerX - outside * 0.003f;
    // Five spokes 72° apart, each tapering from 0.018 wide at 0.012 from the centre to 0.012 wide
    // at radius 0.058, which reaches onto the lip.
    for (int s = 0; s < 5; ++s) {
        const float a = 2.0f * kPi * static_cast<float>(s) / 5.0f;
        const glm::vec2 dir{std::cos(a), std::sin(a)};
        const glm::vec2 side{-dir.y, dir.x};
        const glm::vec2 hub = dir * 0.012f, tip = dir * (kRimRadius - 0.006f);
        mesh.addQuad(at3(spokeX, hub - side * 0.009f), at3(spokeX, tip - side * 0.006f), at3(spokeX, tip + side * 0.006f),
                     at3(spokeX, hub + side * 0.009f), {outside, 0, 0});
    }
    mesh.useMaterial("hub", glm::vec3{0.55f, 0.55f, 0.58f});
    // An octagon of radius 0.016 covering the spoke roots, which begin at 0.012.
    for (int i = 0; i < 8; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / 8.0f, a1 = 2.0f * kPi * static_cast<float>(i + 1) / 8.0f;
        mesh.addFlatTriangle(at3(outerX - outside * 0.001f, {0, 0}), at3(outerX - outside * 0.001f, glm::vec2{std::cos(a0), std::sin(a0)} * 0.016f),
                             at3(outerX - outside * 0.001f, glm::vec2{std::cos(a1), std::sin(a1)} * 0.016f), {outside, 0, 0});
    }
    mesh.putExtremeCornersFirst();
    return mesh;
}

} // namespace assets
