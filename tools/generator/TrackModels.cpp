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
// Barriers and walls stand on the verge this far from the centre line, or, where the verge is
// narrower, this far inside its outer edge (metres); they rise this high.
constexpr float kBarrierOffset = track::kRoadWidth * 0.5f + 0.2f;
constexpr float kBarrierInset = 0.03f;
constexpr float kBarrierThickness = 0.06f;
constexpr float kBarrierHeight = 0.55f;
// Barriers run on past the ends of their bend along the straights (metres).
constexpr float kBarrierRunOn = 1.5f;
// Over this length at its start a wall turns out from the road (metres).
constexpr float kBarrierFlare = 2.0f;
// Where the road narrows for a box, walls on both verges funnel a car into it. They begin on the open
// verge this far before the causeway starts to narrow, so a driver sees them coming (metres), and
// end where it starts to widen again after the box.
constexpr float kFunnelLeadIn = 3.0f;
// The line painted across the road where it runs through a checkpoint box.
constexpr glm::vec3 kCheckpointLine{0.95f, 0.78f, 0.10f};
constexpr float kCheckpointLineHeight = 0.005f;

// The bank's cross-section from the verge's outer edge down to the mire: how far out each corner lies
// (metres) and how far down (a fraction of the drop to the mire); the last is the bank's foot,
// track::kBankRun out.
struct BankPoint {
    float out, down;
};
constexpr BankPoint kBankProfile[] = {{0.0f, 0.0f}, {0.5f, 0.11f}, {0.55f, 1.0f}};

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

// Whether the road itself, not only its verge, is narrower than elsewhere through this crossing.
bool roadNarrows(const track::Crossing& crossing)
{
    return crossing.narrows && crossing.narrow.roadHalfWidth < track::kRoadWidth * 0.5f;
}

// The lap distances a box's funnel walls run between.
float funnelStart(const track::Crossing& crossing) { return crossing.openBefore - kFunnelLeadIn; }
float funnelEnd(const track::Crossing& crossing) { return crossing.narrowTo; }

// How far from the centre line a barrier or wall stands `distance` metres into the lap.
float wallOffsetAt(float distance)
{
    return std::min(kBarrierOffset, track::crossSectionAt(distance).topHalfWidth - kBarrierInset);
}

// A red and white wall on the verge on `side` of the road (-1 left, +1 right) from lap distance `from`
// to `to` (> from; either may lie outside one lap); it stands in the mire. A wall that begins on its
// own (`flaredStart`: not where another ends) starts with a post beyond the bank's foot and turns in
// to the verge over its first kBarrierFlare metres, so a car on the verge or the bank glances off it
// instead of running into its end.
void addWall(Mesh& mesh, float from, float to, float side, bool flaredStart, bool postAtEnd)
{
    std::vector<glm::vec2> path;
    const int steps = std::max(2, static_cast<int>(std::ceil((to - from) / 0.25f)));
    for (int i = 0; i <= steps; ++i) {
        const float d = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
        const track::Sample s = track::sampleAt(d);
        float offset = wallOffsetAt(d);
        if (flaredStart && d - from < kBarrierFlare) {
            const float flared = track::crossSectionAt(d).topHalfWidth + track::kBankRun + kBarrierThickness;
            offset += (flared - offset) * (1.0f - (d - from) / kBarrierFlare);
        }
        path.push_back(s.position + track::rightOf(s.direction) * (side * offset));
    }
    const float top = track::kRoadHeight + kBarrierHeight;
    // A little below the mire's surface, so that no face of the wall lies in it (the two would flicker).
    const float bottom = track::kGroundHeight - 0.05f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const bool red = (i / 2) % 2 == 0;
        mesh.useMaterial(red ? "barrier_red" : "barrier_white", red ? glm::vec3{0.78f, 0.08f, 0.06f} : glm::vec3{0.93f, 0.93f, 0.93f});
        // Each section overlaps the next a little so the wall has no gaps on the outside of a curve.
        const glm::vec2 along = glm::normalize(path[i + 1] - path[i]) * 0.02f;
        mesh.addBeam(onGround(path[i] - along, 0.0f), onGround(path[i + 1] + along, 0.0f), kBarrierThickness, bottom,
                     top);
    }
    mesh.useMaterial("barrier_post", glm::vec3{0.35f, 0.35f, 0.38f});
    for (const auto& [end, wanted] : {std::pair{path.front(), flaredStart}, std::pair{path.back(), postAtEnd}}) {
        if (wanted) {
            mesh.addBox(onGround(end, bottom) - glm::vec3{0.08f, 0.0f, 0.08f},
                        onGround(end, top + 0.05f) + glm::vec3{0.08f, 0.0f, 0.08f});
        }
    }
}

