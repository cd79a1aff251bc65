#include "Car.h"

#include "SceneObject.h"
#include "Vulkan/Particles.h"

#include <algorithm>

namespace {

// The drawn body sits this far below the physics body's centre.
constexpr glm::vec3 kBodyDrawOffset{0.0f, 0.125f, 0.0f};
// Where the engine smokes, in the body frame: above the drawn centre, towards the nose.
constexpr glm::vec3 kEngineSmokeOffset{0.0f, 0.15f, -0.35f};
// Health at and below which the engine smokes.
constexpr float kSmokingHealth = 80.0f;

glm::quat rotationAbout(float angle, glm::vec3 axis)
{
    return glm::angleAxis(angle, axis);
}

} // namespace

Car::Car(SceneObject& body, SceneObject& frontLeft, SceneObject& rearLeft, SceneObject& frontRight, SceneObject& rearRight,
         glm::vec3 wheelOffset, std::vector<ParticleSystem>& wheelSmoke, ParticleSystem& engineSmoke)
    : body(&body), wheels{&frontLeft, &frontRight, &rearLeft, &rearRight}, wheelSmoke(&wheelSmoke),
      engineSmoke(&engineSmoke), wheelOffset(wheelOffset)
{
}

glm::vec3 Car::getWheelOffset(WHEEL_POSITION wheel) const
{
    switch (wheel) {
    case FRONT_LEFT: return {-wheelOffset.x, wheelOffset.y, -wheelOffset.z};
    case FRONT_RIGHT: return {wheelOffset.x, wheelOffset.y, -wheelOffset.z};
    case REAR_LEFT: return {-wheelOffset.x, wheelOffset.y, wheelOffset.z};
    case REAR_RIGHT: return wheelOffset;
    }
    return glm::vec3(0.0f);
}

void Car::updateState(glm::vec3 position, glm::quat rotation, float steerFrontLeft, float steerFrontRight,
                      float* wheelAngles, bool* wheelSlipping, float health)
{
    body->set_position(position - kBodyDrawOffset);
    body->set_rotation(rotation);
    const glm::vec3 bodyPosition = body->position;
    const glm::quat bodyRotation = body->rotation;

    // set_position drops the rotation, so each wheel is placed first and turned afterwards.
    for (int w = 0; w < kWheelCount; ++w) {
        SceneObject& wheel = *wheels[w];
        wheel.set_position(bodyPosition + bodyRotation * getWheelOffset(static_cast<WHEEL_POSITION>(w)));
        (*wheelSmoke)[w].parameters.emitterPosition = wheel.position;
        wheel.set_rotation(bodyRotation * rotationAbout(-wheelAngles[w], {1.0f, 0.0f, 0.0f}));
    }

    // Steering turns the front wheels about the world's vertical, after the body's rotation.
    const float steer[2] = {steerFrontLeft, steerFrontRight};
    for (int w = 0; w < 2; ++w) { // FRONT_LEFT, FRONT_RIGHT
        wheels[w]->set_rotation(rotationAbout(steer[w], {0.0f, 1.0f, 0.0f}) * wheels[w]->rotation);
    }

    for (int w = 0; w < kWheelCount; ++w) {
        ParticleSystem& smoke = (*wheelSmoke)[w];
        smoke.spawnRate = wheelSlipping[w] ? smoke.configuredSpawnRate : 0.0f;
    }

    if (health <= kSmokingHealth) {
        // The rate grows as health falls: 37.5 per second at 80, 60 at 50, a dense plume near 0.
        const float m = std::max(health, 0.0001f);
        const float rate = 1000.0f * (1.0f / (m / 3.0f));
        const float grey = (health / 100.0f + 0.2f) * 0.8f;
        engineSmoke->parameters.emitterPosition = bodyPosition + bodyRotation * kEngineSmokeOffset;
        engineSmoke->configureBaseColor(glm::vec4(grey, grey, grey, 1.0f));
        engineSmoke->spawnRate = rate;
        engineSmoke->configuredSpawnRate = rate;
    } else {
        engineSmoke->spawnRate = 0.0f;
    }
}
