// The game's car on the game's road, as main drives it frame by frame: what R leaves behind after a
// drive, and what one long frame (the game stalled for a second) does to a car on the move.

#include "CarVisuals.h"
#include "Counter.h"
#include "Jolt/PhysicsWorld.h"
#include "Scene.h"
#include "SimulationStep.h"
#include "TrackLayout.h"

#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFramesPerSecond = 60;

/// Everything of the car that the next frames depend on.
struct CarState {
    glm::vec3 position{};
    glm::quat rotation{};
    JPH::Vec3 velocity;
    JPH::Vec3 angularVelocity;
    float wheelSpin[4]{};
    float rpm = 0.0f;
    int gear = 0;
    float clutch = 0.0f;
    bool gearboxIdle = false; ///< no gear change under way (its timers have run out)
    float health = 0.0f;
};

/// The road, the scenery and the car in a physics world, the car dropped at the start.
class CarOnTrack {
public:
    CarOnTrack() : m_visuals(std::make_unique<CarVisuals>(m_renderer, kCarWheelOffset))
    {
        for (size_t mesh = 0; mesh < MESH_COUNT; ++mesh)
            m_scene.meshData.push_back(loadSceneMesh(SceneMesh(mesh)));
        addStaticCollisionMeshes(world, m_scene);
        world.addCar(*m_visuals->car, m_scene.meshData[MESH_MUSTANG], m_scene.meshData[MESH_RIGHT_WHEEL],
                     kCarStartPosition);
    }

    /// One of main's frames of `dt` seconds with the player's two axes.
    void frame(float forward, float right, float dt) { world.update(forward, right, dt, *m_visuals->car); }

    /// `seconds` of frames of 1/60 s.
    void drive(float forward, float right, float seconds)
    {
        for (int i = 0; i < int(std::lround(seconds * kFramesPerSecond)); ++i)
            frame(forward, right, kFrame);
    }

    /// What main does for R.
    void reset()
    {
        world.setCarPosition(kCarStartPosition);
        world.resetCarHealth();
    }

    JPH::WheeledVehicleController& controller()
    {
        return *static_cast<JPH::WheeledVehicleController*>(world.vehicleConstraint->GetController());
    }

    CarState state()
    {
        CarState s;
        s.position = world.getCarPosition();
        s.rotation = world.getCarRotation();
        s.velocity = world.bodyInterface->GetLinearVelocity(world.carBodyId);
        s.angularVelocity = world.bodyInterface->GetAngularVelocity(world.carBodyId);
        for (JPH::uint w = 0; w < 4; ++w)
            s.wheelSpin[w] = world.vehicleConstraint->GetWheel(w)->GetAngularVelocity();
        s.rpm = controller().GetEngine().GetCurrentRPM();
        s.gear = controller().GetTransmission().GetCurrentGear();
        s.clutch = controller().GetTransmission().GetClutchFriction();
        s.gearboxIdle = controller().GetTransmission().AllowSleep();
        s.health = world.getCarHealth();
        return s;
    }

    /// True while the car is on the road: over its surface and not below it.
    bool onTheRoad()
    {
        const glm::vec3 p = world.getCarPosition();
        return track::distanceToCentreLine(glm::vec2(p.x, p.z)) < track::kRoadWidth * 0.5f &&
               p.y > track::kRoadHeight;
    }

    ~CarOnTrack()
    {
        m_visuals.reset(); // tear-down findings count too
        for (const std::string& message : m_renderer.validationMessages())
            ADD_FAILURE() << message;
    }

    PhysicsWorld world;

private:
    HeadlessVulkan m_renderer; // one device for each car's visuals
    std::unique_ptr<CarVisuals> m_visuals;
    GameScene m_scene;
};

float horizontalDistance(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(a.x - b.x, a.z - b.z)); }

} // namespace

// ---- R after a drive -----------------------------------------------------------------------------

