// Whole laps driven for real without a window: the game's road and scenery as collision meshes,
// the game's car on its vehicle, a driver that steers along the road's centre line, or along a line
// through every box near either edge of the road, and the race rules watching the car as the game
// does once per frame.

#include "Counter.h"
#include "GameTrack.h"
#include "TrackLayout.h"

#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

/// Keeps the car on the centre line: it steers at the centre-line point a little ahead and holds a
/// moderate speed, pressing keys as a player does (each axis -1, 0 or +1).
struct CentreLineDriver {
    float lookAhead = 2.5f;  ///< metres along the line
    float cruiseSpeed = 4.0f; ///< m/s; slow enough to be inside the thinnest box on some frame
    float deadZone = 0.03f;  ///< radians of heading error left alone

    float forward(float speed) const { return speed < cruiseSpeed ? 1.0f : 0.0f; }

    float right(glm::vec3 position, glm::quat rotation) const
    {
        const glm::vec2 at(position.x, position.z);
        const glm::vec3 nose = rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        const glm::vec2 heading = glm::normalize(glm::vec2(nose.x, nose.z));
        const glm::vec2 target = track::sampleAt(track::progressAt(at) + lookAhead).position;
        const glm::vec2 toTarget = glm::normalize(target - at);
        const float error = std::atan2(glm::dot(toTarget, track::rightOf(heading)), glm::dot(toTarget, heading));
        if (std::fabs(error) < deadZone)
            return 0.0f;
        return error > 0.0f ? 1.0f : -1.0f;
    }
};

/// The fault of a car that left the road at simulated time `now`, at `position`.
std::string leftTheRoad(double now, glm::vec3 position)
{
    return "left the road at t = " + std::to_string(now) + " s, at (" + std::to_string(position.x) + ", " +
           std::to_string(position.y) + ", " + std::to_string(position.z) + ")";
}

/// The race rules watching the car once per frame, as the game does, on a clock that is the
/// simulation's own: which boxes the car counted in, in order, and when its lap began.
struct LapWatch {
    RaceState race;
    double now = 0.0; ///< seconds simulated
    std::vector<uint32_t> boxesReached;
    double lapStartedAt = -1.0;

    bool lapDone() const { return boxesReached.size() >= kBoxEntriesPerLap; }

    /// One frame's check of the car's position.
    void watch(glm::vec3 carPosition)
    {
        const uint32_t before = race.checkpointIndex;
        updateCheckpoints(race, carPosition, [this] { return now; });
        if (race.checkpointIndex != before) {
            boxesReached.push_back(before);
            if (before == 0)
                lapStartedAt = now;
        }
    }

    /// Every box counted once, in order, and the game's finish line with the lap's simulated time.
    void expectOneWholeLap(const std::string& output) const
    {
        ASSERT_EQ(boxesReached, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5})) << "stopped at t = " << now << " s";
        EXPECT_EQ(race.checkpointIndex, 1u); // the next lap runs at once
        std::smatch lapLine;
        ASSERT_TRUE(std::regex_search(output, lapLine, std::regex("FINISH! Lap time: ([0-9.]+)sec\n"))) << output;
        EXPECT_NEAR(std::stod(lapLine[1]), now - lapStartedAt, 1e-3);
    }
};

} // namespace

