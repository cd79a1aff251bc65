#include "TrackLayout.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace track {
namespace {

float cross2(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// The control polygon, in driving order from the start straight (x = 0.8, heading -Z). The road
// runs through the start/finish box at z = 10, then checkpoint 1 (x = -11, heading -Z),
// checkpoint 2 (z = -18.5, heading +X), checkpoint 3 (x = 11, heading +Z) and checkpoint 4
// (z = 21, heading -X), weaving between the trees, tribunes, lamps and the screen that stand in
// the mire. The tightest radii (2.5 and 3 m) are the bends guarded by barriers.
const std::vector<Corner> kCorners = {
    {{0.8f, -7.0f}, 3.5f},   // start straight into the westward run
    {{-11.0f, -7.0f}, 3.0f}, // down towards checkpoint 1
    {{-11.0f, -18.5f}, 3.5f}, // onto the long back straight past checkpoint 2
    {{28.5f, -18.5f}, 2.5f}, // hairpin-like left after checkpoint 2
    {{28.5f, -9.0f}, 3.0f},
    {{11.0f, -9.0f}, 3.0f},  // up through checkpoint 3, past the screen
    {{11.0f, 9.0f}, 3.0f},   // along the front of the tribunes
    {{32.7f, 9.0f}, 3.0f},   // round the end of the tribunes
    {{32.7f, 21.0f}, 4.0f},  // onto the straight behind the tribunes, through checkpoint 4
    {{0.8f, 21.0f}, 3.0f},   // back onto the start straight
};

constexpr glm::vec3 kStartPosition{0.6f, 1.0f, 17.0f};

Piece straight(glm::vec2 from, glm::vec2 to)
{
    Piece piece;
    piece.start = from;
    piece.end = to;
    piece.length = glm::length(to - from);
    return piece;
}

std::vector<Piece> buildPieces()
{
    const size_t count = kCorners.size();
    std::vector<Piece> bends(count);
    for (size_t i = 0; i < count; ++i) {
        const glm::vec2 previous = kCorners[(i + count - 1) % count].point;
        const glm::vec2 corner = kCorners[i].point;
        const glm::vec2 next = kCorners[(i + 1) % count].point;
        const float radius = kCorners[i].radius;
        const glm::vec2 in = glm::normalize(corner - previous);
        const glm::vec2 out = glm::normalize(next - corner);
        const float turn = std::acos(std::clamp(glm::dot(in, out), -1.0f, 1.0f));
        const float tangentLength = radius * std::tan(turn * 0.5f);
        const bool right = cross2(in, out) > 0.0f;

        Piece& bend = bends[i];
        bend.bend = true;
        bend.corner = static_cast<int>(i);
        bend.radius = radius;
        bend.start = corner - in * tangentLength;
        bend.end = corner + out * tangentLength;
        bend.centre = bend.start + (right ? rightOf(in) : -rightOf(in)) * radius;
        const glm::vec2 from = bend.start - bend.centre;
        const glm::vec2 to = bend.end - bend.centre;
        bend.startAngle = std::atan2(from.y, from.x);
        bend.sweep = std::atan2(cross2(from, to), glm::dot(from, to));
        bend.length = radius * std::fabs(bend.sweep);
    }

    // The start point is the centre-line point beside the car's start, on the straight that leads
    // into the first corner; the lap begins and ends there.
    const glm::vec2 startPoint{kCorners[0].point.x, kStartPosition.z};
    std::vector<Piece> result;
    result.push_back(straight(startPoint, bends[0].start));
    for (size_t i = 0; i < count; ++i) {
        result.push_back(bends[i]);
        const glm::vec2 nextStart = i + 1 < count ? bends[i + 1].start : startPoint;
        result.push_back(straight(bends[i].end, nextStart));
    }
    return result;
}

const std::vector<Piece>& cachedPieces()
{
    static const std::vector<Piece> pieces = buildPieces();
    return pieces;
}

Sample pointOnPiece(int index, float along, float distance)
{
    const Piece& piece = cachedPieces()[static_cast<size_t>(index)];
    Sample sample{};
    sample.distance = distance;
    sample.piece = index;
    if (!piece.bend) {
        const glm::vec2 direction = glm::normalize(piece.end - piece.start);
        sample.position = piece.start + direction * along;
        sample.direction = direction;
        sample.curvature = 0.0f;
        return sample;
    }
    const float fraction = piece.length > 0.0f ? along / piece.length : 0.0f;
    const float angle = piece.startAngle + piece.sweep * fraction;
    const glm::vec2 radial{std::cos(angle), std::sin(angle)};
    sample.position = piece.centre + radial * piece.radius;
    // Sweeping towards positive angles runs along (-sin, cos).
    const glm::vec2 tangent{-radial.y, radial.x};
    sample.direction = piece.sweep >= 0.0f ? tangent : -tangent;
    const bool right = cross2(sample.direction, piece.centre - sample.position) > 0.0f;
    sample.curvature = (right ? 1.0f : -1.0f) / piece.radius;
    return sample;
}

} // namespace

glm::vec3 startPosition() { return kStartPosition; }

glm::vec2 startHeading() { return {0.0f, -1.0f}; }

const std::vector<Corner>& corners() { return kCorners; }

const std::vector<Piece>& pieces() { return cachedPieces(); }

float lapLength()
{
    float total = 0.0f;
    for (const Piece& piece : cachedPieces()) {
        total += piece.length;
    }
    return total;
}

glm::vec2 rightOf(glm::vec2 direction) { return {-direction.y, direction.x}; }

Sample sampleAt(float distance)
{
    const float lap = lapLength();
    float wrapped = std::fmod(distance, lap);
    if (wrapped < 0.0f) {
        wrapped += lap;
    }
    float remaining = wrapped;
    const std::vector<Piece>& all = cachedPieces();
    for (size_t i = 0; i < all.size(); ++i) {
        if (remaining <= all[i].length || i + 1 == all.size()) {
            return pointOnPiece(static_cast<int>(i), std::min(remaining, all[i].length), wrapped);
        }
        remaining -= all[i].length;
    }
    return pointOnPiece(0, 0.0f, 0.0f);
}

std::vector<Sample> sampleCentreLine(float spacing, float bendSpacing)
{
    if (bendSpacing <= 0.0f) {
        bendSpacing = spacing;
    }
    std::vector<Sample> samples;
    const std::vector<Piece>& all = cachedPieces();
    float distance = 0.0f;
    for (size_t i = 0; i < all.size(); ++i) {
        const int steps = std::max(1, static_cast<int>(std::ceil(all[i].length / (all[i].bend ? bendSpacing : spacing))));
        for (int step = 0; step < steps; ++step) {
            const float along = all[i].length * static_cast<float>(step) / static_cast<float>(steps);
            samples.push_back(pointOnPiece(static_cast<int>(i), along, distance + along));
        }
        distance += all[i].length;
    }
    // Close the loop on the start point exactly.
    Sample last = pointOnPiece(0, 0.0f, distance);
    last.piece = static_cast<int>(all.size()) - 1;
    samples.push_back(last);
    return samples;
}

namespace {

// The nearest point of one piece to `point`: its distance from the point and how far along the
// piece it lies.
std::pair<float, float> nearestOnPiece(const Piece& piece, glm::vec2 point)
{
    if (!piece.bend) {
        const glm::vec2 along = piece.end - piece.start;
        const float t = std::clamp(glm::dot(point - piece.start, along) / glm::dot(along, along), 0.0f, 1.0f);
        return {glm::length(point - (piece.start + along * t)), t * piece.length};
    }
    const glm::vec2 offset = point - piece.centre;
    const float angle = std::atan2(offset.y, offset.x);
    // Angle of the point measured from the arc's start in the sweep's direction.
    constexpr float fullTurn = 2.0f * 3.14159265f;
    float relative = std::fmod((angle - piece.startAngle) * (piece.sweep >= 0.0f ? 1.0f : -1.0f), fullTurn);
    if (relative < 0.0f) {
        relative += fullTurn;
    }
    const float sweep = std::fabs(piece.sweep);
    if (relative <= sweep) {
        return {std::fabs(glm::length(offset) - piece.radius), piece.radius * relative};
    }
    const float toStart = glm::length(point - piece.start);
    const float toEnd = glm::length(point - piece.end);
    return toStart <= toEnd ? std::pair{toStart, 0.0f} : std::pair{toEnd, piece.length};
}

} // namespace

float distanceToCentreLine(glm::vec2 point)
{
    float best = std::numeric_limits<float>::max();
    for (const Piece& piece : cachedPieces()) {
        best = std::min(best, nearestOnPiece(piece, point).first);
    }
    return best;
}

float progressAt(glm::vec2 point)
{
    float best = std::numeric_limits<float>::max();
    float progress = 0.0f;
    float pieceStart = 0.0f;
    for (const Piece& piece : cachedPieces()) {
        const auto [distance, along] = nearestOnPiece(piece, point);
        if (distance < best) {
            best = distance;
            progress = pieceStart + along;
        }
        pieceStart += piece.length;
    }
    return progress >= pieceStart ? progress - pieceStart : progress;
}

} // namespace track