// Pressed while the clutch still closes after the first gear went in, after a short push, and after
// three seconds on full throttle with the wheels spinning up the engine: each time the car stands at
// the start as it stood there at the beginning, and with no key touched it stays there, and the lap
// does not start.
TEST(CarOnTrack, AResetAfterDrivingLeavesTheCarAtRestAtTheStart)
{
    struct Case {
        const char* what;
        float secondsOfThrottle;
        float right;
    };
    const Case cases[] = {
        {"clutch still closing", 0.2f, 0.0f},
        {"a short push", 1.0f, 0.0f},
        {"three seconds, steering", 3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarOnTrack car;
        const CarState first = car.state();
        car.drive(0.0f, 0.0f, 2.0f); // dropped at the start, it settles on its wheels
        car.drive(1.0f, c.right, c.secondsOfThrottle);
        const CarState driven = car.state();
        ASSERT_TRUE(driven.gear != first.gear || !driven.gearboxIdle) << "the drive never put a gear in";
        ASSERT_GT(driven.rpm, first.rpm) << "the drive never ran the engine up";

        car.reset();
        const CarState reset = car.state();
        EXPECT_EQ(reset.position, kCarStartPosition);
        EXPECT_EQ(reset.rotation, glm::quat(1, 0, 0, 0));
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(reset.wheelSpin[w], 0.0f) << "wheel " << w;
        EXPECT_EQ(reset.rpm, first.rpm);
        EXPECT_EQ(reset.gear, first.gear);
        EXPECT_EQ(reset.clutch, first.clutch);
        EXPECT_EQ(reset.gearboxIdle, first.gearboxIdle);
        EXPECT_EQ(reset.health, 100.0f);

        // No key: it drops onto the road and stands, and the timing stays "not started".
        RaceState race;
        resetRaceTiming(race);
        double now = 0.0;
        const RaceClock clock = [&now] { return now; };
        float furthest = 0.0f;
        glm::vec3 settled{};
        for (int i = 0; i < 6 * kFramesPerSecond; ++i) {
            car.frame(0.0f, 0.0f, kFrame);
            now += kFrame;
            const glm::vec3 p = car.world.getCarPosition();
            updateCheckpoints(race, p, clock);
            furthest = std::max(furthest, horizontalDistance(p, kCarStartPosition));
            if (i == 2 * kFramesPerSecond)
                settled = p;
        }
        const CarState later = car.state();
        std::printf("[%s] drift from the start over 6 s: %.4f m; after settling: %.5f m; speed %.5f m/s\n", c.what,
                    furthest, horizontalDistance(later.position, settled), later.velocity.Length());
        EXPECT_LT(furthest, 0.05f) << "the car rolled off by itself";
        EXPECT_LT(glm::distance(later.position, settled), 0.005f) << "the car still moves after it settled";
        EXPECT_LT(later.velocity.Length(), 0.01f);
        EXPECT_EQ(race.checkpointIndex, 0u) << "the lap started with nobody driving";
        for (int w = 0; w < 4; ++w)
            EXPECT_LT(std::fabs(later.wheelSpin[w]), 0.1f) << "wheel " << w;
        EXPECT_EQ(later.gear, 0);
        EXPECT_TRUE(car.onTheRoad());
    }
}

// ---- One long frame --------------------------------------------------------------------------------

namespace {

/// Keeps the car on the road's centre line at a moderate speed, pressing keys as a player does (each
/// axis -1, 0 or +1), as the lap test's driver does.
struct CentreLineDriver {
    float forward(float speed) const { return speed < 4.0f ? 1.0f : 0.0f; }

    float right(glm::vec3 position, glm::quat rotation) const
    {
        const glm::vec2 at(position.x, position.z);
        const glm::vec3 nose = rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        const glm::vec2 heading = glm::normalize(glm::vec2(nose.x, nose.z));
        const glm::vec2 target = track::sampleAt(track::progressAt(at) + 2.5f).position;
        const glm::vec2 toTarget = glm::normalize(target - at);
        const float error = std::atan2(glm::dot(toTarget, track::rightOf(heading)), glm::dot(toTarget, heading));
        if (std::fabs(error) < 0.03f)
            return 0.0f;
        return error > 0.0f ? 1.0f : -1.0f;
    }
};

struct LongFrameRun {
    bool onTheRoadBefore = false;
    CarState afterLongFrame;
    bool stayedOnTheRoad = false; ///< through the long frame and the three seconds after it
};

/// The driver takes the car from the start for `seconds` in frames of 1/60 s; then the game stalls and
/// one frame of `dt` follows with the keys the driver held last; then three more seconds of driving.
LongFrameRun driveWithOneLongFrame(float seconds, float dt)
{
    const CentreLineDriver driver;
    CarOnTrack car;
    const auto keys = [&](float& forward, float& right) {
        const float speed = car.world.bodyInterface->GetLinearVelocity(car.world.carBodyId).Length();
        forward = driver.forward(speed);
        right = driver.right(car.world.getCarPosition(), car.world.getCarRotation());
    };
    float forward = 0.0f;
    float right = 0.0f;
    car.drive(0.0f, 0.0f, 1.0f); // it drops onto the road and settles
    for (int i = 0; i < int(std::lround(seconds * kFramesPerSecond)); ++i) {
        keys(forward, right);
        car.frame(forward, right, kFrame);
    }
    LongFrameRun run;
    run.onTheRoadBefore = car.onTheRoad();
    car.frame(forward, right, dt);
    run.afterLongFrame = car.state();
    run.stayedOnTheRoad = car.onTheRoad();
    for (int i = 0; i < 3 * kFramesPerSecond && run.stayedOnTheRoad; ++i) {
        keys(forward, right);
        car.frame(forward, right, kFrame);
        run.stayedOnTheRoad = car.onTheRoad();
    }
    return run;
}

void expectSameCar(const CarState& a, const CarState& b)
{
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.angularVelocity, b.angularVelocity);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(a.wheelSpin[w], b.wheelSpin[w]) << "wheel " << w;
    EXPECT_EQ(a.rpm, b.rpm);
    EXPECT_EQ(a.gear, b.gear);
    EXPECT_EQ(a.health, b.health);
}

} // namespace

