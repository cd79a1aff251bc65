#pragma once

namespace JPH {

/// Three packed floats, used for stored vertices.
class Float3 {
public:
    Float3() = default;
    constexpr Float3(float x, float y, float z) : x(x), y(y), z(z) {}

    bool operator==(const Float3& other) const { return x == other.x && y == other.y && z == other.z; }
    bool operator!=(const Float3& other) const { return !(*this == other); }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

} // namespace JPH
