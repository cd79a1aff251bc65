#pragma once
// A differential: splits the gearbox torque between two wheels of an axle.

#include <Jolt/Jolt.h>

namespace JPH {

/// One differential of a WheeledVehicleController. Wheel indices refer to VehicleConstraint's wheels.
class VehicleDifferentialSettings {
public:
    /// Index of the left wheel, -1 for none.
    int mLeftWheel = -1;
    /// Index of the right wheel, -1 for none.
    int mRightWheel = -1;
    /// Gearbox output turns per wheel turn.
    float mDifferentialRatio = 3.42f;
    /// Share of the torque to the right wheel, 0..1 (the left one gets the rest).
    float mLeftRightSplit = 0.5f;
    /// Wheel-speed ratio (faster / slower) at which all torque goes to the slower wheel; FLT_MAX for an open
    /// differential. Must be above 1.
    float mLimitedSlipRatio = 1.4f;
    /// Share of the engine torque this differential receives (over all differentials it should sum to 1).
    float mEngineTorqueRatio = 1.0f;

    /// Torque fractions (summing to 1) for the wheel speeds `leftAngularVelocity` and `rightAngularVelocity`
    /// (rad/s): the base split, moved towards the slower wheel as the speeds drift apart.
    void CalculateTorqueRatio(float leftAngularVelocity, float rightAngularVelocity,
                              float& outLeftTorqueFraction, float& outRightTorqueFraction) const;
};

} // namespace JPH