TEST(LapDrive, TheCarFollowsTheRoadThroughEveryBoxAndFinishesTheLap)
{
    CarOnTheGameTrack car;
    PhysicsWorld& world = car.world;

    LapWatch lap;
    const CentreLineDriver driver;
    // A lap at walking pace and a half takes well under this; a lost car takes forever.
    const double timeLimit = 3.0 * track::lapLength() / driver.cruiseSpeed;

    std::string fault; // stdout is captured: failures are reported once it is given back
    testing::internal::CaptureStdout();
    while (lap.now < timeLimit && !lap.lapDone()) {
        const glm::vec3 position = world.getCarPosition();
        const float speed = world.bodyInterface->GetLinearVelocity(world.carBodyId).Length();
        world.update(driver.forward(speed), driver.right(position, world.getCarRotation()), kFrame, *car.visuals.car);
        lap.now += kFrame;

        const glm::vec3 after = world.getCarPosition();
        const float offCentre = track::distanceToCentreLine(glm::vec2(after.x, after.z));
        if (lap.now > 2.0) { // the first two seconds it drops onto the road and settles
            if (offCentre >= track::kRoadWidth * 0.5f || after.y <= track::kRoadHeight) {
                fault = leftTheRoad(lap.now, after);
                break;
            }
        }
        lap.watch(after);
    }
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(fault, "");

    lap.expectOneWholeLap(output);
    EXPECT_DOUBLE_EQ(lap.race.bestLapTime, lap.now - lap.lapStartedAt);
    for (const std::string& message : car.renderer.validationMessages())
        ADD_FAILURE() << message;
}

// ---- Lines through the boxes near the road's edges --------------------------------------------------

namespace {

/// How far inside the road's edge, kerb included, the car's body crosses a box on an edge line.
constexpr float kEdgeInset = 0.15f;
/// The driver is on its line this far before a box's crossing and holds it this far after (metres).
constexpr float kSettledBefore = 2.0f;
constexpr float kHeldAfter = 0.5f;
/// It moves between the centre line and the line through a box over this distance (metres).
constexpr float kLineChange = 2.5f;
/// How far the car's body may stray from the line through a box and still count as on it (metres).
constexpr float kLineTolerance = 0.05f;

/// Signed distance of the ground-plane point from the centre line, positive to the right.
float sidewaysOffset(glm::vec2 point)
{
    const track::Sample s = track::sampleAt(track::progressAt(point));
    return glm::dot(point - s.position, track::rightOf(s.direction));
}

/// How far `distance` lies after `from` round the lap, 0 to one lap.
float lapDistanceAfter(float from, float distance)
{
    const float lap = track::lapLength();
    const float after = std::fmod(distance - from, lap);
    return after < 0.0f ? after + lap : after;
}

/// A line round the lap: the centre line between the boxes, and through each box `side` times the
/// road's half-width there less kEdgeInset from it (-1: near the left edge, +1: near the right edge,
/// 0: the centre line all the way).
struct Line {
    const char* name;
    float side;

    /// The line's offset through box `b` (signed, metres from the centre line).
    float offsetThrough(size_t b) const
    {
        const track::Crossing& c = track::crossings()[b];
        return side * (track::crossSectionAt((c.enter + c.leave) * 0.5f).roadHalfWidth - kEdgeInset);
    }

    /// The line's offset at a lap distance.
    float offsetAt(float distance) const
    {
        float offset = 0.0f;
        for (size_t b = 0; b < track::crossings().size(); ++b) {
            const track::Crossing& c = track::crossings()[b];
            const float from = c.enter - kSettledBefore;
            const float to = c.leave + kHeldAfter;
            float weight = 0.0f;
            if (lapDistanceAfter(from, distance) <= to - from) {
                weight = 1.0f;
            } else if (const float before = lapDistanceAfter(distance, from); before < kLineChange) {
                weight = 1.0f - before / kLineChange;
            } else if (const float after = lapDistanceAfter(to, distance); after < kLineChange) {
                weight = 1.0f - after / kLineChange;
            }
            weight = weight * weight * (3.0f - 2.0f * weight); // no kinks for the car to overshoot
            if (std::fabs(offsetThrough(b) * weight) > std::fabs(offset))
                offset = offsetThrough(b) * weight;
        }
        return offset;
    }
};

void PrintTo(const Line& line, std::ostream* out) { *out << line.name; }

/// The sideways acceleration a racing driver takes the bends with (m/s²).
constexpr float kRacingSideways = 3.5f;

/// A line at one offset from the centre line all the way round, blind to where the road narrows.
struct FixedLine {
    const char* name;
    float offset; ///< signed, metres, positive to the right

