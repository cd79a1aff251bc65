/*
 * Checks how Car places and animates its drawn parts from a physics pose, using real GPU scene
 * objects and particle systems. The fixture builds the pipelines, a white texture, one box mesh
 * shared by five SceneObjects, four wheel smoke systems and one engine smoke system, then hands
 * them to Car by reference. Each test calls Car::updateState through update, with the position
 * fixed at (1, 2, 3), and reads positions, rotations, spawn rates and emitter settings back from
 * those same objects. Tear-down waits for the device, destroys what the constructor made and turns
 * every validation message into a test failure.
 */
#include "Car.h"

#include "Geometry.h"
#include "OffscreenRenderer.h"
#include "PathUtils.h"
#include "SceneObject.h"
#include "Vulkan/Particles.h"
#include "Vulkan/Pipelines.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <memory>

namespace {

// Checks each component to within 1e-4, which leaves room for the five-digit quaternion used in
// the pose cases.
void expectVec3(glm::vec3 actual, glm::vec3 expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// For example, an actual (0, 0, 0, -1) against the identity gives a dot product of -1, so it is
// compared with the negated identity and passes.
void expectQuat(glm::quat actual, glm::quat expected, const std::string& what)
{
    // q and -q turn alike.
    const float sign = glm::dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, sign * expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, sign * expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, sign * expected.w, 1e-5f) << what;
}

// The angle is in radians. glm::angleAxis expects a unit axis, which is why the steering test
// normalizes its axis first.
glm::quat about(float angle, glm::vec3 axis)
{
    return glm::angleAxis(angle, axis);
}

// Five real scene objects (a box mesh) and five real particle systems, as the game builds them.
class CarVisualState : public testing::Test {
protected:
    OffscreenRenderer renderer{true};
    VulkanVars& vars = renderer.vars;
    Geometry box;
    // Car keeps pointers into this vector, so its elements must not move once Car is built.
    std::vector<SceneObject> objects;
    ShaderInterface computeInterface;
    std::string computeShaderPath;
    std::vector<ParticleSystem> wheelSmoke;
    std::unique_ptr<ParticleSystem> engineSmoke;
    std::unique_ptr<Car> car;

