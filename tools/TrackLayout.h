#pragma once
// The race track's road as data: its centre line (a closed loop of straights and circular bends),
// its width and where the car starts. The asset generator builds the road model from it, the tests
// check the model and the scene against it, and a driver can follow it round a lap.
//
// Coordinates are world metres on the ground plane: a glm::vec2 holds (x, z). +Y is up, so the
// road surface lies at y = 0; the car's nose points to -Z at the start.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <vector>

namespace track {

// ---- Cross-section ---------------------------------------------------------------------------

// Away from the checkpoint boxes the causeway has one cross-section; where the road runs through a
// box that is narrower than the causeway, the causeway narrows (crossSectionAt) so that a car can
// only drive through that box, never past it.

/// Width of the drivable road from edge to edge, kerbs included, away from the boxes (metres).
constexpr float kRoadWidth = 2.5f;
/// Width of the kerb (or painted edge) strip on each side, inside the road's width (metres).
constexpr float kKerbWidth = 0.25f;
/// Width of the grass verge beside each road edge on top of the causeway, away from the boxes (metres).
constexpr float kVergeWidth = 0.4f;
/// Horizontal run of the causeway's bank from the verge down to the ground (metres): a gentle
/// shoulder that a wheel climbs back from, then a drop steeper than a wheel can stand on.
constexpr float kBankRun = 0.55f;
/// Height of the road surface (metres).
constexpr float kRoadHeight = 0.0f;
/// Height of the mire around the causeway; a car that leaves the road drops down to it (metres).
constexpr float kGroundHeight = -1.0f;
/// Half the width of the whole causeway top plus its banks, measured from the centre line, where it
/// is widest (metres).
constexpr float kCausewayHalfWidth = kRoadWidth * 0.5f + kVergeWidth + kBankRun;
/// Where the road runs through a box, the causeway's top ends at least this far inside the box's
/// sides (metres).
constexpr float kBoxClearance = 0.05f;
/// The verge is never narrower than this, also where the causeway narrows (metres).
constexpr float kNarrowVergeWidth = 0.2f;
/// About the length along the centre line over which the causeway narrows before a box (metres; it
/// is rounded to whole road segments, see roadSamples). It is long, so that the walls along its verges
/// funnel a car into the box instead of stopping it.
constexpr float kFunnelLength = 6.0f;
/// Where the straight before a box is long, the causeway narrows over more of it, up to this length
/// (metres, rounded as kFunnelLength), so that the walls close in at a shallower angle: a car held
/// against one glances along it into the box.
constexpr float kLongFunnelLength = 14.0f;
/// The narrowing begins at least this far after the bend before the box, where the straight is long
/// enough, so that the walls which begin ahead of it stand on the straight too (metres).
constexpr float kFunnelApproach = 4.0f;
/// About the length over which it widens again after a box (metres, rounded as kFunnelLength).
constexpr float kNarrowingLength = 1.0f;
/// The road model is built of segments no longer than this on the straights and in the bends (metres).
constexpr float kRoadSegmentLength = 1.0f;
constexpr float kRoadBendSegmentLength = 0.4f;

// ---- Start -----------------------------------------------------------------------------------

/// Where the car is dropped at the start and after a reset (metres; it falls onto the road).
glm::vec3 startPosition();
/// Unit driving direction at the start on the ground plane, (x, z): (0, -1), nose to -Z.
glm::vec2 startHeading();

// ---- Centre line -----------------------------------------------------------------------------

/// A corner of the track's control polygon; the road rounds it with a circular bend.
struct Corner {
    glm::vec2 point;  ///< the corner of the control polygon, (x, z) in metres
    float radius;     ///< radius of the bend's centre line (metres, > kCausewayHalfWidth)
};

/// The control polygon in driving order; the road is the polygon with every corner rounded.
const std::vector<Corner>& corners();

/// One straight or bend of the centre line, in driving order.
struct Piece {
    bool bend = false;       ///< false: straight from `start` to `end`; true: arc round `centre`
    glm::vec2 start{};       ///< first point (x, z)
    glm::vec2 end{};         ///< last point (x, z)
    glm::vec2 centre{};      ///< bends only: centre of the arc
    float radius = 0.0f;     ///< bends only: radius of the arc (metres)
    float startAngle = 0.0f; ///< bends only: angle of `start` about `centre`, atan2(z, x) (radians)
    float sweep = 0.0f;      ///< bends only: signed angle swept from start to end (radians)
    int corner = -1;         ///< bends only: index into corners()
    float length = 0.0f;     ///< length along the centre line (metres)
};

/// The centre line as pieces in driving order. The first begins at the start point (the
/// centre-line point beside startPosition()) and the last ends there.
const std::vector<Piece>& pieces();

/// Total length of the closed centre line (metres).
float lapLength();

/// A point on the centre line.
struct Sample {
    glm::vec2 position;  ///< (x, z) in metres
    glm::vec2 direction; ///< unit tangent in driving direction, (x, z)
    float distance;      ///< metres along the centre line from the start point
    float curvature;     ///< 1 / radius in bends, positive when turning right; 0 on straights
    int piece;           ///< index into pieces()
};

/// The point `distance` metres along the centre line from the start point (the centre-line point
/// beside startPosition()); any distance is wrapped into one lap.
Sample sampleAt(float distance);

/// Points along the closed centre line in driving order, from the start point round to it again
/// (the first and last sample coincide), no further apart than `spacing` metres (> 0) on the
/// straights and `bendSpacing` metres in the bends (0: the same as `spacing`). Every piece begins
/// with a sample, and the stretch from one sample to the next lies in that sample's piece.
std::vector<Sample> sampleCentreLine(float spacing, float bendSpacing = 0.0f);

/// The unit vector to the right of a driving direction on the ground plane.
glm::vec2 rightOf(glm::vec2 direction);

// ---- Checkpoint boxes and the causeway's width ---------------------------------------------------

/// A checkpoint box of the race on the ground plane, bounds included (metres).
struct Box {
    float xMin, xMax, zMin, zMax;
    /// True when the ground-plane point (x, z) lies inside, bounds included.
    bool contains(glm::vec2 point) const;
};

/// The boxes of the race's lap rules in the order a lap first enters them: the start/finish box,
/// then checkpoints 1 to 4. The road is laid so that it runs through each of them.
const std::vector<Box>& checkpointBoxes();

/// The causeway across the road at one place, measured from the centre line to either side.
struct CrossSection {
    float roadHalfWidth; ///< to the road's edge, kerb included: where the verge begins
    float topHalfWidth;  ///< to the verge's outer edge: where the bank drops to the mire
};

/// Where the centre line runs through one box, and how the causeway narrows for it (lap distances
/// in metres; the narrowing ones lie on road samples and may lie beyond 0 to lapLength()).
struct Crossing {
    float enter;       ///< where the centre line enters the box
    float leave;       ///< where it leaves the box (> enter)
    float halfSpan;    ///< the least distance, square to the road, from the centre line to a side of the box
    bool narrows;      ///< whether the causeway is narrower here than elsewhere
    CrossSection narrow; ///< the cross-section from narrowFrom to narrowTo (the open one if it does not narrow)
    float openBefore;  ///< where the causeway begins to narrow (enter if it does not)
    float narrowFrom;  ///< where it is narrow, at or before enter
    float narrowTo;    ///< where it begins to widen again, at or after leave
    float openAfter;   ///< where it is open again (leave if it does not narrow)
};

/// One crossing per box, in the order of checkpointBoxes().
const std::vector<Crossing>& crossings();

/// The centre-line samples the road model is built on, in driving order round the whole lap:
/// sampleCentreLine(kRoadSegmentLength, kRoadBendSegmentLength).
const std::vector<Sample>& roadSamples();

/// The cross-section `distance` metres along the lap (wrapped into one lap). Away from the boxes it
/// is the road of kRoadWidth with verges of kVergeWidth. Through a box narrower than that, the top
/// ends kBoxClearance inside the box's sides, and the road keeps kNarrowVergeWidth of verge, from the
/// last road sample before the crossing to the first one after it; over about kFunnelLength of road
/// segments before (up to kLongFunnelLength where the straight before the box is long) and
/// kNarrowingLength after, it changes linearly with the distance. It changes its slope only
/// at road samples, so a road built on them follows it exactly.
CrossSection crossSectionAt(float distance);

/// Distance (metres) from a ground-plane point (x, z) to the nearest point of the centre line.
float distanceToCentreLine(glm::vec2 point);

/// How far along the lap (metres from the start point, 0 to lapLength()) the centre-line point
/// nearest to `point` lies: where a car at `point` is on its lap.
float progressAt(glm::vec2 point);

} // namespace track