    float offsetAt(float) const { return offset; }
};

void PrintTo(const FixedLine& line, std::ostream* out) { *out << line.name; }

/// Follows the line, pressing keys as a player does (each axis -1, 0 or +1): it aims the car's rear axle
/// at a point of the line a little ahead (the rear wheels roll where the car points), works out the
/// steering that arc needs and taps the steering keys until the car's steering is there; it holds a
/// moderate speed, or, racing, as much speed as the bends ahead on its line allow.
template <class Path>
struct LineDriver {
    Path line;
    float maxSteerAngle;      ///< the front wheels' full lock (radians)
    float cruiseSpeed = 2.0f; ///< m/s
    float lookAhead = 0.8f;   ///< metres along the centre line from the rear axle to the point aimed at
    float slack = 0.01f;      ///< of the steering range left alone
    bool racing = false;      ///< as fast as the bends allow instead of cruiseSpeed

    /// The speed to hold `progress` metres into the lap: the bends' speed, braked down to in time.
    float wantedSpeed(float progress) const
    {
        if (!racing)
            return cruiseSpeed;
        constexpr float topSpeed = 7.0f, sideways = kRacingSideways, braking = 2.5f; // m/s, m/s², m/s²
        float wanted = topSpeed;
        for (float ahead = 0.0f; ahead < 12.0f; ahead += 0.25f) {
            const track::Sample s = track::sampleAt(progress + ahead);
            if (s.curvature == 0.0f)
                continue;
            // The line's own radius: inside the bend it is tighter than the centre line's.
            const float radius = std::max(0.5f, 1.0f / std::fabs(s.curvature) -
                                                    (s.curvature > 0.0f ? 1.0f : -1.0f) * line.offsetAt(s.distance));
            wanted = std::min(wanted, std::sqrt(sideways * radius + 2.0f * braking * ahead));
        }
        return wanted;
    }

    /// The throttle or brake key at `speed` (m/s), `progress` metres into the lap.
    float forward(float speed, float progress = 0.0f) const
    {
        const float wanted = wantedSpeed(progress);
        if (speed < wanted)
            return 1.0f;
        return speed > wanted + 0.3f ? -1.0f : 0.0f;
    }

    /// The steering key for the car at `position` and `rotation` whose steering stands at `steering`
    /// (-1 full left to +1 full right). Racing, it steers no harder than the car's speed allows, as a
    /// driver does, so that it does not yank the car into what holds it off its line.
    float right(glm::vec3 position, glm::quat rotation, float steering, float speed = 0.0f) const
    {
        constexpr float wheelBase = 2.0f * kCarWheelOffset.z;
        const glm::vec3 nose3 = rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        const glm::vec2 nose = glm::normalize(glm::vec2(nose3.x, nose3.z));
        const glm::vec2 rearAxle = glm::vec2(position.x, position.z) - nose * kCarWheelOffset.z;
        const float ahead = track::progressAt(rearAxle) + lookAhead;
        const track::Sample s = track::sampleAt(ahead);
        const glm::vec2 toTarget = s.position + track::rightOf(s.direction) * line.offsetAt(ahead) - rearAxle;
        // The arc from the rear axle through the target, tangent to the car: its steering angle.
        const float alpha = std::atan2(glm::dot(toTarget, track::rightOf(nose)), glm::dot(toTarget, nose));
        const float wanted = std::atan(2.0f * wheelBase * std::sin(alpha) / glm::length(toTarget));
        float limit = 1.0f;
        if (racing && speed > 0.1f) // the lock that turns the car with twice the bends' sideways acceleration
            limit = std::min(1.0f, std::atan(wheelBase * 2.0f * kRacingSideways / (speed * speed)) / maxSteerAngle);
        const float target = std::clamp(wanted / maxSteerAngle, -limit, limit);
        if (target > steering + slack)
            return 1.0f;
        if (target < steering - slack)
            return -1.0f;
        return 0.0f;
    }
};

class LapOnALine : public testing::TestWithParam<Line> {};
class LapOnAFixedLine : public testing::TestWithParam<FixedLine> {};

} // namespace