// The offsets from the centre line at which the strips of the cross-section meet, at one place.
struct Edges {
    float half;       // the road's edge, kerb included
    float kerbInner;  // where the kerb meets the asphalt (bends)
    float lineInner;  // the inner side of the painted edge line (straights)
    float lineOuter;  // its outer side
    float vergeOuter; // the verge's outer edge, the top of the bank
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

        // The banks fall from the verge down to the mire in the steps of kBankProfile.
        mesh.useMaterial("bank", kBank);
        for (float side : {-1.0f, 1.0f}) {
            for (size_t k = 0; k + 1 < std::size(kBankProfile); ++k) {
                const BankPoint& upper = kBankProfile[k];
                const BankPoint& lower = kBankProfile[k + 1];
                const float run = lower.out - upper.out;
                const float drop = (lower.down - upper.down) * (road - ground);
                const glm::vec3 na = glm::normalize(onGround(ra * side, 0.0f) * drop + up * run);
                const glm::vec3 nb = glm::normalize(onGround(rb * side, 0.0f) * drop + up * run);
                auto point = [&](const track::Sample& s, glm::vec2 right, const Edges& e, const BankPoint& p) {
                    return at(s, right, side * (e.vergeOuter + p.out), road - p.down * (road - ground));
                };
                const float uUpper = upper.out / track::kBankRun, uLower = lower.out / track::kBankRun;
                mesh.addQuad({point(a, ra, ea, upper), na, {uUpper, va}}, {point(a, ra, ea, lower), na, {uLower, va}},
                             {point(b, rb, eb, lower), nb, {uLower, vb}}, {point(b, rb, eb, upper), nb, {uUpper, vb}});
            }
        }
    }

    // A line across the road through each checkpoint box, as deep as the box along the road (the
    // start/finish box has its own chequered line under the gate).
    mesh.useMaterial("checkpoint_line", kCheckpointLine);
    const std::vector<track::Crossing>& crossings = track::crossings();
    for (size_t c = 1; c < crossings.size(); ++c) {
        const track::Crossing& crossing = crossings[c];
        const int steps = std::max(1, static_cast<int>(std::ceil((crossing.leave - crossing.enter) / 0.25f)));
        for (int i = 0; i < steps; ++i) {
            const float d0 = crossing.enter + (crossing.leave - crossing.enter) * static_cast<float>(i) / static_cast<float>(steps);
            const float d1 = crossing.enter + (crossing.leave - crossing.enter) * static_cast<float>(i + 1) / static_cast<float>(steps);
            const track::Sample s0 = track::sampleAt(d0);
            const track::Sample s1 = track::sampleAt(d1);
            const float h0 = track::crossSectionAt(d0).roadHalfWidth;
            const float h1 = track::crossSectionAt(d1).roadHalfWidth;
            const glm::vec2 r0 = track::rightOf(s0.direction), r1 = track::rightOf(s1.direction);
            const float y = road + kCheckpointLineHeight;
            mesh.addQuad(onGround(s0.position - r0 * h0, y), onGround(s0.position + r0 * h0, y),
                         onGround(s1.position + r1 * h1, y), onGround(s1.position - r1 * h1, y), up);
        }
    }

    // Walls on both verges where the road narrows for a box: they close in with the causeway and guide
    // a car into the box.
    for (const track::Crossing& crossing : crossings) {
        if (roadNarrows(crossing)) {
            for (float side : {-1.0f, 1.0f}) {
                addWall(mesh, funnelStart(crossing), funnelEnd(crossing), side, true, false);
            }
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

    // The barrier follows the outside of the bend on the verge and runs on a little along the
    // straights at both ends. Where a box's funnel wall ends before the bend or begins after it, the
    // barrier takes over from it or hands over to it, so the outside is walled all the way.
    float bendStart = 0.0f;
    for (size_t i = 0; i < bendIndex; ++i) {
        bendStart += track::pieces()[i].length;
    }
    const float bendEnd = bendStart + bend.length;
    float from = bendStart - kBarrierRunOn;
    float to = bendEnd + kBarrierRunOn;
    bool joinsBefore = false, joinsAfter = false;
    const float lap = track::lapLength();
    for (const track::Crossing& crossing : track::crossings()) {
        if (!roadNarrows(crossing)) {
            continue;
        }
        for (float turn : {-lap, 0.0f, lap}) {
            const float wallEnd = funnelEnd(crossing) + turn;
            const float wallStart = funnelStart(crossing) + turn;
            if (wallEnd > from && wallEnd < bendStart + kBarrierRunOn) {
                from = wallEnd;
                joinsBefore = true;
            }
            if (wallStart < to && wallStart > bendEnd - kBarrierRunOn) {
                to = wallStart;
                joinsAfter = true;
            }
        }
    }
    // The outside of a bend to the right is on the left.
    const float outside = track::sampleAt(bendStart + bend.length * 0.5f).curvature > 0.0f ? -1.0f : 1.0f;
    addWall(mesh, from, to, outside, !joinsBefore, !joinsAfter);
    return mesh;
}

} // namespace assets
