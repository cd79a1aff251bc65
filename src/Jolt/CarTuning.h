#pragma once
// The game car's tuning: every number that shapes how it drives, in one record with units.
// makeCarVehicleSettings (CarVehicle.h) turns it into the physics layer's vehicle settings; the car
// tests read the same record, so a change here is a change in one place.

#include "WheelPosition.h"

#include <array>
#include <vector>

/// One point of a tyre's friction curve.
struct FrictionPoint {
    float slip = 0.0f;     ///< slip ratio (longitudinal curve) or slip angle in degrees (lateral curve)
    float friction = 0.0f; ///< friction coefficient at that slip
};

/// One tyre's grip.
struct TyreTuning {
    /// Friction over the longitudinal slip ratio (0 rolling freely, 1 fully spinning or locked).
    std::vector<FrictionPoint> longitudinalFriction = {{0.0f, 2.0f}, {0.3f, 1.8f}, {0.6f, 1.5f}, {1.0f, 1.2f}};
    /// Friction over the slip angle, degrees.
    std::vector<FrictionPoint> lateralFriction = {{0.0f, 2.0f}, {30.0f, 1.8f}, {60.0f, 1.5f}, {90.0f, 1.2f}};
};

/// One wheel's suspension, steering and tyre. The wheel's radius, width and mount point come from
/// the car's models, not from here.
struct WheelTuning {
    float suspensionTravel = 0.05f;   ///< m of spring travel beyond the wheel radius
    float suspensionFrequency = 4.0f; ///< Hz
    float suspensionDamping = 0.5f;   ///< fraction of critical damping
    float maxSteerAngle = 0.0f;       ///< rad at full lock
    TyreTuning tyre;
};

struct EngineTuning {
    float maxTorque = 150.0f; ///< N m
    float minRPM = 800.0f;    ///< rpm at idle
    float maxRPM = 5000.0f;   ///< rpm
    float inertia = 0.5f;     ///< kg m^2
};

/// An automatic gearbox.
struct GearboxTuning {
    std::vector<float> gearRatios = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f}; ///< engine turns per gearbox output turn, first gear first
    std::vector<float> reverseGearRatios = {-2.9f};
    float switchTime = 0.3f;        ///< s the clutch is open while a gear changes
    float clutchReleaseTime = 0.3f; ///< s to close the clutch again
    float switchLatency = 0.5f;     ///< s after a change before the next may start
    float shiftUpRPM = 4500.0f;     ///< rpm
    float shiftDownRPM = 1500.0f;   ///< rpm
    float clutchStrength = 10.0f;   ///< kg m^2 / s: clutch torque per rad/s of speed difference
};

/// The rear axle's limited-slip differential (the car is rear-wheel driven).
struct DifferentialTuning {
    float ratio = 3.42f;           ///< gearbox output turns per wheel turn
    float leftRightSplit = 0.5f;   ///< share of the torque to the right wheel
    float limitedSlipRatio = 1.4f; ///< fastest over slowest wheel's speed before torque shifts
};

/// Every tunable number of the game's car.
struct CarTuning {
    float maxPitchRollAngle = 0.52359879f; ///< rad (30 degrees): the car cannot flip over
    /// Indexed by WHEEL_POSITION: the front wheels steer, the rear ones drive.
    std::array<WheelTuning, kWheelCount> wheels = {frontWheel(), frontWheel(), WheelTuning{}, WheelTuning{}};
    EngineTuning engine;
    GearboxTuning gearbox;
    DifferentialTuning rearDifferential;
    /// Fastest over slowest driven axle's speed before torque shifts between them (one driven axle: no effect).
    float betweenAxlesLimitedSlipRatio = 1.4f;
    float frontAntiRollStiffness = 2000.0f; ///< N m / rad
    float rearAntiRollStiffness = 1500.0f;  ///< N m / rad

    /// A front wheel: steers to 45 degrees at full lock.
    static WheelTuning frontWheel()
    {
        WheelTuning wheel;
        wheel.maxSteerAngle = 0.785398185f;
        return wheel;
    }
};
