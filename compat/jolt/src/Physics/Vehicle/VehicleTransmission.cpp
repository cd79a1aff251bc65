/*
 * Runs the gearbox. In Auto mode, Update picks the gear from the input direction and the engine
 * RPM. It then takes the clutch through timed phases: gears switching with the clutch open, the
 * clutch ramping back in, then a latency before the next shift. Set lets the caller force gear and
 * clutch directly. Gear 0 is neutral; positive gears index mGearRatios from 1 and negative gears
 * index mReverseGearRatios from -1.
 */
#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleTransmission.h>

namespace JPH {

void VehicleTransmission::Set(int gear, float clutchFriction)
{
    mCurrentGear = gear;
    mClutchFriction = clutchFriction;
}

void VehicleTransmission::Update(float deltaTime, float currentRPM, float forwardInput, bool canShiftUp)
{
    if (mMode != ETransmissionMode::Auto)
        return;

    const int oldGear = mCurrentGear;
    // Input and gear of opposite signs mean the driver reversed direction. Zero input in neutral
    // keeps neutral.
    if (mCurrentGear == 0 || forwardInput * float(mCurrentGear) < 0.0f) {
        // From neutral, or when the driver asks for the other direction: straight into first or reverse.
        mCurrentGear = forwardInput > 0.0f ? 1 : (forwardInput < 0.0f ? -1 : 0);
    } else if (mGearSwitchLatencyTimeLeft == 0.0f) {
        // Shifts wait for the latency to expire. In reverse, shifting up means going more
        // negative, bounded by the reverse table size.
        if (canShiftUp && currentRPM > mShiftUpRPM) {
            if (mCurrentGear < 0) {
                if (mCurrentGear > -int(mReverseGearRatios.size()))
                    --mCurrentGear;
            } else if (mCurrentGear < int(mGearRatios.size())) {
                ++mCurrentGear;
            }
        } else if (currentRPM < mShiftDownRPM) {
            // Without input the gearbox may drop back to neutral.
            if (mCurrentGear < 0) {
                const int lowest = forwardInput != 0.0f ? -1 : 0;
                if (mCurrentGear < lowest)
                    ++mCurrentGear;
            } else {
                const int lowest = forwardInput != 0.0f ? 1 : 0;
                if (mCurrentGear > lowest)
                    --mCurrentGear;
            }
        }
    }

    if (oldGear != mCurrentGear) {
        // Leaving neutral needs no time to open the clutch.
        mGearSwitchTimeLeft = oldGear != 0 ? mSwitchTime : 0.0f;
        mClutchReleaseTimeLeft = mClutchReleaseTime;
        mGearSwitchLatencyTimeLeft = mSwitchLatency;
        mClutchFriction = 0.0f;
    } else if (mGearSwitchTimeLeft > 0.0f) {
        mGearSwitchTimeLeft = std::max(0.0f, mGearSwitchTimeLeft - deltaTime);
        mClutchFriction = 0.0f;
    } else if (mClutchReleaseTimeLeft > 0.0f) {
        mClutchReleaseTimeLeft = std::max(0.0f, mClutchReleaseTimeLeft - deltaTime);
        // Example: a release time of 0.3 s with 0.1 s left gives friction 0.67. A zero release
        // time engages fully at once.
        mClutchFriction = mClutchReleaseTime > 0.0f ? 1.0f - mClutchReleaseTimeLeft / mClutchReleaseTime : 1.0f;
    } else {
        mClutchFriction = 1.0f;
        // The latency counts down only once the clutch is fully engaged.
        mGearSwitchLatencyTimeLeft = std::max(0.0f, mGearSwitchLatencyTimeLeft - deltaTime);
    }
}

float VehicleTransmission::GetCurrentRatio() const
{
    if (mCurrentGear > 0 && mCurrentGear <= int(mGearRatios.size()))
        return mGearRatios[mCurrentGear - 1];
    if (mCurrentGear < 0 && -mCurrentGear <= int(mReverseGearRatios.size()))
        return mReverseGearRatios[-mCurrentGear - 1];
    // Neutral and gears outside the tables give ratio 0, which the wheeled controller treats as an
    // open clutch.
    return 0.0f;
}

bool VehicleTransmission::AllowSleep() const
{
    return mGearSwitchTimeLeft <= 0.0f && mClutchReleaseTimeLeft <= 0.0f && mGearSwitchLatencyTimeLeft <= 0.0f;
}

} // namespace JPH
