#pragma once
// The game car's wheeled vehicle as settings: suspension, tyres, engine, gearbox, the rear
// limited-slip differential and the anti-roll bars, built from the car's tuning record. PhysicsWorld::addCar
// builds the car from them, and the physics layer's vehicle tests drive the same car.

#include "Jolt/CarTuning.h"

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>

#include <glm/vec3.hpp>

#include <array>

/// The vehicle of the game's car with wheels of `radius` and `width` (metres) mounted at `mounts`
/// (body frame, indexed by WHEEL_POSITION), tuned by `tuning`: front-wheel steering, rear-wheel drive,
/// automatic gearbox.
JPH::VehicleConstraintSettings makeCarVehicleSettings(const std::array<glm::vec3, kWheelCount>& mounts, float radius,
                                                      float width, const CarTuning& tuning = {});
