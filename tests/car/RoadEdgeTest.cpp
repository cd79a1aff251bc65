// The causeway's edge as a player meets it: the game's car on the game's road and scenery, driven
// frame by frame as main drives it, is steered off the road until two wheels are over the edge and
// then steered back. Each excursion ends in one of three ways: back on the road, down in the mire, or
// held by a barrier and back on the road from there. It never rides the bank at the roll limit, never
// hangs on the edge, and never turns over.

#include "GameTrack.h"
#include "TrackLayout.h"

#include <Jolt/Physics/Body/BodyInterface.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
/// The car's vehicle limits its roll and pitch to this (degrees); a car held there rides on its limit.
constexpr float kRollLimit = 30.0f;
/// The body's centre below this is in the mire: the game shows its reset hint there.
constexpr float kMireHeight = -0.4f;

enum class Ending { BackOnTheRoad, InTheMire, HeldByABarrier, Stuck };

const char* nameOf(Ending e)
{
    switch (e) {
    case Ending::BackOnTheRoad: return "back on the road";
    case Ending::InTheMire: return "in the mire";
    case Ending::HeldByABarrier: return "held by a barrier";
    case Ending::Stuck: return "stuck";
    }
    return "?";
}

/// Signed distance of the ground-plane point from the centre line, positive to the right.
float sidewaysOffset(glm::vec2 point)
{
    const track::Sample s = track::sampleAt(track::progressAt(point));
    return glm::dot(point - s.position, track::rightOf(s.direction));
}

/// Where and how a player leaves the road: metres into the lap, to which side (-1 left, +1 right),
/// at which speed, and at which angle to the road (degrees).
struct Place {
    const char* name;
    float distance;
    float side;
    float speed;
    float angle;
};

/// The road, the scenery and the car, as the game builds them, and a player's ways of steering it.
class CarByTheEdge {
public:
    ~CarByTheEdge()
    {
        for (const std::string& message : m_track.renderer.validationMessages())
            ADD_FAILURE() << message;
    }

    /// Puts the car at rest on the centre line `distance` metres into the lap, facing along it.
    void placeAt(float distance)
    {
        const track::Sample s = track::sampleAt(distance);
        world.setCarPosition({s.position.x, 0.4f, s.position.y});
        // The nose (-Z) turned to the road's direction.
        const float yaw = std::atan2(-s.direction.x, -s.direction.y);
        const glm::quat q = glm::angleAxis(yaw, glm::vec3(0, 1, 0));
        world.bodyInterface->SetPositionAndRotation(world.carBodyId, JPH::RVec3(s.position.x, 0.4f, s.position.y),
                                                    JPH::Quat(q.x, q.y, q.z, q.w), JPH::EActivation::Activate);
    }

    void frame(float forward, float right) { world.update(forward, right, kFrame, *m_track.visuals.car); }

    glm::vec3 position() { return world.getCarPosition(); }
    glm::vec2 ground() { return {position().x, position().z}; }
    float speed() { return world.bodyInterface->GetLinearVelocity(world.carBodyId).Length(); }
    glm::vec2 heading()
    {
        const glm::vec3 nose = world.getCarRotation() * glm::vec3(0, 0, -1);
        return glm::normalize(glm::vec2(nose.x, nose.z));
    }
    /// How far the car's up axis leans from the vertical (degrees): its roll and pitch together.
    float tilt()
    {
        const glm::vec3 up = world.getCarRotation() * glm::vec3(0, 1, 0);
        return glm::degrees(std::acos(std::clamp(up.y, -1.0f, 1.0f)));
    }
    /// The largest sideways offset from the centre line of the wheels on `side`, in the car's frame.
    float outerWheelOffset(float side)
    {
        float outer = -1e9f;
        for (WHEEL_POSITION w : {FRONT_LEFT, FRONT_RIGHT, REAR_LEFT, REAR_RIGHT}) {
            const glm::vec3 p = position() + world.getCarRotation() * m_track.visuals.car->getWheelOffset(w);
            outer = std::max(outer, side * sidewaysOffset({p.x, p.z}));
        }
        return outer;
    }

    /// The steering key that turns the car towards the point `lookAhead` metres on along the road,
    /// `offset` metres to the right of the centre line.
    float steerTowards(float offset, float lookAhead)
    {
        const float ahead = track::progressAt(ground()) + lookAhead;
        const track::Sample s = track::sampleAt(ahead);
        const glm::vec2 target = s.position + track::rightOf(s.direction) * offset;
        return steerAlong(glm::normalize(target - ground()));
    }

