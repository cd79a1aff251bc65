// The causeway road, the mire around it, the ring wall and the barriers.

#include "Models.h"

#include "TrackLayout.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace assets {
namespace {

constexpr glm::vec3 kAsphalt{0.22f, 0.22f, 0.24f};
constexpr glm::vec3 kKerbRed{0.80f, 0.10f, 0.08f};
constexpr glm::vec3 kKerbWhite{0.92f, 0.92f, 0.90f};
constexpr glm::vec3 kEdgeLine{0.85f, 0.85f, 0.82f};
constexpr glm::vec3 kVerge{0.30f, 0.50f, 0.20f};
constexpr glm::vec3 kBank{0.36f, 0.28f, 0.18f};

// Length of one red or white kerb stripe (metres).
constexpr float kStripeLength = 0.5f;
// Painted lines on the straights (metres): the edge lines and the dashed centre line, whose dashes
// fill every other road segment.
constexpr float kEdgeLineWidth = 0.07f;
constexpr float kEdgeLineInset = 0.05f;
constexpr float kCentreLineWidth = 0.06f;
// Barriers stand on the verge this far from the centre line (metres) and rise this high.
constexpr float kBarrierOffset = track::kRoadWidth * 0.5f + 0.2f;
constexpr float kBarrierThickness = 0.1f;
constexpr float kBarrierHeight = 0.55f;
// Barriers run on past the ends of their bend along the straights (metres).
constexpr float kBarrierRunOn = 1.5f;

glm::vec3 onGround(glm::vec2 p, float y) { return {p.x, y, p.y}; }

// The seven tightest bends, in driving order, as indices into track::pieces().
std::vector<size_t> guardedBends()
{
    const std::vector<track::Piece>& pieces = track::pieces();
    std::vector<size_t> bends;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].bend) {
            bends.push_back(i);
        }
    }
    std::stable_sort(bends.begin(), bends.end(),
                     [&](size_t a, size_t b) { return pieces[a].radius < pieces[b].radius; });
    bends.resize(std::min<size_t>(7, bends.size()));
    std::sort(bends.begin(), bends.end());
    return bends;
}

// The offsets from the centre line at which the strips of the cross-section meet, at one place.
struct Edges {
    float half;       // the road's edge, kerb included
    float kerbInner;  // where the kerb meets the asphalt (bends)
    float lineInner;  // the inner side of the painted edge line (straights)
    float lineOuter;  // its outer side
    float vergeOuter; // the verge's outer edge, the top of the bank
    float bankOuter;  // the bank's foot in the mire
};

Edges edgesAt(float distance)
{
    const track::CrossSection section = track::crossSectionAt(distance);
    Edges edges{};
    edges.half = section.roadHalfWidth;
    edges.kerbInner = edges.half - track::kKerbWidth;
    edges.lineInner = edges.half - kEdgeLineWidth - kEdgeLineInset;
    edges.lineOuter = edges.half - kEdgeLineInset;
    edges.vergeOuter = section.topHalfWidth;
    edges.bankOuter = section.topHalfWidth + track::kBankRun;
    return edges;
}

} // namespace

