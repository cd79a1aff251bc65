#include "TrackLayout.h"

#include "TrackFacts.h"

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

constexpr glm::vec3 kStartPosition = kCarStartPosition;

// The race's boxes, from the track's facts that the lap rules count too.
Box layoutBox(const Checkpoint& box) { return {box.xMin, box.xMax, box.zMin, box.zMax}; }
const std::vector<Box> kBoxes = [] {
    std::vector<Box> boxes = {layoutBox(kStartFinishBox)};
    for (const Checkpoint& box : kCheckpointBoxes) {
        boxes.push_back(layoutBox(box));
    }
    return boxes;
}();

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

bool Box::contains(glm::vec2 point) const
{
    return xMin <= point.x && point.x <= xMax && zMin <= point.y && point.y <= zMax;
}

const std::vector<Box>& checkpointBoxes() { return kBoxes; }

namespace {

// How far from `point` (inside the box) the box's side lies in `direction` (a unit vector).
float distanceToSide(const Box& box, glm::vec2 point, glm::vec2 direction)
{
    float reach = std::numeric_limits<float>::max();
    if (direction.x > 0.0f) {
        reach = std::min(reach, (box.xMax - point.x) / direction.x);
    } else if (direction.x < 0.0f) {
        reach = std::min(reach, (box.xMin - point.x) / direction.x);
    }
    if (direction.y > 0.0f) {
        reach = std::min(reach, (box.zMax - point.y) / direction.y);
    } else if (direction.y < 0.0f) {
        reach = std::min(reach, (box.zMin - point.y) / direction.y);
    }
    return reach;
}

// The first lap distance in (outside, inside] at which the centre line is inside the box, to a
// tenth of a millimetre.
float boundaryBetween(const Box& box, float outside, float inside)
{
    while (std::fabs(inside - outside) > 1e-4f) {
        const float middle = (outside + inside) * 0.5f;
        (box.contains(sampleAt(middle).position) ? inside : outside) = middle;
    }
    return inside;
}

Crossing crossingOf(const Box& box)
{
    constexpr float step = 0.01f;
    const float lap = lapLength();
    Crossing crossing{};
    bool wasInside = box.contains(sampleAt(0.0f).position);
    bool found = false;
    for (int i = 1; static_cast<float>(i) * step <= lap && !found; ++i) {
        const float d = static_cast<float>(i) * step;
        const bool inside = box.contains(sampleAt(d).position);
        if (inside && !wasInside) {
            crossing.enter = boundaryBetween(box, d - step, d);
            float last = d;
            while (box.contains(sampleAt(last + step).position)) {
                last += step;
            }
            crossing.leave = boundaryBetween(box, last + step, last);
            found = true;
        }
        wasInside = inside;
    }
    // The narrowest part of the box across the road, anywhere along the crossing.
    crossing.halfSpan = std::numeric_limits<float>::max();
    const int steps = std::max(1, static_cast<int>(std::ceil((crossing.leave - crossing.enter) / 0.05f)));
    for (int i = 0; i <= steps; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(steps);
        const float d = crossing.enter + (crossing.leave - crossing.enter) * fraction;
        const Sample s = sampleAt(d);
        const glm::vec2 right = rightOf(s.direction);
        crossing.halfSpan = std::min({crossing.halfSpan, distanceToSide(box, s.position, right),
                                      distanceToSide(box, s.position, -right)});
    }
    return crossing;
}

constexpr CrossSection kOpenSection{kRoadWidth * 0.5f, kRoadWidth * 0.5f + kVergeWidth};

float wrapIntoLap(float distance)
{
    const float lap = lapLength();
    const float wrapped = std::fmod(distance, lap);
    return wrapped < 0.0f ? wrapped + lap : wrapped;
}

// The road sample at `index`, counted round the lap either way.
float roadSampleDistance(long index)
{
    const std::vector<Sample>& samples = roadSamples();
    const long count = static_cast<long>(samples.size()) - 1; // the last sample closes the loop
    const long wrapped = ((index % count) + count) % count;
    const float lap = lapLength();
    return samples[static_cast<size_t>(wrapped)].distance + lap * static_cast<float>((index - wrapped) / count);
}

// The number of road segments from road sample `from`, in `step` (+1 or -1) direction, whose length
// comes nearest to `length` (at least one).
long segmentsForNarrowing(long from, long step, float length)
{
    long count = 1;
    while (true) {
        const float now = std::fabs(roadSampleDistance(from + step * count) - roadSampleDistance(from));
        const float more = std::fabs(roadSampleDistance(from + step * (count + 1)) - roadSampleDistance(from));
        if (std::fabs(more - length) >= std::fabs(now - length)) {
            return count;
        }
        ++count;
    }
}

// The length of straight road that ends at road sample `last` (metres; the bends of the road
// samples are those of their pieces).
float straightBefore(long last)
{
    const std::vector<Sample>& samples = roadSamples();
    const long count = static_cast<long>(samples.size()) - 1; // the last sample closes the loop
    long first = last;
    while (last - first < count) {
        const long wrapped = (((first - 1) % count) + count) % count;
        if (pieces()[static_cast<size_t>(samples[static_cast<size_t>(wrapped)].piece)].bend) {
            break;
        }
        --first;
    }
    return roadSampleDistance(last) - roadSampleDistance(first);
}

// How the causeway narrows for a crossing whose enter, leave and halfSpan are known.
void addNarrowing(Crossing& crossing)
{
    const float top = std::min(kOpenSection.topHalfWidth, crossing.halfSpan - kBoxClearance);
    crossing.narrow = {std::min(kOpenSection.roadHalfWidth, top - kNarrowVergeWidth), top};
    crossing.narrows = crossing.narrow.roadHalfWidth < kOpenSection.roadHalfWidth ||
                       crossing.narrow.topHalfWidth < kOpenSection.topHalfWidth;
    if (!crossing.narrows) {
        crossing.narrow = kOpenSection;
        crossing.openBefore = crossing.narrowFrom = crossing.enter;
        crossing.openAfter = crossing.narrowTo = crossing.leave;
        return;
    }
    const std::vector<Sample>& samples = roadSamples();
    long first = 0; // the last road sample at or before the crossing
    const long count = static_cast<long>(samples.size());
    while (first + 1 < count && samples[static_cast<size_t>(first + 1)].distance <= crossing.enter) {
        ++first;
    }
    long last = first; // the first road sample at or after it
    while (samples[static_cast<size_t>(last)].distance < crossing.leave) {
        ++last;
    }
    const float funnel = std::clamp(straightBefore(first) - kFunnelApproach, kFunnelLength, kLongFunnelLength);
    crossing.openBefore = roadSampleDistance(first - segmentsForNarrowing(first, -1, funnel));
    crossing.narrowFrom = roadSampleDistance(first);
    crossing.narrowTo = roadSampleDistance(last);
    crossing.openAfter = roadSampleDistance(last + segmentsForNarrowing(last, 1, kNarrowingLength));
}

} // namespace

