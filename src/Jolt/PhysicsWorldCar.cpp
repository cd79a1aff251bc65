// The car as a physical object: its box body and wheeled vehicle, and the per-frame driving update.
#include "Jolt/PhysicsWorld.h"

#include "Vulkan/Diagnostics.h"

#include <Jolt/Physics/Body/BodyLock.h>
#include <Jolt/Physics/Vehicle/VehicleCollisionTester.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

JPH::Vec3 toJolt(glm::vec3 v) { return JPH::Vec3(v.x, v.y, v.z); }
glm::vec3 toGlm(JPH::Vec3 v) { return {v.GetX(), v.GetY(), v.GetZ()}; }
glm::quat toGlm(JPH::Quat q) { return glm::quat(q.GetW(), q.GetX(), q.GetY(), q.GetZ()); }

// Driving feel: how fast the throttle builds up and the steering turns, per second.
constexpr float cThrottleRate = 3.0f;
constexpr float cSteerReturnRate = 4.0f;   // back to centre, and when reversing the steer direction
constexpr float cSteerRate = 1.2f;         // further into a turn
// Health lost per m/s of speed lost in a collision.
constexpr float cDamagePerSpeedLost = 5.0f;
constexpr float cFullHealth = 100.0f;
// Slip above which a wheel smokes, and the speed below which nothing smokes.
constexpr float cSlipThreshold = 0.5f;
constexpr float cSlipMinSpeed = 0.2f;

JPH::WheelWV& wheelOf(JPH::VehicleConstraint& constraint, WHEEL_POSITION wheel)
{
    return *static_cast<JPH::WheelWV*>(constraint.GetWheel(static_cast<JPH::uint>(wheel)));
}

} // namespace

void PhysicsWorld::getSimpleBounds(GeometryData& mesh, glm::vec3& min, glm::vec3& max)
{
    // Every third position is enough for a bounding box of the car's dense models.
    for (size_t i = 0; i < mesh.positions.size(); i += 3) {
        min = glm::min(min, mesh.positions[i]);
        max = glm::max(max, mesh.positions[i]);
    }
}

