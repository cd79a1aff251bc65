/*
 * Builds a wheel that keeps a pointer to its settings, so they must outlive it, and starts it with
 * the suspension fully extended.
 */
#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/Wheel.h>

namespace JPH {

Wheel::Wheel(const WheelSettings& settings)
    : mSettings(&settings), mSuspensionLength(settings.mSuspensionMaxLength)
{
}

} // namespace JPH
