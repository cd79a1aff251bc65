// The debug and follow cameras and the projection they share.

#include "DebugCamera.h"
#include "FollowCamera.h"
#include "Projection.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

constexpr float cDegree = 0.017453292f;

void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
}

glm::mat4 projection()
{
    return appCreatePerspectiveProjectionMatrix(90.0f * cDegree, 1.0f, 0.1f, 100.0f);
}

} // namespace

TEST(Projection, MapsViewSpaceToVulkanClipSpace)
{
    const glm::mat4 p = projection();
    const float q = 100.0f / 99.9f;
    // By rows: (a/aspect, 0, 0, 0), (0, -a, 0, 0), (0, 0, -q, -near q), (0, 0, -1, 0) with a = 1.
    glm::mat4 expected(0.0f);
    expected[0][0] = 1.0f;
    expected[1][1] = -1.0f;
    expected[2][2] = -q;
    expected[3][2] = -0.1f * q;
    expected[2][3] = -1.0f;
    expectNear(p, expected);

    const glm::vec4 nearPoint = p * glm::vec4(0.0f, 0.0f, -0.1f, 1.0f);
    const glm::vec4 farPoint = p * glm::vec4(0.0f, 0.0f, -100.0f, 1.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-6f);
    const glm::vec4 up = p * glm::vec4(0.0f, 1.0f, -1.0f, 1.0f);
    EXPECT_NEAR(up.y, -1.0f, 1e-6f); // +Y in view space is the top of the screen: clip y -1
    EXPECT_NEAR(up.w, 1.0f, 1e-6f);

    const glm::mat4 wide = appCreatePerspectiveProjectionMatrix(90.0f * cDegree, 2.0f, 0.1f, 100.0f);
    EXPECT_NEAR(wide[0][0], 0.5f, 1e-6f);
}

TEST(DebugCamera, StartsAtFiveMetresLookingDownMinusZ)
{
    const DebugCamera camera(projection());
    expectNear(camera.getPosition(), glm::vec3(0.0f, 0.0f, 5.0f));
    expectNear(camera.getViewMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -5.0f)));
    expectNear(camera.getProjectionMatrix(), projection());
    expectNear(camera.getViewProjectionMatrix(), projection() * camera.getViewMatrix());
}

TEST(DebugCamera, DraggingTurnsAndClampsThePitch)
{
    DebugCamera camera(projection());
    camera.update(100.0, 0.0, 0.016f, 0.0f, 0.0f, true); // 100 px to the right
    EXPECT_NEAR(camera.getYaw(), 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(camera.getPitch(), 0.0f);
    expectNear(camera.getPosition(), glm::vec3(0.0f, 0.0f, 5.0f)); // no keys: no move while dragging
    expectNear(camera.getViewMatrix(), glm::rotate(glm::mat4(1.0f), 0.1f, glm::vec3(0, 1, 0)) *
                                           glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)));

    camera.update(100.0, 5000.0, 0.016f, 0.0f, 0.0f, true); // far down: stops at 89 degrees
    EXPECT_FLOAT_EQ(camera.getPitch(), 1.55334306f);
    camera.update(100.0, -20000.0, 0.016f, 0.0f, 0.0f, true);
    EXPECT_FLOAT_EQ(camera.getPitch(), -1.55334306f);

    // Without the button the cursor is only remembered: the next drag starts from there.
    camera.update(500.0, -20000.0, 0.016f, 0.0f, 0.0f, false);
    EXPECT_NEAR(camera.getYaw(), 0.1f, 1e-6f);
    camera.update(510.0, -20000.0, 0.016f, 0.0f, 0.0f, true);
    EXPECT_NEAR(camera.getYaw(), 0.11f, 1e-6f);
}

TEST(DebugCamera, FliesAtTenMetresPerSecondAlongItsOwnAxes)
{
    DebugCamera camera(projection());
    camera.update(0.0, 0.0, 0.1f, 1.0f, 1.0f, false); // forward and right together: still 1 m
    expectNear(camera.getPosition(), glm::vec3(0.70710678f, 0.0f, 5.0f - 0.70710678f));

    // Facing +X (yaw 90 degrees), forward flies +X; the turn of the same frame applies only afterwards.
    DebugCamera turned(projection());
    turned.setYaw(glm::half_pi<float>());
    turned.updateView();
    turned.update(-1570.796, 0.0, 0.1f, 1.0f, 0.0f, true);
    expectNear(turned.getPosition(), glm::vec3(1.0f, 0.0f, 5.0f), 1e-4f);
    EXPECT_NEAR(turned.getYaw(), 0.0f, 1e-4f);
}

TEST(DebugCamera, ViewProjectionChangesOnlyWithUpdateView)
{
    DebugCamera camera(projection());
    const glm::mat4 before = camera.getViewProjectionMatrix();
    camera.setYaw(0.5f);
    camera.setPitch(0.2f);
    expectNear(camera.getViewProjectionMatrix(), before);
    camera.updateView();
    expectNear(camera.getViewProjectionMatrix(),
               projection() * glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(1, 0, 0)) *
                   glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)) *
                   glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)));
}

TEST(FollowCamera, LooksAtTheTargetFromItsOffset)
{
    FollowCamera camera(glm::vec3(0.0f, 10.0f, 4.0f), projection());
    camera.update(glm::vec3(1.5f, 2.0f, -3.0f));
    expectNear(camera.getPosition(), glm::vec3(1.5f, 12.0f, 1.0f));

    const glm::vec4 centre = camera.getViewProjectionMatrix() * glm::vec4(1.5f, 2.0f, -3.0f, 1.0f);
    EXPECT_NEAR(centre.x / centre.w, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y / centre.w, 0.0f, 1e-6f);
    const glm::vec4 inView = camera.getViewMatrix() * glm::vec4(1.5f, 2.0f, -3.0f, 1.0f);
    EXPECT_NEAR(inView.z, -glm::length(glm::vec3(0.0f, 10.0f, 4.0f)), 1e-5f); // straight ahead

    // The car's nose (-Z) is up on the screen: a point ahead of the target has a smaller clip y.
    const glm::vec4 ahead = camera.getViewProjectionMatrix() * glm::vec4(1.5f, 2.0f, -4.0f, 1.0f);
    EXPECT_LT(ahead.y / ahead.w, 0.0f);

    // The view-projection follows every update.
    camera.update(glm::vec3(0.0f));
    expectNear(camera.getViewProjectionMatrix(), camera.getProjectionMatrix() * camera.getViewMatrix());
    expectNear(camera.getPosition(), glm::vec3(0.0f, 10.0f, 4.0f));
}