void PhysicsWorld::addCar(Car car, GeometryData& carMesh, GeometryData& wheelMesh, glm::vec3 start)
{
    const glm::vec3 lowest(std::numeric_limits<float>::lowest());
    const glm::vec3 largest(std::numeric_limits<float>::max());
    glm::vec3 carMin = largest, carMax = lowest;
    getSimpleBounds(carMesh, carMin, carMax);
    glm::vec3 wheelMin = largest, wheelMax = lowest;
    getSimpleBounds(wheelMesh, wheelMin, wheelMax);

    carBodyId = addBoxCollider(carMin, carMax, start, JPH::EMotionType::Dynamic);
    // The wheel's axle runs along X: half its z extent is the radius, its x extent the width.
    const float wheelRadius = (wheelMax.z - wheelMin.z) * 0.5f;
    const float wheelWidth = wheelMax.x - wheelMin.x;

    JPH::VehicleConstraintSettings settings;
    settings.mMaxPitchRollAngle = JPH::DegreesToRadians(30.0f);
    for (uint32_t w = 0; w < kWheelCount; ++w) {
        auto* wheel = new JPH::WheelSettingsWV();
        wheel->mPosition = toJolt(car.getWheelOffset(static_cast<WHEEL_POSITION>(w)));
        wheel->mSteeringAxis = JPH::Vec3(0, 1, 0);
        wheel->mWheelUp = JPH::Vec3(0, 1, 0);
        wheel->mWheelForward = JPH::Vec3(0, 0, -1);
        wheel->mSuspensionMinLength = wheelRadius;
        wheel->mSuspensionMaxLength = wheelRadius + 0.05f;
        wheel->mSuspensionSpring.mMode = JPH::ESpringMode::FrequencyAndDamping;
        wheel->mSuspensionSpring.mFrequency = 4.0f;
        wheel->mSuspensionSpring.mDamping = 0.5f;
        wheel->mRadius = wheelRadius;
        wheel->mWidth = wheelWidth;
        wheel->mMaxSteerAngle = w == FRONT_LEFT || w == FRONT_RIGHT ? JPH::DegreesToRadians(45.0f) : 0.0f;
        // Grip over slip ratio, and over slip angle in degrees, replacing the library's curves.
        wheel->mLongitudinalFriction.Clear();
        wheel->mLongitudinalFriction.AddPoint(0.0f, 2.0f);
        wheel->mLongitudinalFriction.AddPoint(0.3f, 1.8f);
        wheel->mLongitudinalFriction.AddPoint(0.6f, 1.5f);
        wheel->mLongitudinalFriction.AddPoint(1.0f, 1.2f);
        wheel->mLateralFriction.Clear();
        wheel->mLateralFriction.AddPoint(0.0f, 2.0f);
        wheel->mLateralFriction.AddPoint(30.0f, 1.8f);
        wheel->mLateralFriction.AddPoint(60.0f, 1.5f);
        wheel->mLateralFriction.AddPoint(90.0f, 1.2f);
        settings.mWheels.push_back(wheel);
    }

    auto* controller = new JPH::WheeledVehicleControllerSettings();
    controller->mEngine.mMaxTorque = 150.0f;
    controller->mEngine.mMinRPM = 800.0f;
    controller->mEngine.mMaxRPM = 5000.0f;
    controller->mEngine.mInertia = 0.5f;
    controller->mTransmission.mMode = JPH::ETransmissionMode::Auto;
    controller->mTransmission.mGearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
    controller->mTransmission.mReverseGearRatios = {-2.9f};
    controller->mTransmission.mSwitchTime = 0.3f;
    controller->mTransmission.mClutchReleaseTime = 0.3f;
    controller->mTransmission.mSwitchLatency = 0.5f;
    controller->mTransmission.mShiftUpRPM = 4500.0f;
    controller->mTransmission.mShiftDownRPM = 1500.0f;
    controller->mTransmission.mClutchStrength = 10.0f;
    // Rear-wheel drive through one limited-slip differential.
    JPH::VehicleDifferentialSettings rear;
    rear.mLeftWheel = REAR_LEFT;
    rear.mRightWheel = REAR_RIGHT;
    rear.mDifferentialRatio = 3.42f;
    rear.mLeftRightSplit = 0.5f;
    rear.mLimitedSlipRatio = 1.4f;
    rear.mEngineTorqueRatio = 1.0f;
    controller->mDifferentials.push_back(rear);
    controller->mDifferentialLimitedSlipRatio = 1.4f;
    settings.mController = controller;

    settings.mAntiRollBars.push_back({FRONT_LEFT, FRONT_RIGHT, 2000.0f});
    settings.mAntiRollBars.push_back({REAR_LEFT, REAR_RIGHT, 1500.0f});

    JPH::BodyLockWrite lock(physicsSystem.GetBodyLockInterface(), carBodyId);
    if (!lock.Succeeded()) {
        FATAL_ERROR("Failed to get physics body!");
    }
    vehicleConstraint = new JPH::VehicleConstraint(lock.GetBody(), settings);
    physicsSystem.AddConstraint(vehicleConstraint);
    physicsSystem.AddStepListener(vehicleConstraint);
    vehicleConstraint->SetVehicleCollisionTester(
        new JPH::VehicleCollisionTesterRay(Layers::MOVING, JPH::Vec3(0, 1, 0), JPH::DegreesToRadians(80.0f)));
}

