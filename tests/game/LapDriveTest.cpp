// A whole lap driven for real without a window: the game's road and scenery as collision meshes,
// the game's car on its vehicle, a driver that steers along the road's centre line, and the race
// rules watching the car as the game does once per frame.

#include "CarVisuals.h"
#include "Counter.h"
#include "Jolt/PhysicsWorld.h"
#include "Scene.h"
#include "TrackLayout.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace

TEST(LapDrive, TheCarFollowsTheRoadThroughEveryBoxAndFinishesTheLap)
{
    HeadlessVulkan renderer;
    CarVisuals visuals(renderer, kCarWheelOffset);

    PhysicsWorld world;
    GameScene scene;
    for (size_t mesh = 0; mesh < MESH_COUNT; ++mesh)
        scene.meshData.push_back(loadSceneMesh(SceneMesh(mesh)));
    addStaticCollisionMeshes(world, scene);
    world.addCar(*visuals.car, scene.meshData[MESH_MUSTANG], scene.meshData[MESH_RIGHT_WHEEL], kCarStartPosition);

    RaceState race;
    double now = 0.0;
    const RaceClock clock = [&now] { return now; };
    const CentreLineDriver driver;
    // A lap at walking pace and a half takes well under this; a lost car takes forever.
    const double timeLimit = 3.0 * track::lapLength() / driver.cruiseSpeed;

    std::vector<uint32_t> boxesReached;
    double lapStartedAt = -1.0;
    std::string fault; // stdout is captured: failures are reported once it is given back
    testing::internal::CaptureStdout();
    while (now < timeLimit && boxesReached.size() < kCheckpointCount) {
        const glm::vec3 position = world.getCarPosition();
        const float speed = world.bodyInterface->GetLinearVelocity(world.carBodyId).Length();
        world.update(driver.forward(speed), driver.right(position, world.getCarRotation()), kFrame, *visuals.car);
        now += kFrame;

        const glm::vec3 after = world.getCarPosition();
        const float offCentre = track::distanceToCentreLine(glm::vec2(after.x, after.z));
        if (now > 2.0) { // the first two seconds it drops onto the road and settles
            if (offCentre >= track::kRoadWidth * 0.5f || after.y <= track::kRoadHeight) {
                fault = "left the road at t = " + std::to_string(now) + " s, at (" + std::to_string(after.x) + ", " +
                        std::to_string(after.y) + ", " + std::to_string(after.z) + ")";
                break;
            }
        }

        const uint32_t before = race.checkpointIndex;
        updateCheckpoints(race, after, clock);
        if (race.checkpointIndex != before) {
            boxesReached.push_back(before);
            if (before == 0)
                lapStartedAt = now;
        }
    }
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(fault, "");

    ASSERT_EQ(boxesReached, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5})) << "stopped at t = " << now << " s";
    EXPECT_EQ(race.checkpointIndex, 1u); // the next lap runs at once
    std::smatch lapLine;
    ASSERT_TRUE(std::regex_search(output, lapLine, std::regex("FINISH! Lap time: ([0-9.]+)sec\n"))) << output;
    EXPECT_NEAR(std::stod(lapLine[1]), now - lapStartedAt, 1e-3);
    EXPECT_DOUBLE_EQ(race.bestLapTime, now - lapStartedAt);
    for (const std::string& message : renderer.validationMessages())
        ADD_FAILURE() << message;
}