const std::vector<Crossing>& crossings()
{
    static const std::vector<Crossing> all = [] {
        std::vector<Crossing> result;
        for (const Box& box : kBoxes) {
            Crossing crossing = crossingOf(box);
            addNarrowing(crossing);
            result.push_back(crossing);
        }
        return result;
    }();
    return all;
}

const std::vector<Sample>& roadSamples()
{
    static const std::vector<Sample> samples = sampleCentreLine(kRoadSegmentLength, kRoadBendSegmentLength);
    return samples;
}

CrossSection crossSectionAt(float distance)
{
    const float d = wrapIntoLap(distance);
    CrossSection section = kOpenSection;
    for (const Crossing& crossing : crossings()) {
        if (!crossing.narrows) {
            continue;
        }
        // How far open the causeway is here on the way to this box's narrow part: 0 in it, 1 beyond.
        float open = 0.0f;
        const float before = wrapIntoLap(crossing.narrowFrom - d);
        const float after = wrapIntoLap(d - crossing.narrowTo);
        const float inside = wrapIntoLap(d - crossing.narrowFrom);
        if (inside > crossing.narrowTo - crossing.narrowFrom) {
            const float lengthBefore = crossing.narrowFrom - crossing.openBefore;
            const float lengthAfter = crossing.openAfter - crossing.narrowTo;
            if (before < lengthBefore) {
                open = before / lengthBefore;
            } else if (after < lengthAfter) {
                open = after / lengthAfter;
            } else {
                continue;
            }
        }
        const CrossSection& narrow = crossing.narrow;
        const float road = narrow.roadHalfWidth + (kOpenSection.roadHalfWidth - narrow.roadHalfWidth) * open;
        const float top = narrow.topHalfWidth + (kOpenSection.topHalfWidth - narrow.topHalfWidth) * open;
        section.roadHalfWidth = std::min(section.roadHalfWidth, road);
        section.topHalfWidth = std::min(section.topHalfWidth, top);
    }
    return section;
}

} // namespace track