    /// The steering key that turns the car `degrees` to the right of the road's direction where it is.
    float steerAcross(float degrees)
    {
        const track::Sample s = track::sampleAt(track::progressAt(ground()));
        const float a = glm::radians(degrees);
        return steerAlong(s.direction * std::cos(a) + track::rightOf(s.direction) * std::sin(a));
    }

    /// The steering key that turns the car's heading towards the unit direction `toTarget`.
    float steerAlong(glm::vec2 toTarget)
    {
        const glm::vec2 h = heading();
        const float error = std::atan2(glm::dot(toTarget, track::rightOf(h)), glm::dot(toTarget, h));
        if (std::fabs(error) < 0.03f)
            return 0.0f;
        return error > 0.0f ? 1.0f : -1.0f;
    }

private:
    CarOnTheGameTrack m_track;

public:
    PhysicsWorld& world = m_track.world;
};

/// How one excursion went.
struct Excursion {
    Ending ending = Ending::Stuck;
    bool overTheEdge = false;      ///< two wheels got beyond the causeway's top
    float longestOnTheLimit = 0.0f; ///< seconds moving with the car tilted to its roll limit
    float longestStill = 0.0f;     ///< seconds standing still off the road
    float mostTilt = 0.0f;         ///< degrees
    float seconds = 0.0f;          ///< from steering back to the ending
};

Excursion driveOffAndBack(CarByTheEdge& car, const Place& place)
{
    car.placeAt(place.distance - 8.0f);
    for (int i = 0; i < 60; ++i) // it drops onto the road and settles
        car.frame(0.0f, 0.0f);

    // Along the centre line up to the place.
    const auto throttle = [&](float wanted) { return car.speed() < wanted ? 1.0f : 0.0f; };
    for (int i = 0; i < 60 * 20 && track::progressAt(car.ground()) < place.distance; ++i)
        car.frame(throttle(place.speed), car.steerTowards(0.0f, 2.5f));

    Excursion run;
    // Off towards the mire until two wheels are beyond the verge; a barrier may stop it first: then the
    // car gets no further out for a second.
    float mark = car.outerWheelOffset(place.side), heldFor = 0.0f;
    bool held = false;
    for (int i = 0; i < 60 * 10 && !run.overTheEdge && !held; ++i) {
        const float top = track::crossSectionAt(track::progressAt(car.ground())).topHalfWidth;
        car.frame(throttle(place.speed), car.steerAcross(place.side * place.angle));
        const float outer = car.outerWheelOffset(place.side);
        run.overTheEdge = outer > top;
        heldFor += kFrame;
        if (outer > mark + 0.02f) {
            heldFor = 0.0f;
            mark = outer;
        }
        // Held: pressed against something on the verge beyond the road's edge.
        held = heldFor >= 1.0f && outer > track::crossSectionAt(track::progressAt(car.ground())).roadHalfWidth;
        run.mostTilt = std::max(run.mostTilt, car.tilt());
        if (car.position().y < kMireHeight)
            break;
    }
    if (!run.overTheEdge && !held) {
        ADD_FAILURE() << "the car never got to the edge";
        return run;
    }

    // Back towards the road, as long as it takes or until ten seconds are up.
    float onTheLimit = 0.0f, still = 0.0f, onTheRoad = 0.0f, reversing = 0.0f;
    for (int i = 0; i < 60 * 10; ++i) {
        const glm::vec3 p = car.position();
        const float tilt = car.tilt();
        run.mostTilt = std::max(run.mostTilt, tilt);
        if (p.y < kMireHeight) {
            run.ending = Ending::InTheMire;
            break;
        }
        const float road = track::crossSectionAt(track::progressAt(car.ground())).roadHalfWidth;
        const bool onIt = std::fabs(sidewaysOffset(car.ground())) < road - 0.3f && tilt < 5.0f && p.y > track::kRoadHeight;
        onTheRoad = onIt ? onTheRoad + kFrame : 0.0f;
        if (onTheRoad >= 0.5f) {
            run.ending = held ? Ending::HeldByABarrier : Ending::BackOnTheRoad;
            break;
        }
        onTheLimit = tilt > kRollLimit - 1.0f && car.speed() > 0.2f ? onTheLimit + kFrame : 0.0f;
        still = car.speed() < 0.1f ? still + kFrame : 0.0f;
        run.longestOnTheLimit = std::max(run.longestOnTheLimit, onTheLimit);
        run.longestStill = std::max(run.longestStill, still);
        // Steering back at a walking pace; a car that stands with its nose against something backs off
        // for a second and a half with the opposite lock, as a player does.
        if (still >= 0.75f && reversing <= 0.0f)
            reversing = 1.5f;
        float fw = throttle(1.5f), rt = car.steerTowards(0.0f, 2.5f);
        if (reversing > 0.0f) {
            reversing -= kFrame;
            fw = -1.0f;
            rt = -rt;
        }
        car.frame(fw, rt);
        run.seconds += kFrame;
    }
    // A car that went down lands on its wheels or its side, never on its roof.
    if (run.ending == Ending::InTheMire) {
        for (int i = 0; i < 60 * 2; ++i) {
            car.frame(0.0f, 0.0f);
            run.mostTilt = std::max(run.mostTilt, car.tilt());
        }
    }
    return run;
}

