#pragma once
// Piecewise linear function y(x), used for tyre friction and engine torque.

#include <Jolt/Core/Core.h>

namespace JPH {

/// A curve through points given in ascending x. Outside the points the end values hold.
class LinearCurve {
public:
    /// One point of the curve.
    class Point {
    public:
        float mX = 0.0f;
        float mY = 0.0f;
    };
    using Points = Array<Point>;

    /// Removes all points.
    void Clear() { mPoints.clear(); }
    /// Reserves room for `numPoints` points.
    void Reserve(uint numPoints) { mPoints.reserve(numPoints); }
    /// Appends a point; call in ascending x (or call Sort afterwards).
    void AddPoint(float x, float y) { mPoints.push_back({x, y}); }
    /// Sorts the points by x.
    void Sort();
    /// Smallest x (0 for an empty curve).
    float GetMinX() const { return mPoints.empty() ? 0.0f : mPoints.front().mX; }
    /// Largest x (0 for an empty curve).
    float GetMaxX() const { return mPoints.empty() ? 0.0f : mPoints.back().mX; }
    /// The interpolated y at `x`; 0 for an empty curve, the end values beyond the ends.
    float GetValue(float x) const;

    Points mPoints;
};

} // namespace JPH
