// PhysicsWorld::update with the real car: its visuals on lavapipe and its vehicle in the physics world.

#include "Car.h"
#include "CarVisuals.h"
#include "Jolt/PhysicsWorld.h"
#include "SceneObject.h"
#include "Vulkan/Particles.h"

#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/Body/BodyLockInterface.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

GeometryData boxPoints(glm::vec3 min, glm::vec3 max)
{
    GeometryData mesh; // every third position counts for the bounds
    mesh.positions = {min, glm::vec3(0.0f), glm::vec3(0.0f), max};
    return mesh;
}

constexpr float cFrame = 0.1f;

/// The game's car settled on a flat floor, with real scene objects and smoke emitters.
class CarUpdate : public testing::Test {
protected:
    CarUpdate()
        : visuals(std::make_unique<CarVisuals>(renderer, glm::vec3(0.2f, -0.12f, 0.39f)))
        , objects(visuals->objects)
        , smoke(visuals->smoke)
        , wheelSmoke(visuals->wheelSmoke)
        , car(visuals->car)
    {
        GeometryData floor;
        floor.positions = {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}};
        floor.indices = {0, 1, 2, 0, 2, 3};
        world.addStaticMesh(floor);
        GeometryData body = boxPoints({-0.25f, -0.15f, -0.5f}, {0.25f, 0.15f, 0.5f});
        GeometryData wheel = boxPoints({-0.04f, -0.1f, -0.1f}, {0.04f, 0.1f, 0.1f});
        world.addCar(*car, body, wheel, glm::vec3(0.0f, 0.4f, 0.0f));
        for (int i = 0; i < 120; ++i)
            world.update(0.0f, 0.0f, 1.0f / 60.0f, *car);
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        g_contact_info.valid = false;
    }

    ~CarUpdate() override
    {
        visuals.reset(); // tear-down findings count too
        for (const std::string& message : renderer.validationMessages())
            ADD_FAILURE() << message;
    }

    /// Sets the car moving along its nose at `speed` m/s (negative: backwards).
    void setForwardSpeed(float speed)
    {
        world.bodyInterface->SetLinearVelocity(world.carBodyId, JPH::Vec3(0, 0, -speed));
    }

    /// One short update that measures the car moving at `speed` m/s: the speed the next crash is taken from.
    void measureSpeed(float speed)
    {
        setForwardSpeed(speed);
        world.update(0.0f, 0.0f, 1e-3f, *car);
        ASSERT_FLOAT_EQ(world.getCarSpeed(), speed);
    }

    /// Publishes a contact of the car with itself, as the listener would after a step.
    void reportCarContact()
    {
        const JPH::Body* body = world.physicsSystem.GetBodyLockInterfaceNoLock().TryGetBody(world.carBodyId);
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        g_contact_info = {body, body, true};
    }

    HeadlessVulkan renderer;
    std::unique_ptr<CarVisuals> visuals;
    std::vector<SceneObject>& objects;
    std::vector<ParticleSystem>& smoke;
    std::vector<ParticleSystem>& wheelSmoke;
    std::unique_ptr<Car>& car;
    PhysicsWorld world;
};