void PhysicsWorld::update(float forward, float right, float dt, Car& car)
{
    const JPH::Vec3 velocity = bodyInterface->GetLinearVelocity(carBodyId);
    const float speed = velocity.Length();

    // Damage: only a newly added contact of the car counts, by the speed it cost since last frame.
    float damage = 0.0f;
    {
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        if (g_contact_info.valid) {
            const bool involvesCar = (g_contact_info.body1 && g_contact_info.body1->GetID() == carBodyId) ||
                                     (g_contact_info.body2 && g_contact_info.body2->GetID() == carBodyId);
            if (involvesCar) {
                damage = std::max(0.0f, cDamagePerSpeedLost * (lastSpeed - speed));
            }
            g_contact_info.valid = false;
        }
    }
    lastSpeed = speed;
    carHealth = std::max(0.0f, carHealth - damage);

    // Throttle ramps up; input against the motion brakes until the car stands, then drives that way.
    if (forward == 0.0f) {
        throttle = 0.0f;
        brake = 0.0f;
    } else {
        const JPH::Vec3 nose = (bodyInterface->GetRotation(carBodyId) * JPH::Vec3(0, 0, -1)).Normalized();
        const float forwardSpeed = velocity.Dot(nose);
        if ((forwardSpeed < 0.0f) != (forward < 0.0f) && std::fabs(forwardSpeed) > 0.001f) {
            throttle = 0.0f;
            brake = 1.0f;
        } else {
            throttle += cThrottleRate * forward * dt;
            brake = 0.0f;
        }
    }

    // Steering returns to the centre quickly and turns in more gently; it never overshoots the centre.
    if (right == 0.0f) {
        if (steering > 0.0f) {
            steering = std::max(steering - cSteerReturnRate * dt, 0.0f);
        } else if (steering < 0.0f) {
            steering = std::min(steering + cSteerReturnRate * dt, 0.0f);
        }
    } else {
        const float rate = (steering < 0.0f) != (right < 0.0f) ? cSteerReturnRate : cSteerRate;
        steering += rate * right * dt;
    }
    steering = std::clamp(steering, -1.0f, 1.0f);

    // A wrecked car gets no drive, but still steers and brakes.
    throttle = carHealth > 0.0f ? std::clamp(throttle, -1.0f, 1.0f) : 0.0f;

    auto* controller = static_cast<JPH::WheeledVehicleController*>(vehicleConstraint->GetController());
    controller->SetDriverInput(throttle, steering, brake, 0.0f);

    float wheelAngles[kWheelCount];
    bool wheelSlipping[kWheelCount];
    for (uint32_t w = 0; w < kWheelCount; ++w) {
        wheelAngles[w] = wheelOf(*vehicleConstraint, static_cast<WHEEL_POSITION>(w)).GetRotationAngle();
        wheelSlipping[w] = slipping(static_cast<WHEEL_POSITION>(w));
    }
    car.updateState(getCarPosition(), getCarRotation(), getCarSteeringAngle(FRONT_LEFT), getCarSteeringAngle(FRONT_RIGHT),
                    wheelAngles, wheelSlipping, carHealth);

    physicsSystem.Update(dt, 1, tempAllocator, jobSystem);
}

void PhysicsWorld::setCarPosition(glm::vec3 position)
{
    bodyInterface->SetPositionAndRotation(carBodyId, toJolt(position), JPH::Quat::sIdentity(), JPH::EActivation::Activate);
    bodyInterface->SetLinearAndAngularVelocity(carBodyId, JPH::Vec3::sZero(), JPH::Vec3::sZero());
    bodyInterface->ActivateBody(carBodyId);
}

void PhysicsWorld::resetCarHealth() { carHealth = cFullHealth; }

float PhysicsWorld::getCarHealth() { return carHealth; }

glm::vec3 PhysicsWorld::getCarPosition() { return toGlm(bodyInterface->GetPosition(carBodyId)); }

glm::quat PhysicsWorld::getCarRotation() { return toGlm(bodyInterface->GetRotation(carBodyId)); }

float PhysicsWorld::getCarSteeringAngle(WHEEL_POSITION wheel)
{
    return wheelOf(*vehicleConstraint, wheel).GetSteerAngle();
}

float PhysicsWorld::getCarRotationAngle(WHEEL_POSITION wheel)
{
    return wheelOf(*vehicleConstraint, wheel).GetRotationAngle();
}

bool PhysicsWorld::slipping(WHEEL_POSITION wheel)
{
    const JPH::WheelWV& w = wheelOf(*vehicleConstraint, wheel);
    const float slip = std::max(std::fabs(w.mLongitudinalSlip), std::fabs(w.mLateralSlip));
    const float speed = bodyInterface->GetLinearVelocity(carBodyId).Length();
    return slip > cSlipThreshold && w.HasContact() && speed > cSlipMinSpeed;
}