// The road is laid (and narrowed) through the very boxes the lap rules count.
TEST(LapDrive, TheTrackIsLaidThroughTheLapRulesOwnBoxes)
{
    const std::vector<track::Box>& laid = track::checkpointBoxes();
    ASSERT_EQ(laid.size() + 1, kBoxEntriesPerLap); // the start/finish box counts twice
    for (uint32_t i = 0; i < kBoxEntriesPerLap; ++i) {
        const track::Box& box = laid[i % laid.size()];
        EXPECT_EQ(box.xMin, g_checkpoints[i].xMin) << "box " << i;
        EXPECT_EQ(box.xMax, g_checkpoints[i].xMax) << "box " << i;
        EXPECT_EQ(box.zMin, g_checkpoints[i].zMin) << "box " << i;
        EXPECT_EQ(box.zMax, g_checkpoints[i].zMax) << "box " << i;
    }
}

// The car drives a whole lap on the line, crossing every box 0.15 m inside the road's left or right
// edge (or on the centre line): the lap rules count every box in order, and the lap ends with its
// line printed. The road is narrower than usual through the narrow boxes, so these lines lie inside
// them.
TEST_P(LapOnALine, EveryBoxCountsAndTheLapFinishes)
{
    const Line line = GetParam();
    const auto started = std::chrono::steady_clock::now();
    CarOnTheGameTrack car;
    PhysicsWorld& world = car.world;

    LapWatch lap;
    const LineDriver<Line> driver{line, car.maxSteerAngle()};
    const double timeLimit = 3.0 * track::lapLength() / driver.cruiseSpeed;

    // Where the car's body went through each box, as offsets from the centre line.
    const size_t boxCount = track::crossings().size();
    std::vector<float> nearest(boxCount, 1e9f), furthest(boxCount, -1e9f);
    std::string fault; // stdout is captured: failures are reported once it is given back
    testing::internal::CaptureStdout();
    while (lap.now < timeLimit && !lap.lapDone()) {
        const glm::vec3 position = world.getCarPosition();
        const float speed = world.bodyInterface->GetLinearVelocity(world.carBodyId).Length();
        world.update(driver.forward(speed), driver.right(position, world.getCarRotation(), world.steering), kFrame,
                     *car.visuals.car);
        lap.now += kFrame;

        const glm::vec3 after = world.getCarPosition();
        const glm::vec2 at(after.x, after.z);
        const float progress = track::progressAt(at);
        const float offset = sidewaysOffset(at);
        if (lap.now > 2.0) { // the first two seconds it drops onto the road and settles
            if (std::fabs(offset) >= track::crossSectionAt(progress).roadHalfWidth || after.y <= track::kRoadHeight) {
                fault = leftTheRoad(lap.now, after);
                break;
            }
        }
        for (size_t b = 0; b < boxCount; ++b) {
            const track::Crossing& c = track::crossings()[b];
            if (progress >= c.enter && progress <= c.leave) {
                nearest[b] = std::min(nearest[b], offset);
                furthest[b] = std::max(furthest[b], offset);
            }
        }
        lap.watch(after);
    }
    const std::string output = testing::internal::GetCapturedStdout();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[%s] %.1f s of driving simulated in %.1f s\n", line.name, lap.now, seconds);
    for (size_t b = 0; b < boxCount; ++b) {
        std::printf("[%s] box %zu: line %+.2f m, body from %+.3f to %+.3f m off the centre line\n", line.name, b,
                    line.offsetThrough(b), nearest[b], furthest[b]);
    }
    ASSERT_EQ(fault, "");

    // The car was on its line through every box (the finish pass included).
    for (size_t b = 0; b < boxCount; ++b) {
        ASSERT_LE(nearest[b], furthest[b]) << "box " << b << ": the car never drove through it";
        EXPECT_LE(furthest[b] - line.offsetThrough(b), kLineTolerance) << "box " << b << ": off the line";
        EXPECT_GE(nearest[b] - line.offsetThrough(b), -kLineTolerance) << "box " << b << ": off the line";
    }
    lap.expectOneWholeLap(output);
    for (const std::string& message : car.renderer.validationMessages())
        ADD_FAILURE() << message;
}

