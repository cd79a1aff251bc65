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
// Painted lines on the straights (metres): the edge lines and the dashed centre line.
constexpr float kEdgeLineWidth = 0.07f;
constexpr float kEdgeLineInset = 0.05f;
constexpr float kCentreLineWidth = 0.06f;
constexpr float kDashPeriod = 2.0f;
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

} // namespace

Mesh buildTrack()
{
    Mesh mesh;
    const float half = track::kRoadWidth * 0.5f;
    const float kerbInner = half - track::kKerbWidth;
    const float vergeOuter = half + track::kVergeWidth;
    const float bankOuter = track::kCausewayHalfWidth;
    const float ground = track::kGroundHeight;
    const float road = track::kRoadHeight;

    const std::vector<track::Sample> samples = track::sampleCentreLine(kDashPeriod * 0.5f, 0.4f);
    const std::vector<track::Piece>& pieces = track::pieces();
    const glm::vec3 up{0, 1, 0};

    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const track::Sample& a = samples[i];
        const track::Sample& b = samples[i + 1];
        const bool bend = pieces[static_cast<size_t>(a.piece)].bend;
        const glm::vec2 ra = track::rightOf(a.direction);
        const glm::vec2 rb = track::rightOf(b.direction);
        auto at = [&](const track::Sample& s, glm::vec2 right, float offset, float y) {
            return onGround(s.position + right * offset, y);
        };
        const float va = a.distance / track::kRoadWidth;
        const float vb = b.distance / track::kRoadWidth;
        // One flat strip of the cross-section between two offsets (negative: left of the centre).
        auto flatStrip = [&](float from, float to, float uFrom, float uTo) {
            mesh.addQuad({at(a, ra, from, road), up, {uFrom, va}}, {at(a, ra, to, road), up, {uTo, va}},
                         {at(b, rb, to, road), up, {uTo, vb}}, {at(b, rb, from, road), up, {uFrom, vb}});
        };

        // Red and white kerbs in the bends. On the straights the edge strip is asphalt with a white
        // line along its outer side, and dashes mark the middle of the road.
        if (bend) {
            mesh.useMaterial("asphalt", kAsphalt);
            flatStrip(-kerbInner, kerbInner, 0.1f, 0.9f);
            const bool red = static_cast<int>(std::floor(a.distance / kStripeLength)) % 2 == 0;
            mesh.useMaterial(red ? "kerb_red" : "kerb_white", red ? kKerbRed : kKerbWhite);
            flatStrip(-half, -kerbInner, 0.0f, 0.1f);
            flatStrip(kerbInner, half, 0.9f, 1.0f);
        } else {
            const float lineInner = half - kEdgeLineWidth - kEdgeLineInset;
            const float lineOuter = half - kEdgeLineInset;
            const bool dash = i % 2 == 0; // segments of a straight are all of one length
            mesh.useMaterial("asphalt", kAsphalt);
            if (dash) {
                flatStrip(-lineInner, -kCentreLineWidth * 0.5f, 0.08f, 0.49f);
                flatStrip(kCentreLineWidth * 0.5f, lineInner, 0.51f, 0.92f);
            } else {
                flatStrip(-lineInner, lineInner, 0.08f, 0.92f);
            }
            flatStrip(-half, -lineOuter, 0.0f, 0.01f);
            flatStrip(lineOuter, half, 0.99f, 1.0f);
            mesh.useMaterial("edge_line", kEdgeLine);
            flatStrip(-lineOuter, -lineInner, 0.01f, 0.08f);
            flatStrip(lineInner, lineOuter, 0.92f, 0.99f);
            if (dash) {
                flatStrip(-kCentreLineWidth * 0.5f, kCentreLineWidth * 0.5f, 0.49f, 0.51f);
            }
        }

        mesh.useMaterial("verge", kVerge);
        flatStrip(-vergeOuter, -half, 0.0f, 0.1f);
        flatStrip(half, vergeOuter, 0.9f, 1.0f);

        // The banks slope from the verge down to the mire.
        mesh.useMaterial("bank", kBank);
        for (float side : {-1.0f, 1.0f}) {
            const glm::vec3 outA = onGround(ra * side, 0.0f);
            const glm::vec3 outB = onGround(rb * side, 0.0f);
            const float drop = road - ground;
            const glm::vec3 na = glm::normalize(outA * drop + up * track::kBankRun);
            const glm::vec3 nb = glm::normalize(outB * drop + up * track::kBankRun);
            mesh.addQuad({at(a, ra, side * vergeOuter, road), na, {0.0f, va}},
                         {at(a, ra, side * bankOuter, ground), na, {1.0f, va}},
                         {at(b, rb, side * bankOuter, ground), nb, {1.0f, vb}},
                         {at(b, rb, side * vergeOuter, road), nb, {0.0f, vb}});
        }
    }
    return mesh;
}

Mesh buildBarrier(int number)
{
    Mesh mesh;
    const std::vector<size_t> bends = guardedBends();
    const track::Piece& bend = track::pieces()[bends[static_cast<size_t>(number - 1) % bends.size()]];

    // The barrier follows the outside of the bend at a fixed offset from the centre line and runs on
    // a little along the straights at both ends.
    const float outward = bend.radius + kBarrierOffset;
    const int arcSteps = std::max(4, static_cast<int>(std::ceil(bend.length / 0.5f)));
    std::vector<glm::vec2> path;
    const glm::vec2 startRadial = glm::normalize(bend.start - bend.centre);
    const glm::vec2 endRadial = glm::normalize(bend.end - bend.centre);
    const glm::vec2 startDirection = glm::normalize(glm::vec2{-startRadial.y, startRadial.x}) * (bend.sweep >= 0.0f ? 1.0f : -1.0f);
    const glm::vec2 endDirection = glm::normalize(glm::vec2{-endRadial.y, endRadial.x}) * (bend.sweep >= 0.0f ? 1.0f : -1.0f);
    path.push_back(bend.centre + startRadial * outward - startDirection * kBarrierRunOn);
    for (int i = 0; i <= arcSteps; ++i) {
        const float angle = bend.startAngle + bend.sweep * static_cast<float>(i) / static_cast<float>(arcSteps);
        path.push_back(bend.centre + glm::vec2{std::cos(angle), std::sin(angle)} * outward);
    }
    path.push_back(bend.centre + endRadial * outward + endDirection * kBarrierRunOn);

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