Mesh buildTrack()
{
    Mesh mesh;
    const float ground = track::kGroundHeight;
    const float road = track::kRoadHeight;

    // The cross-section changes only at these samples, so each strip's edges run straight from one to
    // the next.
    const std::vector<track::Sample>& samples = track::roadSamples();
    const std::vector<track::Piece>& pieces = track::pieces();
    const glm::vec3 up{0, 1, 0};

    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const track::Sample& a = samples[i];
        const track::Sample& b = samples[i + 1];
        const bool bend = pieces[static_cast<size_t>(a.piece)].bend;
        const glm::vec2 ra = track::rightOf(a.direction);
        const glm::vec2 rb = track::rightOf(b.direction);
        const Edges ea = edgesAt(a.distance);
        const Edges eb = edgesAt(b.distance);
        auto at = [&](const track::Sample& s, glm::vec2 right, float offset, float y) {
            return onGround(s.position + right * offset, y);
        };
        const float va = a.distance / track::kRoadWidth;
        const float vb = b.distance / track::kRoadWidth;
        // One flat strip of the cross-section between two offsets from the centre line (negative: to
        // its left), each given at both ends of the segment.
        struct Across {
            float a, b;
        };
        auto edge = [&](float Edges::*which, float side) { return Across{side * (ea.*which), side * (eb.*which)}; };
        auto flatStrip = [&](Across from, Across to, float uFrom, float uTo) {
            mesh.addQuad({at(a, ra, from.a, road), up, {uFrom, va}}, {at(a, ra, to.a, road), up, {uTo, va}},
                         {at(b, rb, to.b, road), up, {uTo, vb}}, {at(b, rb, from.b, road), up, {uFrom, vb}});
        };
        const float centre = kCentreLineWidth * 0.5f;
        const Across leftOfCentre{-centre, -centre};
        const Across rightOfCentre{centre, centre};

        // Red and white kerbs in the bends. On the straights the edge strip is asphalt with a white
        // line along its outer side, and dashes mark the middle of the road.
        if (bend) {
            mesh.useMaterial("asphalt", kAsphalt);
            flatStrip(edge(&Edges::kerbInner, -1.0f), edge(&Edges::kerbInner, 1.0f), 0.1f, 0.9f);
            const bool red = static_cast<int>(std::floor(a.distance / kStripeLength)) % 2 == 0;
            mesh.useMaterial(red ? "kerb_red" : "kerb_white", red ? kKerbRed : kKerbWhite);
            flatStrip(edge(&Edges::half, -1.0f), edge(&Edges::kerbInner, -1.0f), 0.0f, 0.1f);
            flatStrip(edge(&Edges::kerbInner, 1.0f), edge(&Edges::half, 1.0f), 0.9f, 1.0f);
        } else {
            const bool dash = i % 2 == 0; // segments of a straight are all of one length
            mesh.useMaterial("asphalt", kAsphalt);
            if (dash) {
                flatStrip(edge(&Edges::lineInner, -1.0f), leftOfCentre, 0.08f, 0.49f);
                flatStrip(rightOfCentre, edge(&Edges::lineInner, 1.0f), 0.51f, 0.92f);
            } else {
                flatStrip(edge(&Edges::lineInner, -1.0f), edge(&Edges::lineInner, 1.0f), 0.08f, 0.92f);
            }
            flatStrip(edge(&Edges::half, -1.0f), edge(&Edges::lineOuter, -1.0f), 0.0f, 0.01f);
            flatStrip(edge(&Edges::lineOuter, 1.0f), edge(&Edges::half, 1.0f), 0.99f, 1.0f);
            mesh.useMaterial("edge_line", kEdgeLine);
            flatStrip(edge(&Edges::lineOuter, -1.0f), edge(&Edges::lineInner, -1.0f), 0.01f, 0.08f);
            flatStrip(edge(&Edges::lineInner, 1.0f), edge(&Edges::lineOuter, 1.0f), 0.92f, 0.99f);
            if (dash) {
                flatStrip(leftOfCentre, rightOfCentre, 0.49f, 0.51f);
            }
        }

        mesh.useMaterial("verge", kVerge);
        flatStrip(edge(&Edges::vergeOuter, -1.0f), edge(&Edges::half, -1.0f), 0.0f, 0.1f);
        flatStrip(edge(&Edges::half, 1.0f), edge(&Edges::vergeOuter, 1.0f), 0.9f, 1.0f);

        // The banks slope from the verge down to the mire.
        mesh.useMaterial("bank", kBank);
        for (float side : {-1.0f, 1.0f}) {
            const glm::vec3 outA = onGround(ra * side, 0.0f);
            const glm::vec3 outB = onGround(rb * side, 0.0f);
            const float drop = road - ground;
            const glm::vec3 na = glm::normalize(outA * drop + up * track::kBankRun);
            const glm::vec3 nb = glm::normalize(outB * drop + up * track::kBankRun);
            mesh.addQuad({at(a, ra, side * ea.vergeOuter, road), na, {0.0f, va}},
                         {at(a, ra, side * ea.bankOuter, ground), na, {1.0f, va}},
                         {at(b, rb, side * eb.bankOuter, ground), nb, {1.0f, vb}},
                         {at(b, rb, side * eb.vergeOuter, road), nb, {0.0f, vb}});
        }
    }
    return mesh;
}

