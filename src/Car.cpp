#include "Car.h"

#include "SceneObject.h"
#include "Vulkan/Particles.h"

#include <algorithm>

namespace {

/// The drawn body sits this far below the physics body's centre, metres.
constexpr float cBodyDrop = 0.125f;
/// Where the engine smokes, in the drawn body's frame: above it, towards the nose.
const glm::vec3 cEngineSmokeOffset(0.0f, 0.15f, -0.35f);
/// Above this health the engine does not smoke.
constexpr float cSmokeFreeHealth = 80.0f;

/// Rotation by `angle` radians about the unit `axis`.
glm::quat rotationAbout(float angle, glm::vec3 axis)
{
    return glm::angleAxis(angle, axis);
}

} // namespace

Car::Car(SceneObject& body, SceneObject& frontLeft, SceneObject& rearLeft, SceneObject& frontRight,
         SceneObject& rearRight, glm::vec3 wheelOffset, std::vector<ParticleSystem>& wheelSmoke,
         ParticleSystem& engineSmoke)
    : body(&body),
      wheels {&frontLeft, &frontRight, &rearLeft, &rearRight},
      wheelSmoke(&wheelSmoke),
      engineSmoke(&engineSmoke),
      wheelOffset(wheelOffset)
{
}

glm::vec3 Car::getWheelOffset(WHEEL_POSITION w) const
{
    const glm::vec3 o = wheelOffset;
    switch (w) {
    case FRONT_LEFT:
        return glm::vec3(-o.x, o.y, -o.z);
    case FRONT_RIGHT:
        return glm::vec3(o.x, o.y, -o.z);
    case REAR_LEFT:
        return glm::vec3(-o.x, o.y, o.z);
    case REAR_RIGHT:
        return o;
    }
    return glm::vec3(0.0f);
}

void Car::updateState(glm::vec3 position, glm::quat rotation, float steerFrontLeft, float steerFrontRight,
                      float* wheelAngles, bool* wheelSlipping, float health)
{
    // The position first: set_position rebuilds the model matrix without the rotation.
    body->set_position(position - glm::vec3(0.0f, cBodyDrop, 0.0f));
    body->set_rotation(rotation);
    const glm::vec3 p = body->position;
    const glm::quat q = body->rotation;

    for (uint32_t w = 0; w < kWheelCount; ++w) {
        wheels[w]->set_position(p + q * getWheelOffset(WHEEL_POSITION(w)));
        (*wheelSmoke)[w].parameters.emitterPosition = wheels[w]->position;
        // The wheels roll about the body's X axis; their models turn the other way round.
        wheels[w]->set_rotation(q * rotationAbout(-wheelAngles[w], glm::vec3(1.0f, 0.0f, 0.0f)));
    }

    // Steering turns about the world's vertical, after the body's rotation.
    const float steer[2] = {steerFrontLeft, steerFrontRight};
    for (uint32_t w = 0; w < 2; ++w)
        wheels[w]->set_rotation(rotationAbout(steer[w], glm::vec3(0.0f, 1.0f, 0.0f)) * wheels[w]->rotation);

    for (uint32_t w = 0; w < kWheelCount; ++w) {
        ParticleSystem& smoke = (*wheelSmoke)[w];
        smoke.spawnRate = wheelSlipping[w] ? smoke.configuredSpawnRate : 0.0f;
    }

    if (health <= cSmokeFreeHealth) {
        // The more damaged, the more and the darker the smoke.
        const float m = std::max(health, 0.0001f);
        const float rate = 1000.0f * (1.0f / (m / 3.0f));
        const float grey = (health / 100.0f + 0.2f) * 0.8f;
        engineSmoke->parameters.emitterPosition = p + q * cEngineSmokeOffset;
        engineSmoke->configureBaseColor(glm::vec4(grey, grey, grey, 1.0f));
        engineSmoke->spawnRate = rate;
        engineSmoke->configuredSpawnRate = rate;
    } else {
        engineSmoke->spawnRate = 0.0f;
    }
}
