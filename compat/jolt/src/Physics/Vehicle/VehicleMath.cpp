/*
 * Standalone vehicle maths: tyre slip measures, suspension spring constants and sprung mass,
 * anti-roll bar impulses, and an implicit solve that couples the engine and the driven wheels
 * through the clutch. Each function works on its arguments only; solveDrivetrain alone writes
 * back, into the wheels array it is given.
 */
#include "Physics/Vehicle/VehicleMath.h"

#include <cmath>

namespace JPH::Shim {

float slipRatio(float wheelSurfaceSpeed, float longitudinalSpeed)
{
    // Example: a wheel surface speed of 11 m/s over ground moving at 10 m/s gives 0.1. The 1 mm/s
    // floor keeps the ratio finite for a stopped car.
    const float groundSpeed = std::max(1.0e-3f, std::abs(longitudinalSpeed));
    return std::abs(wheelSurfaceSpeed - longitudinalSpeed) / groundSpeed;
}

float slipAngle(float longitudinalSpeed, Vec3Arg planeVelocity)
{
    const float speed = planeVelocity.Length();
    if (speed < 1.0e-3f)
        return 0.0f;
    // Expects longitudinalSpeed to be the component of planeVelocity along the rolling direction,
    // so the ratio stays within 0..1. For example, 3 of 5 m/s gives acos 0.6, about 0.93 rad.
    // Using the magnitude folds reversing into 0..pi/2.
    return ACos(std::abs(longitudinalSpeed) / speed);
}

SpringConstants springConstants(const SpringSettings& spring, float sprungMass, float cosSuspensionToNormal)
{
    SpringConstants constants;
    if (spring.mMode == ESpringMode::FrequencyAndDamping) {
        // Frequency mode: k = m w^2 and c = 2 m zeta w. For example, 250 kg at 1.5 Hz gives w of
        // about 9.42 rad/s and k of about 22,200 N/m, and zeta 0.5 gives c of about 2,360 N s/m.
        const float omega = 2.0f * JPH_PI * spring.mFrequency;
        constants.stiffness = sprungMass * omega * omega;
        constants.damping = 2.0f * sprungMass * spring.mDamping * omega;
    } else {
        constants.stiffness = spring.mStiffness;
        constants.damping = spring.mDamping;
    }
    // A suspension that meets the ground at an angle compresses less per metre of ray; it is stiffened so the
    // vertical support stays the same.
    const float scale = 1.0f / std::max(0.1f, cosSuspensionToNormal);
    constants.stiffness *= scale;
    constants.damping *= scale;
    return constants;
}

float sprungMass(float inverseMass, Vec3Arg inverseInertiaLocal, Vec3Arg arm, Vec3Arg up)
{
    const Vec3 lever = arm.Cross(up);
    // The inverse inertia acts component-wise as a diagonal. A zero total (an immovable body)
    // returns 0 instead of dividing by zero. With no rotational term, 1000 kg gives 1000.
    const float inverse = inverseMass + lever.Dot(inverseInertiaLocal * lever);
    return inverse > 0.0f ? 1.0f / inverse : 0.0f;
}

std::array<float, 2> antiRollBarImpulses(bool leftHasContact, float leftLength, bool rightHasContact,
                                         float rightLength, float stiffness, float deltaTime)
{
    if (!leftHasContact || !rightHasContact)
        return {0.0f, 0.0f};
    // Example: right 0.3 m, left 0.2 m, stiffness 1000 and dt 1/60 s give 1.67, returned as
    // {-1.67, +1.67}.
    const float impulse = (rightLength - leftLength) * stiffness * deltaTime;
    return {-impulse, impulse};
}

float solveDrivetrain(float engineAngularVelocity, float engineInertia, float engineTorque, float clutchStrength,
                      DrivenWheel* wheels, int numWheels, float deltaTime)
{
    const float h = deltaTime;
    // With no driven wheels there is nothing to couple, and the engine integrates its own torque
    // explicitly. Wheels beyond cMaxDrivenWheels are ignored.
    if (numWheels <= 0)
        return engineAngularVelocity + h * engineTorque / engineInertia;
    numWheels = std::min(numWheels, cMaxDrivenWheels);

    // Unknowns: x0 = engine speed, x1..xN = wheel speeds after the step. Row 0 is the engine, row i wheel i.
    constexpr int cMaxSize = cMaxDrivenWheels + 1;
    const int size = numWheels + 1;
    // Augmented matrix: column `size` holds the right-hand sides. The clutch strength is split
    // evenly over the wheels to match the averaged wheel speed in tau.
    float a[cMaxSize][cMaxSize + 1] = {};
    const float hs = h * clutchStrength;
    const float hsPerWheel = hs / float(numWheels);

    // Row 0 is the engine equation times h: I_e w_e' + hS(w_e' - sum R_j W_j'/N) = I_e w_e + h
    // T_e.
    a[0][0] = engineInertia + hs;
    for (int j = 0; j < numWheels; ++j)
        a[0][1 + j] = -hsPerWheel * wheels[j].ratio;
    a[0][size] = engineInertia * engineAngularVelocity + h * engineTorque;

    for (int i = 0; i < numWheels; ++i) {
        const DrivenWheel& w = wheels[i];
        const float share = w.torqueFraction * w.ratio;
        float* row = a[1 + i];
        // Row i: I_i W_i' - h S f_i R_i (w_e' - sum R_j W_j'/N) = I_i W_i - E_i.
        row[0] = -hs * share;
        for (int j = 0; j < numWheels; ++j)
            row[1 + j] = hsPerWheel * share * wheels[j].ratio;
        row[1 + i] += w.inertia;
        row[size] = w.inertia * w.angularVelocity - w.externalImpulse;
    }

    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < size; ++col) {
        int pivot = col;
        for (int r = col + 1; r < size; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        if (pivot != col)
            for (int c = 0; c <= size; ++c)
                std::swap(a[col][c], a[pivot][c]);
        const float diagonal = a[col][col];
        if (std::abs(diagonal) < 1.0e-20f)
            continue; // cannot happen with positive inertias; leave the row as it is
        for (int r = col + 1; r < size; ++r) {
            const float factor = a[r][col] / diagonal;
            if (factor == 0.0f)
                continue;
            for (int c = col; c <= size; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    float x[cMaxSize] = {};
    for (int r = size - 1; r >= 0; --r) {
        float sum = a[r][size];
        for (int c = r + 1; c < size; ++c)
            sum -= a[r][c] * x[c];
        // A near-zero diagonal yields a speed of 0 rather than a division by zero.
        x[r] = std::abs(a[r][r]) < 1.0e-20f ? 0.0f : sum / a[r][r];
    }

    // The external impulses only shaped the coupling; the brakes and the ground apply theirs later.
    for (int i = 0; i < numWheels; ++i)
        wheels[i].angularVelocity = x[1 + i] + wheels[i].externalImpulse / wheels[i].inertia;
    return x[0];
}

} // namespace JPH::Shim
