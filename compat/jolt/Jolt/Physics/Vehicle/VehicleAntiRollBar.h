#pragma once
// Anti-roll bar: couples the suspension of two wheels of an axle so the body leans less in corners.

#include <Jolt/Jolt.h>

namespace JPH {

/// One anti-roll bar between two wheels (indices into VehicleConstraint's wheels).
class VehicleAntiRollBar {
public:
    /// Index of the left wheel.
    int mLeftWheel = 0;
    /// Index of the right wheel.
    int mRightWheel = 1;
    /// Force per metre of suspension-length difference, N/m.
    float mStiffness = 1000.0f;
};

/// The anti-roll bars of a vehicle.
using VehicleAntiRollBars = Array<VehicleAntiRollBar>;

} // namespace JPH
