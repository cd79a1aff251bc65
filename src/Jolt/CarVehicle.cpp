#include "Jolt/CarVehicle.h"

#include "Car.h"

#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include <initializer_list>
#include <utility>

namespace {

/// Spring travel beyond the wheel radius, metres.
constexpr float cSuspensionTravel = 0.05f;
/// Suspension spring: 4 Hz at half critical damping.
constexpr float cSuspensionFrequency = 4.0f;
constexpr float cSuspensionDamping = 0.5f;
/// Steer angle of the front wheels at full lock (45 degrees); the rear wheels do not steer.
constexpr float cFrontMaxSteerAngle = 0.785398185f;

/// A tyre friction curve from (x, y) points, replacing whatever the settings held.
void setCurve(JPH::LinearCurve& curve, std::initializer_list<std::pair<float, float>> points)
{
    curve.Clear();
    curve.Reserve(JPH::uint(points.size()));
    for (auto [x, y] : points)
        curve.AddPoint(x, y);
}

} // namespace

JPH::VehicleConstraintSettings makeCarVehicleSettings(const std::array<glm::vec3, 4>& mounts, float radius, float width)
{
    JPH::VehicleConstraintSettings settings; // up (0, 1, 0) and forward (0, 0, 1) stay at the defaults
    settings.mMaxPitchRollAngle = cCarMaxPitchRollAngle;
    for (uint32_t w = 0; w < 4; ++w) {
        auto* wheel = new JPH::WheelSettingsWV();
        wheel->mPosition = JPH::Vec3(mounts[w].x, mounts[w].y, mounts[w].z);
        wheel->mSteeringAxis = JPH::Vec3(0, 1, 0);
        wheel->mWheelUp = JPH::Vec3(0, 1, 0);
        wheel->mWheelForward = JPH::Vec3(0, 0, -1); // the nose points to -Z
        wheel->mSuspensionMinLength = radius;
        wheel->mSuspensionMaxLength = radius + cSuspensionTravel;
        wheel->mSuspensionSpring.mMode = JPH::ESpringMode::FrequencyAndDamping;
        wheel->mSuspensionSpring.mFrequency = cSuspensionFrequency;
        wheel->mSuspensionSpring.mDamping = cSuspensionDamping;
        wheel->mRadius = radius;
        wheel->mWidth = width;
        wheel->mMaxSteerAngle = w == FRONT_LEFT || w == FRONT_RIGHT ? cFrontMaxSteerAngle : 0.0f;
        setCurve(wheel->mLongitudinalFriction, {{0.0f, 2.0f}, {0.3f, 1.8f}, {0.6f, 1.5f}, {1.0f, 1.2f}});
        setCurve(wheel->mLateralFriction, {{0.0f, 2.0f}, {30.0f, 1.8f}, {60.0f, 1.5f}, {90.0f, 1.2f}});
        settings.mWheels.push_back(wheel);
    }

    auto* controller = new JPH::WheeledVehicleControllerSettings();
    controller->mEngine.mMaxTorque = 150.0f;
    controller->mEngine.mMinRPM = 800.0f;
    controller->mEngine.mMaxRPM = 5000.0f;
    controller->mEngine.mInertia = 0.5f;
    JPH::VehicleTransmissionSettings& gearbox = controller->mTransmission;
    gearbox.mMode = JPH::ETransmissionMode::Auto;
    gearbox.mGearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
    gearbox.mReverseGearRatios = {-2.9f};
    gearbox.mSwitchTime = 0.3f;
    gearbox.mClutchReleaseTime = 0.3f;
    gearbox.mSwitchLatency = 0.5f;
    gearbox.mShiftUpRPM = 4500.0f;
    gearbox.mShiftDownRPM = 1500.0f;
    gearbox.mClutchStrength = 10.0f;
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

    JPH::VehicleAntiRollBar front;
    front.mLeftWheel = FRONT_LEFT;
    front.mRightWheel = FRONT_RIGHT;
    front.mStiffness = 2000.0f;
    JPH::VehicleAntiRollBar back;
    back.mLeftWheel = REAR_LEFT;
    back.mRightWheel = REAR_RIGHT;
    back.mStiffness = 1500.0f;
    settings.mAntiRollBars = {front, back};
    return settings;
}
