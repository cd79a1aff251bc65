/*
 * Builds the physics library's vehicle settings for the game car from a CarTuning record, the four
 * wheel mounts and one wheel radius and width. Each wheel index w gets its own wheel settings
 * filled from tuning.wheels[w], including both tyre friction curves. A wheeled controller then
 * takes the engine, an automatic gearbox and a single rear differential. Two anti-roll bars tie
 * the left and right wheels of each axle. The differential and the bars name wheels by
 * WHEEL_POSITION, so they depend on the wheels being pushed in index order.
 */
#include "Jolt/CarVehicle.h"

#include "WheelPosition.h"

#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

namespace {

/// A tyre friction curve from the tuning's points, replacing whatever the settings held.
void setCurve(JPH::LinearCurve& curve, const std::vector<FrictionPoint>& points)
{
    // Clearing first keeps any points the curve already held from mixing with the tuning's; an
    // empty point list leaves an empty curve.
    curve.Clear();
    curve.Reserve(JPH::uint(points.size()));
    for (const FrictionPoint& point : points)
        curve.AddPoint(point.slip, point.friction);
}

// Copies the ratios into the library's array type, keeping their order, so first gear stays at
// index 0.
JPH::Array<float> ratiosOf(const std::vector<float>& ratios)
{
    JPH::Array<float> array;
    array.reserve(ratios.size());
    for (float ratio : ratios)
        array.push_back(ratio);
    return array;
}

} // namespace

JPH::VehicleConstraintSettings makeCarVehicleSettings(const std::array<glm::vec3, kWheelCount>& mounts, float radius, float width,
                                                      const CarTuning& tuning)
{
    JPH::VehicleConstraintSettings settings; // up (0, 1, 0) and forward (0, 0, 1) stay at the defaults
    settings.mMaxPitchRollAngle = tuning.maxPitchRollAngle;
    for (uint32_t w = 0; w < kWheelCount; ++w) {
        const WheelTuning& tuned = tuning.wheels[w];
        auto* wheel = new JPH::WheelSettingsWV();
        wheel->mPosition = JPH::Vec3(mounts[w].x, mounts[w].y, mounts[w].z);
        wheel->mSteeringAxis = JPH::Vec3(0, 1, 0);
        wheel->mWheelUp = JPH::Vec3(0, 1, 0);
        wheel->mWheelForward = JPH::Vec3(0, 0, -1); // the nose points to -Z
        // The suspension spans from the wheel radius to the radius plus the travel, e.g. radius
        // 0.3 m and the default 0.05 m travel give 0.3 to 0.35 m.
        wheel->mSuspensionMinLength = radius;
        wheel->mSuspensionMaxLength = radius + tuned.suspensionTravel;
        wheel->mSuspensionSpring.mMode = JPH::ESpringMode::FrequencyAndDamping;
        wheel->mSuspensionSpring.mFrequency = tuned.suspensionFrequency;
        wheel->mSuspensionSpring.mDamping = tuned.suspensionDamping;
        wheel->mRadius = radius;
        wheel->mWidth = width;
        wheel->mMaxSteerAngle = tuned.maxSteerAngle;
        setCurve(wheel->mLongitudinalFriction, tuned.tyre.longitudinalFriction);
        setCurve(wheel->mLateralFriction, tuned.tyre.lateralFriction);
        // Wheels are appended in loop order, so settings wheel w is the mount and tuning of
        // WHEEL_POSITION w; the differential and anti-roll bars below index them the same way.
        settings.mWheels.push_back(wheel);
    }

    auto* controller = new JPH::WheeledVehicleControllerSettings();
    controller->mEngine.mMaxTorque = tuning.engine.maxTorque;
    controller->mEngine.mMinRPM = tuning.engine.minRPM;
    controller->mEngine.mMaxRPM = tuning.engine.maxRPM;
    controller->mEngine.mInertia = tuning.engine.inertia;
    JPH::VehicleTransmissionSettings& gearbox = controller->mTransmission;
    gearbox.mMode = JPH::ETransmissionMode::Auto;
    gearbox.mGearRatios = ratiosOf(tuning.gearbox.gearRatios);
    gearbox.mReverseGearRatios = ratiosOf(tuning.gearbox.reverseGearRatios);
    gearbox.mSwitchTime = tuning.gearbox.switchTime;
    gearbox.mClutchReleaseTime = tuning.gearbox.clutchReleaseTime;
    gearbox.mSwitchLatency = tuning.gearbox.switchLatency;
    gearbox.mShiftUpRPM = tuning.gearbox.shiftUpRPM;
    gearbox.mShiftDownRPM = tuning.gearbox.shiftDownRPM;
    gearbox.mClutchStrength = tuning.gearbox.clutchStrength;
    // Rear-wheel drive through one limited-slip differential.
    JPH::VehicleDifferentialSettings rear;
    rear.mLeftWheel = REAR_LEFT;
    rear.mRightWheel = REAR_RIGHT;
    rear.mDifferentialRatio = tuning.rearDifferential.ratio;
    rear.mLeftRightSplit = tuning.rearDifferential.leftRightSplit;
    rear.mLimitedSlipRatio = tuning.rearDifferential.limitedSlipRatio;
    rear.mEngineTorqueRatio = 1.0f; // the only driven axle takes all of the engine's torque
    controller->mDifferentials.push_back(rear);
    controller->mDifferentialLimitedSlipRatio = tuning.betweenAxlesLimitedSlipRatio;
    settings.mController = controller;

    JPH::VehicleAntiRollBar front;
    front.mLeftWheel = FRONT_LEFT;
    front.mRightWheel = FRONT_RIGHT;
    front.mStiffness = tuning.frontAntiRollStiffness;
    JPH::VehicleAntiRollBar back;
    back.mLeftWheel = REAR_LEFT;
    back.mRightWheel = REAR_RIGHT;
    back.mStiffness = tuning.rearAntiRollStiffness;
    // The front bar couples the front pair and the back bar the rear pair, stiffened 2000 and 1500
    // N m/rad with the default tuning.
    settings.mAntiRollBars = {front, back};
    return settings;
}
