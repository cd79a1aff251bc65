// The car as a physical object: its box body on the wheeled vehicle, and the per-frame update that turns the
// player's two axes into driver input, takes collision damage and hands the car's state to its visuals.

#include "Jolt/PhysicsWorld.h"

#include "Car.h"
#include "Jolt/CarVehicle.h"
#include "Vulkan/Diagnostics.h"

#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/Body/BodyLockInterface.h>
#include <Jolt/Physics/Vehicle/VehicleCollisionTester.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

/// Wheels drive on ground up to this slope.
constexpr float cMaxGroundSlopeDegrees = 80.0f;

/// Damage per m/s of speed lost in a collision.
constexpr float cDamagePerSpeedLost = 5.0f;
/// Throttle build-up per second of held input.
constexpr float cThrottleRate = 3.0f;
/// Steering speeds per second: building up, and turning back (towards or through the centre).
constexpr float cSteerRate = 1.2f;
constexpr float cSteerReturnRate = 4.0f;
/// A forward speed within this of 0 counts as standing still for the brake-or-reverse rule, m/s.
constexpr float cStandstillSpeed = 0.001f;
/// A wheel skids (and smokes) above this slip, on the ground, with the car faster than cSkidMinSpeed.
constexpr float cSkidSlip = 0.5f;
constexpr float cSkidMinSpeed = 0.2f;

JPH::Vec3 toJolt(glm::vec3 v) { return JPH::Vec3(v.x, v.y, v.z); }

} // namespace

void PhysicsWorld::getSimpleBounds(GeometryData& mesh, glm::vec3& min, glm::vec3& max)
{
    // Every third position only: for the game's models that is enough to size the collision box.
    for (size_t i = 0; i < mesh.positions.size(); i += 3) {
        min = glm::min(min, mesh.positions[i]);
        max = glm::max(max, mesh.positions[i]);
    }
}

void PhysicsWorld::addCar(Car car, GeometryData& carMesh, GeometryData& wheelMesh, glm::vec3 start,
                          const std::string& carModelFile)
{
    const glm::vec3 lowest(std::numeric_limits<float>::lowest());
    const glm::vec3 largest(std::numeric_limits<float>::max());
    glm::vec3 carMin = largest;
    glm::vec3 carMax = lowest;
    getSimpleBounds(carMesh, carMin, carMax);
    glm::vec3 wheelMin = largest;
    glm::vec3 wheelMax = lowest;
    getSimpleBounds(wheelMesh, wheelMin, wheelMax);

    carBodyId = addBoxCollider(carMin, carMax, start, JPH::EMotionType::Dynamic, carModelFile);

    // The wheel model lies along z: half its z extent is the radius, its x extent the width.
    const float radius = (wheelMax.z - wheelMin.z) * 0.5f;
    const float width = wheelMax.x - wheelMin.x;

    std::array<glm::vec3, kWheelCount> mounts;
    for (uint32_t w = 0; w < kWheelCount; ++w)
        mounts[w] = car.getWheelOffset(WHEEL_POSITION(w));
    const JPH::VehicleConstraintSettings settings = makeCarVehicleSettings(mounts, radius, width);

    JPH::Body* body = physicsSystem.GetBodyLockInterface().TryGetBody(carBodyId);
    if (body == nullptr)
        FATAL_ERROR("Failed to get physics body!");

    // The physics system keeps the constraint alive; it steps the wheels as a step listener.
    vehicleConstraint = new JPH::VehicleConstraint(*body, settings);
    physicsSystem.AddConstraint(vehicleConstraint);
    physicsSystem.AddStepListener(vehicleConstraint);
    vehicleConstraint->SetVehicleCollisionTester(new JPH::VehicleCollisionTesterRay(
        Layers::MOVING, JPH::Vec3(0, 1, 0), JPH::DegreesToRadians(cMaxGroundSlopeDegrees)));
}

