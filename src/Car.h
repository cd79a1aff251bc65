#pragma once
// The car's drawable parts and how the physics state places them: the body and four wheel scene objects, the
// four wheel-smoke emitters and the engine-smoke emitter, and the wheel offset shared with the physics vehicle.

#include "WheelPosition.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <vector>

class SceneObject;
class ParticleSystem;

/// The car's visual state. Owns nothing: the scene objects and particle systems belong to main and must outlive
/// it. The body frame: +Y up, nose towards -Z, left side towards -X.
class Car {
public:
    /// Note the order of the wheels: front left, rear left, front right, rear right; they are stored by
    /// WHEEL_POSITION. `wheelOffset` is the rear-right wheel centre in the body frame; `wheelSmoke` holds at least
    /// four emitters, one per wheel.
    Car(SceneObject& body, SceneObject& frontLeft, SceneObject& rearLeft, SceneObject& frontRight,
        SceneObject& rearRight, glm::vec3 wheelOffset, std::vector<ParticleSystem>& wheelSmoke,
        ParticleSystem& engineSmoke);

    /// Centre of wheel `w` in the body frame (the offset mirrored to its corner); (0, 0, 0) for other values.
    glm::vec3 getWheelOffset(WHEEL_POSITION w) const;

    /// Places body and wheels from the physics body's `position` and `rotation`: the drawn body sits 0.125 m
    /// below, the wheels roll by `wheelAngles` (kWheelCount radians) about the axle and the front ones steer by the two steer
    /// angles (radians) about the world's up; the wheel smoke follows the wheels and blows while `wheelSlipping`
    /// (kWheelCount flags); the engine smokes, thicker and darker, once `health` (0..100) is 80 or less.
    void updateState(glm::vec3 position, glm::quat rotation, float steerFrontLeft, float steerFrontRight,
                     float* wheelAngles, bool* wheelSlipping, float health);

    SceneObject* body;
    /// Indexed by WHEEL_POSITION.
    SceneObject* wheels[kWheelCount];
    std::vector<ParticleSystem>* wheelSmoke;
    ParticleSystem* engineSmoke;
    glm::vec3 wheelOffset;
};