INSTANTIATE_TEST_SUITE_P(Lines, LapOnALine,
                         testing::Values(Line{"NearTheLeftEdge", -1.0f}, Line{"OnTheCentreLine", 0.0f},
                                         Line{"NearTheRightEdge", 1.0f}),
                         [](const testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

// ---- Fixed lines near the road's edges at racing speed ----------------------------------------------

// A player who holds one line near the road's edge all the way round, as fast as the bends allow,
// without minding where the road narrows for a box: the walls there guide the car into the box, so it
// finishes its lap (touching a wall perhaps), never falling off.
TEST_P(LapOnAFixedLine, TheWallsGuideTheCarIntoTheNarrowBoxesAndTheLapFinishes)
{
    const FixedLine line = GetParam();
    const auto started = std::chrono::steady_clock::now();
    CarOnTheGameTrack car;
    PhysicsWorld& world = car.world;

    LapWatch lap;
    LineDriver<FixedLine> driver{line, car.maxSteerAngle()};
    driver.racing = true;
    const double timeLimit = 3.0 * track::lapLength() / driver.cruiseSpeed;

    std::string fault; // stdout is captured: failures are reported once it is given back
    float fastest = 0.0f;
    testing::internal::CaptureStdout();
    while (lap.now < timeLimit && !lap.lapDone()) {
        const glm::vec3 position = world.getCarPosition();
        const float speed = world.bodyInterface->GetLinearVelocity(world.carBodyId).Length();
        const float progress = track::progressAt(glm::vec2(position.x, position.z));
        world.update(driver.forward(speed, progress),
                     driver.right(position, world.getCarRotation(), world.steering, speed), kFrame, *car.visuals.car);
        lap.now += kFrame;
        fastest = std::max(fastest, speed);

        const glm::vec3 after = world.getCarPosition();
        const glm::vec2 at(after.x, after.z);
        if (lap.now > 2.0) { // the first two seconds it drops onto the road and settles
            const float top = track::crossSectionAt(track::progressAt(at)).topHalfWidth;
            if (std::fabs(sidewaysOffset(at)) >= top || after.y <= track::kRoadHeight) {
                fault = "fell off at t = " + std::to_string(lap.now) + " s, at (" + std::to_string(after.x) + ", " +
                        std::to_string(after.y) + ", " + std::to_string(after.z) + ")";
                break;
            }
        }
        lap.watch(after);
    }
    const std::string output = testing::internal::GetCapturedStdout();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const glm::vec3 end = world.getCarPosition();
    std::printf("[%s] lap of %.2f s (up to %.1f m/s), health %.0f left, at (%.2f, %.2f, %.2f), simulated in %.1f s\n",
                line.name, lap.now - lap.lapStartedAt, fastest, world.getCarHealth(), end.x, end.y, end.z, seconds);
    ASSERT_EQ(fault, "");
    lap.expectOneWholeLap(output);
    for (const std::string& message : car.renderer.validationMessages())
        ADD_FAILURE() << message;
}

INSTANTIATE_TEST_SUITE_P(EdgeLines, LapOnAFixedLine,
                         testing::Values(FixedLine{"LeftEdgeLine", -0.95f}, FixedLine{"LeftOfCentre", -0.8f},
                                         FixedLine{"RightOfCentre", 0.8f}, FixedLine{"RightEdgeLine", 0.95f}),
                         [](const testing::TestParamInfo<FixedLine>& info) { return std::string(info.param.name); });
