#pragma once
// The car's four wheels, named once for everything that counts them: the physics vehicle's wheels
// and tuning (src/Jolt), the drawn wheels and their smoke (Car), and the scene's wheel objects.

#include <cstdint>

/// The four wheels; also the physics wheel index and the wheel-smoke index.
enum WHEEL_POSITION : uint32_t {
    FRONT_LEFT = 0,
    FRONT_RIGHT = 1,
    REAR_LEFT = 2,
    REAR_RIGHT = 3,
};

/// How many wheels the car has: every table indexed by WHEEL_POSITION has this many entries.
inline constexpr uint32_t kWheelCount = 4;
