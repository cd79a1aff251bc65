/*
 * Keeps the engine RPM inside min..max while torque and damping change it, and turns a throttle
 * fraction into torque through the normalized torque curve.
 */
#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleEngine.h>

namespace JPH {

VehicleEngineSettings::VehicleEngineSettings()
{
    // The default curve gives 80% of max torque at 0 and at max RPM, with the 100% peak at 66% of
    // max RPM.
    mNormalizedTorque.Reserve(3);
    mNormalizedTorque.AddPoint(0.0f, 0.8f);
    mNormalizedTorque.AddPoint(0.66f, 1.0f);
    mNormalizedTorque.AddPoint(1.0f, 0.8f);
}

void VehicleEngine::SetCurrentRPM(float rpm)
{
    mCurrentRPM = Clamp(rpm, mMinRPM, mMaxRPM);
}

float VehicleEngine::GetTorque(float acceleration) const
{
    // The curve is sampled over rpm / max rpm, not over the range min..max.
    return acceleration * mMaxTorque * mNormalizedTorque.GetValue(mCurrentRPM / mMaxRPM);
}

void VehicleEngine::ApplyTorque(float torque, float deltaTime)
{
    // torque * dt / inertia is the change in angular velocity in rad/s, converted to RPM and then
    // clamped.
    SetCurrentRPM(mCurrentRPM + cAngularVelocityToRPM * torque * deltaTime / mInertia);
}

void VehicleEngine::ApplyDamping(float deltaTime)
{
    SetCurrentRPM(mCurrentRPM * std::max(0.0f, 1.0f - mAngularDamping * deltaTime));
}

} // namespace JPH
