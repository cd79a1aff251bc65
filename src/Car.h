#pragma once
// The car's drawable side: the body and four wheel scene objects, the wheel-smoke and engine-smoke
// emitters, and the wheel offset. Once per frame the physics hands it the body's pose, the steer and
// roll angles, the skid flags and the health; updateState places everything from them. A Car owns
// nothing: the objects and emitters belong to main and live for the whole run.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <vector>

class SceneObject;
class ParticleSystem;

/// Wheel index: also the physics wheel index and the wheel-smoke index.
enum WHEEL_POSITION : uint32_t {
    FRONT_LEFT = 0,
    FRONT_RIGHT = 1,
    REAR_LEFT = 2,
    REAR_RIGHT = 3,
};

inline constexpr int kWheelCount = 4;

class Car {
public:
    /// Note the parameter order (front left, rear left, front right, rear right); the wheels are
    /// stored in WHEEL_POSITION order. `wheelOffset` is the rear-right wheel centre in the body frame.
    Car(SceneObject& body, SceneObject& frontLeft, SceneObject& rearLeft, SceneObject& frontRight, SceneObject& rearRight,
        glm::vec3 wheelOffset, std::vector<ParticleSystem>& wheelSmoke, ParticleSystem& engineSmoke);

    /// The wheel centre in the body frame (the others mirror the rear-right offset); (0, 0, 0) for
    /// an unknown wheel.
    glm::vec3 getWheelOffset(WHEEL_POSITION wheel) const;

    /// Places body and wheels from the physics body's pose (the body drawn 0.125 m lower), rolls and
    /// steers the wheels (radians), turns wheel smoke on for slipping wheels and lets a damaged engine
    /// (health 0..100, smoking at 80 and below) smoke the more the lower its health.
    void updateState(glm::vec3 position, glm::quat rotation, float steerFrontLeft, float steerFrontRight,
                     float* wheelAngles, bool* wheelSlipping, float health);

    SceneObject* body;
    SceneObject* wheels[kWheelCount];
    std::vector<ParticleSystem>* wheelSmoke;
    ParticleSystem* engineSmoke;
    glm::vec3 wheelOffset;
};
