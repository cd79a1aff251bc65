// The track and the mire in the real physics world: a car-sized box dropped at the start lands on
// the road, and one that leaves the causeway ends up far enough down for the reset hint
// (drawn body below y = -0.4).

#include "LoadedModel.h"

#include "Geometry.h"
#include "Jolt/PhysicsWorld.h"
#include "TrackLayout.h"

#include <Jolt/Physics/Body/BodyInterface.h>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kDt = 1.0f / 60.0f;
// The drawn car body sits this far below its physics body.
constexpr float kDrawnBodyBelow = 0.125f;
constexpr float kResetHintHeight = -0.4f;

class TrackPhysics : public testing::Test {
protected:
    void SetUp() override
    {
        ground = loadModel(assetPath("models/env_vesk.obj"));
        road = loadModel(assetPath("models/track_vesk2.obj"));
        car = loadModel(assetPath("models/mustang.obj"));
        world.addStaticMesh(ground);
        world.addStaticMesh(road);
        // The car's box as the vehicle sizes it: from every third position of the model.
        carMin = glm::vec3{std::numeric_limits<float>::max()};
        carMax = glm::vec3{std::numeric_limits<float>::lowest()};
        for (size_t i = 0; i < car.positions.size(); i += 3) {
            carMin = glm::min(carMin, car.positions[i]);
            carMax = glm::max(carMax, car.positions[i]);
        }
    }

    JPH::BodyID dropCar(glm::vec3 position, glm::vec3 velocity = {0, 0, 0})
    {
        const JPH::BodyID id = world.addBoxCollider(carMin, carMax, position, JPH::EMotionType::Dynamic);
        world.bodyInterface->SetLinearVelocity(id, JPH::Vec3(velocity.x, velocity.y, velocity.z));
        return id;
    }

    void simulate(float seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds / kDt); ++i) {
            world.physicsSystem.Update(kDt, 1, world.tempAllocator, world.jobSystem);
        }
    }

    PhysicsWorld world;
    GeometryData ground, road, car;
    glm::vec3 carMin{}, carMax{};
};

TEST_F(TrackPhysics, CarDroppedAtTheStartLandsOnTheRoad)
{
    const JPH::BodyID id = dropCar(track::startPosition());
    simulate(2.0f);
    const glm::vec3 p = world.getPosition(id);
    EXPECT_NEAR(p.y, track::kRoadHeight + (carMax.y - carMin.y) * 0.5f, 0.03f);
    // It bounces a little, but stays by the start on the road.
    EXPECT_LT(glm::length(glm::vec2{p.x, p.z} - glm::vec2{track::startPosition().x, track::startPosition().z}), 0.2f);
}

TEST_F(TrackPhysics, CarThatLeavesTheCausewayEndsBelowTheResetHeight)
{
    // Sliding off the edge sideways at walking pace at a few places round the lap, to both sides.
    const float lap = track::lapLength();
    for (float fraction : {0.1f, 0.35f, 0.6f, 0.85f}) {
        for (float side : {-1.0f, 1.0f}) {
            const track::Sample s = track::sampleAt(fraction * lap);
            const glm::vec2 right = track::rightOf(s.direction) * side;
            const glm::vec2 edge = s.position + right * (track::kRoadWidth * 0.5f);
            const JPH::BodyID id = dropCar({edge.x, 0.3f, edge.y}, {right.x * 2.5f, 0.0f, right.y * 2.5f});
            simulate(3.0f);
            const glm::vec3 p = world.getPosition(id);
            EXPECT_LT(p.y - kDrawnBodyBelow, kResetHintHeight)
                << "stuck at (" << p.x << ", " << p.y << ", " << p.z << ") after leaving the road " << fraction * lap
                << " m into the lap";
            world.bodyInterface->RemoveBody(id);
            world.bodyInterface->DestroyBody(id);
        }
    }
}

} // namespace