Mesh buildBarrier(int number)
{
    Mesh mesh;
    const std::vector<size_t> bends = guardedBends();
    const size_t bendIndex = bends[static_cast<size_t>(number - 1) % bends.size()];
    const track::Piece& bend = track::pieces()[bendIndex];

    // The barrier follows the outside of the bend at a fixed offset from the centre line and runs on
    // a little along the straights at both ends; but it keeps out of where the causeway narrows for
    // a checkpoint box: there its verge is too narrow for it, and a car that crosses the box with its
    // body over the verge would scrape it.
    float bendStart = 0.0f;
    for (size_t i = 0; i < bendIndex; ++i) {
        bendStart += track::pieces()[i].length;
    }
    const float bendEnd = bendStart + bend.length;
    float runOnBefore = kBarrierRunOn; // negative: the barrier starts inside the bend
    float runOnAfter = kBarrierRunOn;  // negative: it ends inside the bend
    for (const track::Crossing& crossing : track::crossings()) {
        if (!crossing.narrows) {
            continue;
        }
        const float narrowFrom = crossing.openBefore;
        const float narrowTo = crossing.openAfter;
        if (narrowTo > bendStart - runOnBefore && narrowFrom < bendStart) {
            runOnBefore = bendStart - narrowTo;
        }
        if (narrowFrom < bendEnd + runOnAfter && narrowTo > bendEnd) {
            runOnAfter = narrowFrom - bendEnd;
        }
    }
    // The part of the bend the barrier follows, as fractions of its length.
    const float arcFrom = runOnBefore < 0.0f ? -runOnBefore / bend.length : 0.0f;
    const float arcTo = runOnAfter < 0.0f ? 1.0f + runOnAfter / bend.length : 1.0f;

    const float outward = bend.radius + kBarrierOffset;
    const int arcSteps = std::max(4, static_cast<int>(std::ceil(bend.length * (arcTo - arcFrom) / 0.5f)));
    std::vector<glm::vec2> path;
    const glm::vec2 startRadial = glm::normalize(bend.start - bend.centre);
    const glm::vec2 endRadial = glm::normalize(bend.end - bend.centre);
    const glm::vec2 startDirection = glm::normalize(glm::vec2{-startRadial.y, startRadial.x}) * (bend.sweep >= 0.0f ? 1.0f : -1.0f);
    const glm::vec2 endDirection = glm::normalize(glm::vec2{-endRadial.y, endRadial.x}) * (bend.sweep >= 0.0f ? 1.0f : -1.0f);
    if (runOnBefore > 0.0f) {
        path.push_back(bend.centre + startRadial * outward - startDirection * runOnBefore);
    }
    for (int i = 0; i <= arcSteps; ++i) {
        const float steps = static_cast<float>(arcSteps);
        const float step = static_cast<float>(i);
        const float angle = bend.startAngle + bend.sweep * (arcFrom * steps + (arcTo - arcFrom) * step) / steps;
        path.push_back(bend.centre + glm::vec2{std::cos(angle), std::sin(angle)} * outward);
    }
    if (runOnAfter > 0.0f) {
        path.push_back(bend.centre + endRadial * outward + endDirection * runOnAfter);
    }

    const float top = track::kRoadHeight + kBarrierHeight;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const bool red = i % 2 == 0;
        mesh.useMaterial(red ? "barrier_red" : "barrier_white", red ? glm::vec3{0.78f, 0.08f, 0.06f} : glm::vec3{0.93f, 0.93f, 0.93f});
        // Each section overlaps the next a little so the rail has no gaps on the outside of the curve.
        const glm::vec2 along = glm::normalize(path[i + 1] - path[i]) * 0.02f;
        mesh.addBeam(onGround(path[i] - along, 0.0f), onGround(path[i + 1] + along, 0.0f), kBarrierThickness,
                     track::kRoadHeight, top);
    }
    // Posts at both ends.
    mesh.useMaterial("barrier_post", glm::vec3{0.35f, 0.35f, 0.38f});
    for (const glm::vec2& end : {path.front(), path.back()}) {
        mesh.addBox(onGround(end, track::kRoadHeight) - glm::vec3{0.08f, 0.0f, 0.08f},
                    onGround(end, top + 0.05f) + glm::vec3{0.08f, 0.0f, 0.08f});
    }
    return mesh;
}

} // namespace assets