TEST(SimulationStep, AFrameUpToTheBoundIsSimulatedWholeALongerOneAsTheBound)
{
    EXPECT_EQ(simulationStep(0.0f), 0.0f);
    EXPECT_EQ(simulationStep(kFrame), kFrame);
    EXPECT_EQ(simulationStep(0.25f), 0.25f);
    EXPECT_EQ(simulationStep(kMaxSimulationStep), kMaxSimulationStep);
    EXPECT_EQ(simulationStep(1.0f), kMaxSimulationStep);
    EXPECT_EQ(simulationStep(3600.0f), kMaxSimulationStep);
}

// A second's stall comes back as one frame of a second. Simulated whole, it takes the car off the
// road on the straight towards the first bend and in the bend after checkpoint 1; simulated as the
// bound, the car drives on as before.
TEST(CarOnTrack, ASecondLongFrameMovesTheCarAsTheBoundedStepAndLeavesItOnTheRoad)
{
    for (const float seconds : {6.0f, 10.0f}) {
        SCOPED_TRACE("stalled after " + std::to_string(seconds) + " s of driving");
        const LongFrameRun bounded = driveWithOneLongFrame(seconds, kMaxSimulationStep);
        const LongFrameRun stalled = driveWithOneLongFrame(seconds, simulationStep(1.0f));
        expectSameCar(stalled.afterLongFrame, bounded.afterLongFrame);
        EXPECT_TRUE(stalled.onTheRoadBefore);
        EXPECT_TRUE(stalled.stayedOnTheRoad) << "the bounded step took the car off the road";

        const LongFrameRun whole = driveWithOneLongFrame(seconds, 1.0f);
        const glm::vec3 b = bounded.afterLongFrame.position;
        const glm::vec3 w = whole.afterLongFrame.position;
        std::printf("after %.0f s and a 1 s frame: bounded (%.2f, %.2f, %.2f) %s; whole second (%.2f, %.2f, %.2f) %s\n",
                    seconds, b.x, b.y, b.z, stalled.stayedOnTheRoad ? "on the road" : "off the road", w.x, w.y, w.z,
                    whole.stayedOnTheRoad ? "on the road" : "off the road");
        EXPECT_FALSE(whole.stayedOnTheRoad) << "this drive no longer shows what a whole second at once does";
    }
}