// Places round the lap where a player drifts off: on the straights and in the open bends, both
// sides, slowly and faster, at shallow and sharper angles; two that leave the road for good; and two
// where a barrier stands.
const Place kPlaces[] = {
    {"start straight, left", 8.5f, -1.0f, 3.0f, 10.0f},
    {"start straight, right", 9.0f, 1.0f, 3.5f, 15.0f},
    {"first bend, outside", 19.0f, 1.0f, 3.0f, 10.0f},
    {"first bend, inside", 19.0f, -1.0f, 2.5f, 10.0f},
    {"back straight, left", 50.0f, -1.0f, 4.0f, 10.0f},
    {"back straight, right", 55.0f, 1.0f, 4.0f, 8.0f},
    {"after the hairpin, left", 93.0f, -1.0f, 3.0f, 10.0f},
    {"after the hairpin, right", 94.0f, 1.0f, 2.5f, 15.0f},
    {"past the screen, left", 109.0f, -1.0f, 3.0f, 10.0f},
    {"past the screen, right", 109.0f, 1.0f, 3.5f, 15.0f},
    {"tribunes straight, left", 128.0f, -1.0f, 4.0f, 10.0f},
    {"tribunes straight, right", 128.0f, 1.0f, 3.0f, 15.0f},
    {"wide bend, outside", 149.0f, -1.0f, 3.0f, 15.0f},
    {"wide bend, inside", 149.0f, 1.0f, 2.5f, 10.0f},
    {"behind the tribunes, left", 160.0f, -1.0f, 4.0f, 5.0f},
    {"behind the tribunes, right", 165.0f, 1.0f, 3.0f, 10.0f},
    {"straight off the back straight, left", 60.0f, -1.0f, 4.0f, 40.0f},
    {"straight off the tribunes straight, right", 130.0f, 1.0f, 4.0f, 40.0f},
    {"into the hairpin's barrier", 78.0f, -1.0f, 2.5f, 15.0f},
    {"into a bend's barrier", 119.0f, 1.0f, 3.0f, 15.0f},
};


} // namespace

TEST(RoadEdge, ACarSteeredBackFromOverTheEdgeComesBackOrDropsIntoTheMire)
{
    const auto started = std::chrono::steady_clock::now();
    std::map<Ending, int> counts;
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        CarByTheEdge car;
        const Excursion run = driveOffAndBack(car, place);
        ++counts[run.ending];
        const glm::vec3 p = car.position();
        std::printf("[%s] %s after %.1f s; over the edge %s; most tilt %.1f deg; %.1f s on the roll limit, "
                    "%.1f s still; ends at (%.2f, %.2f, %.2f)\n",
                    place.name, nameOf(run.ending), run.seconds, run.overTheEdge ? "yes" : "no", run.mostTilt,
                    run.longestOnTheLimit, run.longestStill, p.x, p.y, p.z);
        EXPECT_NE(run.ending, Ending::Stuck);
        EXPECT_LT(run.longestOnTheLimit, 2.0f) << "it rode along the bank at the roll limit";
        EXPECT_LT(run.longestStill, 3.0f) << "it hung on the edge";
        EXPECT_LT(run.mostTilt, 90.0f) << "it turned over";
        if (run.ending == Ending::HeldByABarrier) {
            EXPECT_FALSE(run.overTheEdge);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d back on the road, %d in the mire, %d held by a barrier, %d stuck, in %.1f s\n",
                counts[Ending::BackOnTheRoad], counts[Ending::InTheMire], counts[Ending::HeldByABarrier],
                counts[Ending::Stuck], seconds);
    // The edge is meant to be driven back from: most excursions end on the road.
    EXPECT_GT(counts[Ending::BackOnTheRoad], counts[Ending::InTheMire]);
}
