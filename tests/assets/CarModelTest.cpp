// The car's physics box and wheel size are read from the first corner of every triangle only;
// they must still match the visible model, and the wheels must sit in the body's arches.

#include "LoadedModel.h"

#include <gtest/gtest.h>

namespace {

// Where the scene mounts the wheels relative to the drawn body (right rear; the others mirror it).
constexpr glm::vec3 kWheelOffset{0.2f, -0.12f, 0.39f};

void expectBoundsAgree(const char* name, const LoadedModel& model)
{
    glm::vec3 simpleMin, simpleMax, min, max;
    everyThirdBounds(model, simpleMin, simpleMax);
    fullBounds(model, min, max);
    const glm::vec3 extent = max - min;
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(simpleMin[axis], min[axis], 0.02f * extent[axis]) << name << " axis " << axis;
        EXPECT_NEAR(simpleMax[axis], max[axis], 0.02f * extent[axis]) << name << " axis " << axis;
    }
}

TEST(CarModel, PhysicsBoxMatchesTheVisibleBody)
{
    const LoadedModel body = loadGeneratedModel("mustang").value();
    expectBoundsAgree("mustang", body);
    glm::vec3 min, max;
    everyThirdBounds(body, min, max);
    const glm::vec3 size = max - min;
    EXPECT_NEAR(size.x, 0.5f, 0.05f);  // width
    EXPECT_NEAR(size.z, 1.0f, 0.1f);   // length
    EXPECT_GT(size.y, 0.2f);
    EXPECT_LT(size.y, 0.4f);
    EXPECT_NEAR(min.x + max.x, 0.0f, 1e-3f);
    EXPECT_NEAR(min.z + max.z, 0.0f, 1e-3f);
    // The nose points to -Z: the headlights are at the front.
    float headlightZ = 0.0f;
    for (size_t t = 0; t < body.triangleMaterial.size(); ++t) {
        if (body.triangleMaterial[t] == "headlight") {
            headlightZ = body.positions[body.indices[t * 3]].z;
        }
    }
    EXPECT_LT(headlightZ, -0.4f);
}

TEST(CarModel, WheelsAreCentredOnTheirAxleAndFitTheArches)
{
    const LoadedModel body = loadGeneratedModel("mustang").value();
    glm::vec3 bodyMin, bodyMax;
    fullBounds(body, bodyMin, bodyMax);
    for (const char* name : {"left_wheel", "right_wheel"}) {
        const LoadedModel wheel = loadGeneratedModel(name).value();
        expectBoundsAgree(name, wheel);
        glm::vec3 min, max;
        everyThirdBounds(wheel, min, max);
        const float radius = (max.z - min.z) * 0.5f; // how the physics reads it
        EXPECT_NEAR(radius, 0.1f, 0.01f) << name;
        EXPECT_NEAR(max.y - min.y, max.z - min.z, 1e-3f) << name << " is not round about X";
        EXPECT_LT(max.x - min.x, radius) << name << " axle is not along X";
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(min[axis] + max[axis], 0.0f, 1e-3f) << name << " is not centred on its origin";
        }
        // Mounted at the offset, the tyre stays inside the body's width and reaches below its sill.
        EXPECT_LE(kWheelOffset.x + max.x, bodyMax.x + 1e-3f) << name;
        EXPECT_LT(kWheelOffset.y - radius, bodyMin.y) << name;
        // The rim side looks outwards: away from the car on the left wheel's -X side and vice versa.
        float rimX = 0.0f;
        for (size_t t = 0; t < wheel.triangleMaterial.size(); ++t) {
            if (wheel.triangleMaterial[t] == "hub") {
                rimX = wheel.positions[wheel.indices[t * 3]].x;
            }
        }
        EXPECT_EQ(rimX < 0.0f, std::string(name) == "left_wheel") << name;
    }
    // The tyres clear the wheel arches: a ray from the wheel centre straight up leaves the tyre and
    // meets the body's arch above the tyre's top.
    for (float z : {-kWheelOffset.z, kWheelOffset.z}) {
        const std::optional<RayHit> arch = castRay(body, {kWheelOffset.x - 0.02f, kWheelOffset.y, z}, {0, 1, 0});
        ASSERT_TRUE(arch);
        EXPECT_GT(arch->distance, 0.1f) << "the body cuts into the tyre at z = " << z;
    }
}

} // namespace