void PhysicsWorld::update(float forward, float right, float dt, Car& car)
{
    const JPH::Vec3 velocity = bodyInterface->GetLinearVelocity(carBodyId);
    const float speed = velocity.Length();

    // Damage: only the speed lost since the last frame counts, and only when the step added a contact.
    float damage = 0.0f;
    {
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        if (g_contact_info.valid) {
            if (g_contact_info.body1->GetID() == carBodyId || g_contact_info.body2->GetID() == carBodyId)
                damage = std::max(0.0f, cDamagePerSpeedLost * (lastSpeed - speed));
            g_contact_info.valid = false;
        }
    }
    lastSpeed = speed;
    carHealth = std::max(0.0f, carHealth - damage);

    // Throttle and brake: input against the motion brakes; once stopped it drives the other way.
    if (forward == 0.0f) {
        throttle = 0.0f;
        brake = 0.0f;
    } else {
        const JPH::Vec3 nose = (bodyInterface->GetRotation(carBodyId) * JPH::Vec3(0, 0, -1)).Normalized();
        const float forwardSpeed = velocity.Dot(nose);
        if ((forwardSpeed < 0.0f) != (forward < 0.0f) && std::abs(forwardSpeed) > cStandstillSpeed) {
            throttle = 0.0f;
            brake = 1.0f;
        } else {
            throttle += cThrottleRate * forward * dt;
            brake = 0.0f;
        }
    }

    // Steering: builds up slowly, turns back quickly, and stops at the centre when let go.
    if (right == 0.0f) {
        if (steering > 0.0f) {
            steering = std::max(steering - cSteerReturnRate * dt, 0.0f);
        } else if (steering < 0.0f) {
            steering += cSteerReturnRate * dt;
            if (steering >= 0.0f)
                steering = 0.0f;
        }
    } else {
        const float rate = (steering < 0.0f) != (right < 0.0f) ? cSteerReturnRate : cSteerRate;
        steering += rate * right * dt;
    }
    steering = std::clamp(steering, -1.0f, 1.0f);

    // A wrecked car gets no drive; it still steers and brakes.
    throttle = carHealth > 0.0f ? std::clamp(throttle, -1.0f, 1.0f) : 0.0f;

    auto* controller = static_cast<JPH::WheeledVehicleController*>(vehicleConstraint->GetController());
    controller->SetDriverInput(throttle, steering, brake, 0.0f);

    float wheelAngles[kWheelCount];
    bool wheelSlipping[kWheelCount];
    for (uint32_t w = 0; w < kWheelCount; ++w) {
        wheelAngles[w] = vehicleConstraint->GetWheel(w)->GetRotationAngle();
        wheelSlipping[w] = slipping(WHEEL_POSITION(w));
    }
    const float steerFrontLeft = vehicleConstraint->GetWheel(FRONT_LEFT)->GetSteerAngle();
    const float steerFrontRight = vehicleConstraint->GetWheel(FRONT_RIGHT)->GetSteerAngle();

    // The visuals show the state before this frame's step.
    car.updateState(getCarPosition(), getCarRotation(), steerFrontLeft, steerFrontRight, wheelAngles, wheelSlipping,
                    carHealth);

    physicsSystem.Update(dt, 1, tempAllocator, jobSystem);
}

void PhysicsWorld::setCarPosition(glm::vec3 position)
{
    bodyInterface->SetPositionAndRotation(carBodyId, toJolt(position), JPH::Quat::sIdentity(),
                                          JPH::EActivation::Activate);
    bodyInterface->SetLinearAndAngularVelocity(carBodyId, JPH::Vec3::sZero(), JPH::Vec3::sZero());
    // The drivetrain comes to rest with the body, as at the first start: wheels that kept their spin,
    // or an engine still at speed in gear with the clutch closed, would drive the car off on its own.
    // The wheels keep their angles (nothing moves when they stop turning).
    if (vehicleConstraint != nullptr) { // before addCar there is no vehicle, and no body to move either
        for (JPH::Wheel* wheel : vehicleConstraint->GetWheels())
            wheel->SetAngularVelocity(0.0f);
        auto* controller = static_cast<JPH::WheeledVehicleController*>(vehicleConstraint->GetController());
        JPH::VehicleEngine& engine = controller->GetEngine();
        engine.SetCurrentRPM(engine.mMinRPM);
        // A new gearbox with the same settings: neutral, clutch closed, no gear change under way.
        JPH::VehicleTransmission& gearbox = controller->GetTransmission();
        const JPH::VehicleTransmissionSettings gearboxSettings = gearbox;
        gearbox = JPH::VehicleTransmission();
        static_cast<JPH::VehicleTransmissionSettings&>(gearbox) = gearboxSettings;
    }
    // The car now stands still somewhere else: neither the speed it had nor a contact of the step
    // before the jump may count as a crash in the next update.
    lastSpeed = 0.0f;
    std::lock_guard<std::mutex> lock(g_contact_info_mutex);
    g_contact_info.valid = false;
}

void PhysicsWorld::resetCarHealth()
{
    carHealth = 100.0f;
}

float PhysicsWorld::getCarHealth()
{
    return carHealth;
}

float PhysicsWorld::getCarSpeed() const
{
    return lastSpeed;
}

glm::vec3 PhysicsWorld::getCarPosition()
{
    return getPosition(carBodyId);
}

glm::quat PhysicsWorld::getCarRotation()
{
    return getRotation(carBodyId);
}

float PhysicsWorld::getCarSteeringAngle(WHEEL_POSITION w)
{
    return vehicleConstraint->GetWheel(w)->GetSteerAngle();
}

float PhysicsWorld::getCarRotationAngle(WHEEL_POSITION w)
{
    return vehicleConstraint->GetWheel(w)->GetRotationAngle();
}

bool PhysicsWorld::slipping(WHEEL_POSITION w)
{
    const auto* wheel = static_cast<const JPH::WheelWV*>(vehicleConstraint->GetWheel(w));
    const float slip = std::max(std::abs(wheel->mLongitudinalSlip), std::abs(wheel->mLateralSlip));
    return slip > cSkidSlip && wheel->HasContact() &&
           bodyInterface->GetLinearVelocity(carBodyId).Length() > cSkidMinSpeed;
}
