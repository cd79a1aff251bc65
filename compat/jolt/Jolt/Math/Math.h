#pragma once
// Scalar helpers.

#include <algorithm>
#include <cmath>

namespace JPH {

/// Pi as a float.
constexpr float JPH_PI = 3.14159265358979323846f;

/// Degrees to radians.
constexpr float DegreesToRadians(float degrees) { return degrees * (JPH_PI / 180.0f); }

/// Radians to degrees.
constexpr float RadiansToDegrees(float radians) { return radians * (180.0f / JPH_PI); }

/// x * x.
template <typename T>
constexpr T Square(T x) { return x * x; }

/// -1 for negative values, +1 otherwise (so Sign(0) is 1).
template <typename T>
constexpr T Sign(T x) { return x < static_cast<T>(0) ? static_cast<T>(-1) : static_cast<T>(1); }

/// x limited to [low, high].
template <typename T>
constexpr T Clamp(T x, T low, T high) { return std::min(std::max(x, low), high); }

inline float Sin(float x) { return std::sin(x); }
inline float Cos(float x) { return std::cos(x); }
/// Arc cosine; the argument is clamped to [-1, 1] first.
inline float ACos(float x) { return std::acos(Clamp(x, -1.0f, 1.0f)); }
inline float Sqrt(float x) { return std::sqrt(x); }

} // namespace JPH
