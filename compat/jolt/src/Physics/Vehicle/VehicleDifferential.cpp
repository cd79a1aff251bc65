/*
 * Splits a differential's drive torque between its left and right wheels. It starts from the fixed
 * left/right split and, unless the limited-slip ratio is FLT_MAX (an open differential), moves
 * torque towards the slower wheel as the speed ratio approaches that limit.
 */
#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleDifferential.h>

#include <cfloat>

namespace JPH {

void VehicleDifferentialSettings::CalculateTorqueRatio(float leftAngularVelocity, float rightAngularVelocity,
                                                      float& outLeftTorqueFraction,
                                                      float& outRightTorqueFraction) const
{
    outLeftTorqueFraction = 1.0f - mLeftRightSplit;
    outRightTorqueFraction = mLeftRightSplit;
    if (mLimitedSlipRatio >= FLT_MAX)
        return; // open differential

    // As the faster wheel runs away, the torque moves to the slower one; at mLimitedSlipRatio it gets all.
    const float left = std::max(1.0e-3f, std::abs(leftAngularVelocity));
    const float right = std::max(1.0e-3f, std::abs(rightAngularVelocity));
    const float slower = std::min(left, right);
    const float faster = std::max(left, right);
    if (faster <= slower)
        return;
    // Example: split 0.5, ratio 1.4 and wheel speeds 10 and 12 rad/s give lock (1.2 - 1) / 0.4 =
    // 0.5. The slower wheel then gets 0.5 * 0.5 + 0.5 = 0.75 and the faster 0.25. A ratio of 1 or
    // less locks fully at any speed difference.
    const float lock = mLimitedSlipRatio > 1.0f ? std::min(1.0f, (faster / slower - 1.0f) / (mLimitedSlipRatio - 1.0f))
                                                : 1.0f;
    if (left < right) {
        outLeftTorqueFraction = outLeftTorqueFraction * (1.0f - lock) + lock;
        outRightTorqueFraction = outRightTorqueFraction * (1.0f - lock);
    } else {
        outRightTorqueFraction = outRightTorqueFraction * (1.0f - lock) + lock;
        outLeftTorqueFraction = outLeftTorqueFraction * (1.0f - lock);
    }
}

} // namespace JPH