TEST_F(CarUpdate, ThrottleBrakeAndReverse)
{
    world.update(1.0f, 0.0f, cFrame, *car);
    EXPECT_NEAR(world.throttle, 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(world.brake, 0.0f);
    for (int i = 0; i < 5; ++i)
        world.update(1.0f, 0.0f, cFrame, *car);
    EXPECT_FLOAT_EQ(world.throttle, 1.0f); // capped
    world.update(0.0f, 0.0f, cFrame, *car);
    EXPECT_FLOAT_EQ(world.throttle, 0.0f); // let go: at once

    setForwardSpeed(5.0f);
    world.update(-1.0f, 0.0f, cFrame, *car); // against the motion: brake
    EXPECT_FLOAT_EQ(world.throttle, 0.0f);
    EXPECT_FLOAT_EQ(world.brake, 1.0f);
    setForwardSpeed(0.0f);
    world.update(-1.0f, 0.0f, cFrame, *car); // stopped: reverse
    EXPECT_NEAR(world.throttle, -0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(world.brake, 0.0f);
}

TEST_F(CarUpdate, SteeringRamps)
{
    struct Case {
        float start, right, expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.12f}, {0.0f, -1.0f, -0.4f}, {-0.5f, 1.0f, -0.1f},
        {-0.2f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.1f},   {0.95f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        world.steering = c.start;
        world.update(0.0f, c.right, cFrame, *car);
        EXPECT_NEAR(world.steering, c.expected, 1e-5f) << c.start << " " << c.right;
    }
}

TEST_F(CarUpdate, DamageFromSpeedLostOnANewContact)
{
    measureSpeed(10.0f);
    setForwardSpeed(4.0f);
    reportCarContact();
    world.update(0.0f, 0.0f, 1e-3f, *car);
    EXPECT_NEAR(world.getCarHealth(), 70.0f, 0.01f);

    measureSpeed(4.0f);
    setForwardSpeed(10.0f);
    reportCarContact();
    world.update(0.0f, 0.0f, 1e-3f, *car); // sped up: no damage
    EXPECT_NEAR(world.getCarHealth(), 70.0f, 0.01f);

    world.carHealth = 20.0f;
    for (int hit = 0; hit < 2; ++hit) {
        measureSpeed(10.0f);
        setForwardSpeed(4.0f);
        reportCarContact();
        world.update(0.0f, 0.0f, 1e-3f, *car);
        EXPECT_FLOAT_EQ(world.getCarHealth(), 0.0f);
    }

    // Wrecked: no drive, but it still steers.
    world.update(1.0f, 1.0f, cFrame, *car);
    EXPECT_FLOAT_EQ(world.throttle, 0.0f);
    EXPECT_NEAR(world.steering, 0.12f, 1e-5f);
}

TEST_F(CarUpdate, AResetRightAfterACrashLeavesTheCarAtFullHealth)
{
    // A wall across the floor, 3.25 m ahead of the car's nose.
    GeometryData wall = createBoxGeometry(10.0f, 2.0f, 0.5f);
    world.addStaticMesh(wall, glm::vec3(0.0f, 1.0f, -4.0f));
    bool crashed = false;
    for (int i = 0; i < 120 && !crashed; ++i) {
        setForwardSpeed(10.0f);
        world.update(0.0f, 0.0f, 1.0f / 60.0f, *car);
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        crashed = g_contact_info.valid;
    }
    ASSERT_TRUE(crashed) << "the car never reached the wall";
    ASSERT_GT(world.getCarSpeed(), 5.0f) << "the crash would cost health";

    // R in the very next frame, as main applies it before the physics update.
    world.setCarPosition(glm::vec3(0.0f, 0.4f, 0.0f));
    world.resetCarHealth();
    for (int i = 0; i < 30; ++i) {
        world.update(0.0f, 0.0f, 1.0f / 60.0f, *car);
        EXPECT_FLOAT_EQ(world.getCarHealth(), 100.0f) << "frame " << i << " after the reset";
    }
}

TEST_F(CarUpdate, VisualsFollowTheBody)
{
    const glm::vec3 body = world.getCarPosition();
    world.update(0.0f, 0.0f, 1e-3f, *car);
    EXPECT_NEAR(objects[0].position.y, body.y - 0.125f, 1e-3f);
    EXPECT_NEAR(objects[3].position.x, objects[0].position.x + 0.2f, 1e-3f); // rear left (stored as wheel 2)
    EXPECT_FLOAT_EQ(wheelSmoke[0].spawnRate, 0.0f); // standing still: no skid
}

void expectNear(glm::vec3 actual, glm::vec3 expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

void expectSameRotation(glm::quat actual, glm::quat expected, const char* what)
{
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f) << what;
}

TEST_F(CarUpdate, UpdateStatePlacesBodyWheelsAndSmoke)
{
    // Stored by WHEEL_POSITION although passed front left, rear left, front right, rear right.
    EXPECT_EQ(car->wheels[REAR_LEFT], &objects[2]);
    EXPECT_EQ(car->wheels[FRONT_RIGHT], &objects[3]);
    EXPECT_EQ(car->getWheelOffset(WHEEL_POSITION(4)), glm::vec3(0.0f));

    float angles[4] = {0.0f, 0.0f, 0.5f, 0.0f};
    bool slipping[4] = {true, false, true, false};
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    car->updateState(glm::vec3(1, 2, 3), identity, 0.0f, 0.0f, angles, slipping, 81.0f);
    expectNear(objects[0].position, glm::vec3(1, 1.875f, 3), "body");
    const glm::vec3 wheels[4] = {{0.8f, 1.755f, 2.61f}, {1.2f, 1.755f, 2.61f}, {0.8f, 1.755f, 3.39f},
                                 {1.2f, 1.755f, 3.39f}};
    for (int w = 0; w < 4; ++w) {
        expectNear(car->wheels[w]->position, wheels[w], "wheel");
        expectNear(wheelSmoke[size_t(w)].parameters.emitterPosition, wheels[w], "wheel smoke");
        EXPECT_FLOAT_EQ(wheelSmoke[size_t(w)].spawnRate, slipping[w] ? 1000.0f : 0.0f);
    }
    expectSameRotation(car->wheels[REAR_LEFT]->rotation, glm::angleAxis(-0.5f, glm::vec3(1, 0, 0)), "rolling");
    EXPECT_FLOAT_EQ(smoke[4].spawnRate, 0.0f); // healthy: no engine smoke

    // A quarter turn about +Y, steering the front left wheel.
    const glm::quat quarter(0.70711f, 0.0f, 0.70711f, 0.0f);
    angles[0] = 0.7f;
    car->updateState(glm::vec3(1, 2, 3), quarter, 0.3f, 0.0f, angles, slipping, 81.0f);
    expectNear(car->wheels[FRONT_LEFT]->position, glm::vec3(0.61f, 1.755f, 3.2f), "turned front left");
    expectNear(car->wheels[REAR_RIGHT]->position, glm::vec3(1.39f, 1.755f, 2.8f), "turned rear right");
    expectSameRotation(car->wheels[FRONT_LEFT]->rotation,
                       glm::angleAxis(0.3f, glm::vec3(0, 1, 0)) * objects[0].rotation *
                           glm::angleAxis(-0.7f, glm::vec3(1, 0, 0)),
                       "steered");

    struct Smoke {
        float health, rate, grey;
    };
    for (const Smoke& c : {Smoke {80.0f, 37.5f, 0.8f}, Smoke {50.0f, 60.0f, 0.56f}, Smoke {0.0f, 3.0e7f, 0.16f}}) {
        car->updateState(glm::vec3(1, 2, 3), identity, 0.0f, 0.0f, angles, slipping, c.health);
        EXPECT_NEAR(smoke[4].spawnRate, c.rate, c.rate * 1e-5f) << c.health;
        EXPECT_FLOAT_EQ(smoke[4].configuredSpawnRate, smoke[4].spawnRate) << c.health;
        EXPECT_NEAR(smoke[4].parameters.baseColor.r, c.grey, 1e-5f) << c.health;
        EXPECT_FLOAT_EQ(smoke[4].parameters.baseColor.a, 1.0f);
        expectNear(smoke[4].parameters.emitterPosition, glm::vec3(1, 2.025f, 2.65f), "engine smoke");
    }
}

TEST_F(CarUpdate, DrivesBrakesAndSurvivesALongFrame)
{
    const glm::vec3 start = world.getCarPosition();
    for (int i = 0; i < 180; ++i)
        world.update(1.0f, 0.0f, 1.0f / 60.0f, *car);
    EXPECT_LT(world.getCarPosition().z, start.z - 1.0f); // forwards is -Z
    EXPECT_TRUE(world.bodyInterface->IsActive(world.carBodyId));
    bool flagged = false;
    for (uint32_t w = REAR_LEFT; w <= REAR_RIGHT; ++w)
        flagged |= world.slipping(WHEEL_POSITION(w)); // the launch spins the rear wheels
    EXPECT_TRUE(flagged);

    // Holding back brakes to a stop, then reverses.
    world.update(-1.0f, 0.0f, 1.0f / 60.0f, *car);
    EXPECT_FLOAT_EQ(world.brake, 1.0f);
    int frames = 1;
    while (world.throttle >= 0.0f && frames < 600) {
        world.update(-1.0f, 0.0f, 1.0f / 60.0f, *car);
        ++frames;
    }
    EXPECT_LT(frames, 600);
    EXPECT_FLOAT_EQ(world.brake, 0.0f);
    EXPECT_LT(world.throttle, 0.0f);

    // One whole second in one frame keeps it on the floor.
    world.update(0.0f, 0.0f, 1.0f, *car);
    EXPECT_GT(world.getCarPosition().y, 0.25f);
    EXPECT_LT(world.getCarPosition().y, 0.5f);
}

} // namespace
