#pragma once
// The gearbox and clutch of a wheeled vehicle.

#include <Jolt/Jolt.h>

namespace JPH {

/// Who changes gear.
enum class ETransmissionMode : uint8 {
    /// The gearbox shifts by engine speed and the sign of the forward input.
    Auto,
    /// The caller picks gear and clutch with VehicleTransmission::Set.
    Manual,
};

/// How the gearbox is built. Times in seconds, speeds in rpm.
class VehicleTransmissionSettings {
public:
    /// Automatic or manual.
    ETransmissionMode mMode = ETransmissionMode::Auto;
    /// Engine turns per wheel turn of each forward gear (first gear first), before the differential.
    Array<float> mGearRatios{2.66f, 1.78f, 1.3f, 1.0f, 0.74f};
    /// The same for the reverse gears; negative because the wheels turn backwards.
    Array<float> mReverseGearRatios{-2.90f};
    /// Time the clutch stays open while a gear changes (not when leaving neutral).
    float mSwitchTime = 0.5f;
    /// Time to close the clutch again after a change.
    float mClutchReleaseTime = 0.3f;
    /// Time after a change during which the automatic gearbox makes no other change.
    float mSwitchLatency = 0.5f;
    /// Automatic: shift up above this engine speed.
    float mShiftUpRPM = 4000.0f;
    /// Automatic: shift down below this engine speed.
    float mShiftDownRPM = 2000.0f;
    /// Torque the fully closed clutch transmits per rad/s of slip between engine and wheels, N m s.
    float mClutchStrength = 10.0f;
};

/// The running gearbox. Owned by a WheeledVehicleController; read it through GetTransmission().
class VehicleTransmission : public VehicleTransmissionSettings {
public:
    /// Manual mode: selects `gear` (-1.. reverse, 0 neutral, 1.. forward) and the clutch friction 0..1.
    void Set(int gear, float clutchFriction);
    /// Automatic mode: advances the gearbox by `deltaTime` s with the engine speed `currentRPM`, the signed
    /// forward input -1..1 and whether the wheels allow an upshift (no driven wheel slips or hangs in the air).
    void Update(float deltaTime, float currentRPM, float forwardInput, bool canShiftUp);
    /// Current gear: negative reverse, 0 neutral, positive forward. Starts in neutral.
    int GetCurrentGear() const { return mCurrentGear; }
    /// How closed the clutch is, 0 (open) .. 1 (closed). Starts at 1.
    float GetClutchFriction() const { return mClutchFriction; }
    /// True while the clutch is open for a gear change.
    bool IsSwitchingGear() const { return mGearSwitchTimeLeft > 0.0f; }
    /// Ratio of the current gear; 0 in neutral.
    float GetCurrentRatio() const;
    /// True when no gear change is under way.
    bool AllowSleep() const;

private:
    int mCurrentGear = 0;
    float mClutchFriction = 1.0f;
    float mGearSwitchTimeLeft = 0.0f;
    float mClutchReleaseTimeLeft = 0.0f;
    float mGearSwitchLatencyTimeLeft = 0.0f;
};

} // namespace JPH
