#pragma once
// The game car's wheeled vehicle as settings: suspension, tyres, engine, gearbox, the rear
// limited-slip differential and the anti-roll bars. PhysicsWorld::addCar builds the car from them,
// and the physics layer's vehicle tests drive the same car.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>

#include <glm/vec3.hpp>

#include <array>

/// Largest pitch or roll of the car (30 degrees), so it cannot flip over.
inline constexpr float cCarMaxPitchRollAngle = 0.52359879f;

/// The vehicle of the game's car with wheels of `radius` and `width` (metres) mounted at `mounts`
/// (body frame, indexed by WHEEL_POSITION): front-wheel steering, rear-wheel drive, automatic gearbox.
JPH::VehicleConstraintSettings makeCarVehicleSettings(const std::array<glm::vec3, 4>& mounts, float radius,
                                                      float width);