    CarVisualState()
    {
        createSceneObjectPipelines(vars);
        createSceneObjectShadowPipeline(vars);
        createSmokeParticlePipeline(vars);
        vars.textures.push_back(renderer.createTexture(255, 255, 255, 255));
        box = createAndUploadIntoGpuMemory(vars, createBoxGeometry(0.5f, 0.3f, 1.0f));
        // Reserving five first lets every object be built in place, with no reallocation moving
        // the earlier ones.
        objects.reserve(5);
        for (int i = 0; i < 5; ++i) {
            objects.emplace_back(vars, box);
        }
        // Four bindings for the particle compute shader: 0 is a uniform buffer and 1 to 3 are
        // storage buffers, one descriptor each.
        for (uint32_t binding = 0; binding < 4; ++binding) {
            computeInterface.descriptorBindings.push_back(
                {binding, binding == 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                 VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        }
        computeShaderPath = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
        wheelSmoke.reserve(4);
        for (int i = 0; i < 4; ++i) {
            wheelSmoke.emplace_back(vars, computeInterface, computeShaderPath.c_str(), 64, vars.smokeParticlePipeline);
            // The final 1000 is the rate SlippingWheelsSmoke expects on a slipping wheel.
            wheelSmoke.back().configureState({0.01f, 0.1f}, {0.5f, 1.5f}, {-0.1f, 0.1f}, {0.125f, 0.35f},
                                             {0.7f, 0.7f, 0.7f, 1.0f}, {0.2f, 1.0f}, 1000.0f);
        }
        engineSmoke = std::make_unique<ParticleSystem>(vars, computeInterface, computeShaderPath.c_str(), 64,
                                                       vars.smokeParticlePipeline);
        // Starts light grey at 0.8; the health cases below overwrite the colour and the rate on
        // each update.
        engineSmoke->configureState({0.01f, 0.1f}, {0.3f, 1.0f}, {-0.1f, 0.1f}, {0.125f, 0.35f}, {0.8f, 0.8f, 0.8f, 1.0f},
                                    {0.2f, 1.0f}, 1000.0f);
        // Constructor order: body, front left, rear left, front right, rear right.
        car = std::make_unique<Car>(objects[0], objects[1], objects[2], objects[3], objects[4], glm::vec3(0.2f, -0.12f, 0.39f),
                                    wheelSmoke, *engineSmoke);
    }

    // Waits for the device to go idle before freeing anything it may still use. Validation
    // messages are read last, so tear-down findings fail the test too.
    ~CarVisualState() override
    {
        vkDeviceWaitIdle(vars.device);
        for (ParticleSystem& system : wheelSmoke) {
            system.destroy(vars);
        }
        engineSmoke->destroy(vars);
        for (SceneObject& object : objects) {
            object.destroy(vars);
        }
        destroyGeometryGpuMemory(vars, box);
        renderer.destroyTexture(vars.textures[0]);
        destroyPipeline(vars, vars.sceneObjectPipeline);
        destroyPipeline(vars, vars.shadowPipeline);
        destroyPipeline(vars, vars.smokeParticlePipeline);
        for (const std::string& message : renderer.validationMessages()) {
            ADD_FAILURE() << message;
        }
    }

    // The defaults mean no steering, no wheel roll and no slipping wheel. The argument after
    // steerLeft is always 0.
    void update(glm::quat rotation, float health, float steerLeft = 0.0f, std::array<float, 4> angles = {},
                std::array<bool, 4> slipping = {})
    {
        bool flags[4] = {slipping[0], slipping[1], slipping[2], slipping[3]};
        car->updateState({1.0f, 2.0f, 3.0f}, rotation, steerLeft, 0.0f, angles.data(), flags, health);
    }
};

// Car stores the wheels by WHEEL_POSITION, whatever order the constructor received them in.
TEST_F(CarVisualState, ConstructorStoresWheelsInWheelOrder)
{
    EXPECT_EQ(car->wheels[FRONT_LEFT], &objects[1]);
    EXPECT_EQ(car->wheels[FRONT_RIGHT], &objects[3]);
    EXPECT_EQ(car->wheels[REAR_LEFT], &objects[2]);
    EXPECT_EQ(car->wheels[REAR_RIGHT], &objects[4]);
    // Front left mirrors the given offset in x and z, so (0.2, -0.12, 0.39) becomes (-0.2, -0.12,
    // -0.39). A position past the four wheels gets zero.
    expectVec3(car->getWheelOffset(FRONT_LEFT), {-0.2f, -0.12f, -0.39f}, "front left offset");
    expectVec3(car->getWheelOffset(static_cast<WHEEL_POSITION>(4)), {0.0f, 0.0f, 0.0f}, "unknown wheel");
}

// The body is drawn 0.125 below the physics position, and each wheel sits at the drawn body plus
// its offset turned by the rotation. With the identity, wheel 0 is (1 - 0.2, 1.875 - 0.12, 3 -
// 0.39) = (0.8, 1.755, 2.61). A quarter turn about +y carries that offset to (-0.39, -0.12, 0.2),
// giving (0.61, 1.755, 3.2).
TEST_F(CarVisualState, BodyAndWheelsFollowThePhysicsPose)
{
    struct Case {
        const char* name;
        glm::quat rotation;
        glm::vec3 wheels[4];
    };
    const Case cases[] = {
        {"identity", glm::quat(1, 0, 0, 0),
         {{0.8f, 1.755f, 2.61f}, {1.2f, 1.755f, 2.61f}, {0.8f, 1.755f, 3.39f}, {1.2f, 1.755f, 3.39f}}},
        {"90 degrees about +y", glm::quat(0.70711f, 0.0f, 0.70711f, 0.0f),
         {{0.61f, 1.755f, 3.2f}, {0.61f, 1.755f, 2.8f}, {1.39f, 1.755f, 3.2f}, {1.39f, 1.755f, 2.8f}}},
    };
    for (const Case& c : cases) {
        update(c.rotation, 100.0f);
        expectVec3(car->body->position, {1.0f, 1.875f, 3.0f}, c.name);
        expectQuat(car->body->rotation, c.rotation, c.name);
        for (int w = 0; w < 4; ++w) {
            expectVec3(car->wheels[w]->position, c.wheels[w], std::string(c.name) + " wheel " + std::to_string(w));
            // Each wheel's smoke emitter is moved onto that wheel.
            expectVec3(wheelSmoke[w].parameters.emitterPosition, c.wheels[w], "wheel smoke follows its wheel");
        }
    }
}

// Roll is applied on the right, about the wheel's own x axle with the angle negated; steering is
// applied on the left, about world up. Rear left rolls 0.5, while front left rolls 0.7 and steers
// 0.3. Front right has no roll and no steer, so it keeps the body's rotation.
TEST_F(CarVisualState, WheelsRollAboutTheAxleAndSteerAboutWorldUp)
{
    const glm::quat body = about(0.4f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
    update(body, 100.0f, 0.3f, {0.7f, 0.0f, 0.5f, 0.0f});
    expectQuat(car->wheels[REAR_LEFT]->rotation, body * about(-0.5f, {1, 0, 0}), "rolling rear wheel");
    expectQuat(car->wheels[FRONT_LEFT]->rotation, about(0.3f, {0, 1, 0}) * body * about(-0.7f, {1, 0, 0}),
               "steered front wheel");
    expectQuat(car->wheels[FRONT_RIGHT]->rotation, body, "straight front wheel");
}

// Slip flags map to wheel smoke by index: a slipping wheel emits at the configured 1000, a
// gripping one at 0.
TEST_F(CarVisualState, SlippingWheelsSmoke)
{
    update(glm::quat(1, 0, 0, 0), 100.0f, 0.0f, {}, {true, false, true, false});
    EXPECT_EQ(wheelSmoke[0].spawnRate, 1000.0f);
    EXPECT_EQ(wheelSmoke[1].spawnRate, 0.0f);
    EXPECT_EQ(wheelSmoke[2].spawnRate, 1000.0f);
    EXPECT_EQ(wheelSmoke[3].spawnRate, 0.0f);
}

TEST_F(CarVisualState, DamagedEngineSmokesMoreAsHealthFalls)
{
    struct Case {
        float health;
        float rate;
        float grey;
    };
    const Case cases[] = {{80.0f, 37.5f, 0.8f}, {50.0f, 60.0f, 0.56f}, {0.0f, 30000000.0f, 0.16f}};
    for (const Case& c : cases) {
        update(glm::quat(1, 0, 0, 0), c.health);
        EXPECT_NEAR(engineSmoke->spawnRate, c.rate, c.rate * 1e-5f) << c.health;
        // The rate that was set is also stored as the configured rate.
        EXPECT_EQ(engineSmoke->configuredSpawnRate, engineSmoke->spawnRate) << c.health;
        EXPECT_NEAR(engineSmoke->parameters.baseColor.r, c.grey, 1e-5f) << c.health;
        EXPECT_EQ(engineSmoke->parameters.baseColor.a, 1.0f);
        // 0.15 above and 0.35 ahead of the drawn body's centre.
        expectVec3(engineSmoke->parameters.emitterPosition, {1.0f, 2.025f, 2.65f}, "engine smoke emitter");
    }

    // A healthy engine stops smoking but keeps its last emitter settings.
    update(glm::quat(1, 0, 0, 0), 81.0f);
    EXPECT_EQ(engineSmoke->spawnRate, 0.0f);
    EXPECT_NEAR(engineSmoke->configuredSpawnRate, 30000000.0f, 30.0f);
}

} // namespace
