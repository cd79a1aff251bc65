#pragma once
// Layer-internal pieces of the vehicle model that have no Bullet in them: the chassis velocity the wheel rows
// work on, tyre slip, suspension spring constants, anti-roll bar bias and the implicit drivetrain solve.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Constraints/SpringSettings.h>

#include <array>

namespace JPH {
class Body;
class PhysicsSystem;
} // namespace JPH

namespace JPH::Shim {

/// A 3x3 matrix stored by rows (the world inverse inertia of the chassis).
struct Mat3 {
    std::array<Vec3, 3> rows;

    Vec3 operator*(Vec3Arg v) const { return Vec3(rows[0].Dot(v), rows[1].Dot(v), rows[2].Dot(v)); }
};

/// The chassis as the wheel rows see it during one velocity solve: a local copy of its velocity that the rows
/// push with impulses, plus the mass properties.
struct ChassisVelocity {
    Vec3 linear;
    Vec3 angular;
    float inverseMass = 0.0f;
    Mat3 inverseInertia;
    RVec3 centerOfMass;

    /// Velocity of the chassis' material point at world position `point`.
    Vec3 pointVelocity(RVec3Arg point) const { return linear + angular.Cross(point - centerOfMass); }
    /// Applies the impulse `impulse` (N s) at world position `point`.
    void applyImpulse(Vec3Arg impulse, RVec3Arg point)
    {
        linear += impulse * inverseMass;
        angular += inverseInertia * (point - centerOfMass).Cross(impulse);
    }
    /// 1 / effective mass of a row along unit `axis` acting at world position `point`.
    float inverseEffectiveMass(RVec3Arg point, Vec3Arg axis) const
    {
        const Vec3 arm = (point - centerOfMass).Cross(axis);
        return inverseMass + arm.Dot(inverseInertia * arm);
    }
};

/// Longitudinal slip ratio |(wheel surface speed - ground speed) / ground speed|; ground speeds below 1 mm/s
/// count as 1 mm/s.
float slipRatio(float wheelSurfaceSpeed, float longitudinalSpeed);

/// Slip angle, radians 0..pi/2, between the rolling direction and the tyre's velocity over the ground
/// (`planeVelocity`, the relative velocity without its normal part); 0 below 1 mm/s.
float slipAngle(float longitudinalSpeed, Vec3Arg planeVelocity);

/// Spring stiffness (N/m) and damping (N s/m) of a suspension.
struct SpringConstants {
    float stiffness = 0.0f;
    float damping = 0.0f;
};

/// Spring constants for `spring` on a wheel whose sprung mass is `sprungMass` kg, divided by the cosine between
/// the suspension direction and the ground normal (at least 0.1).
SpringConstants springConstants(const SpringSettings& spring, float sprungMass, float cosSuspensionToNormal);

/// The mass the suspension of one wheel carries: 1 / (1/m + (q x up) . I_local^-1 (q x up)), with `arm` = q the
/// mid-travel wheel point relative to the centre of mass in body space, `up` the vehicle's up and
/// `inverseInertiaLocal` the diagonal of the body-space inverse inertia.
float sprungMass(float inverseMass, Vec3Arg inverseInertiaLocal, Vec3Arg arm, Vec3Arg up);

/// Anti-roll bar bias of a bar between wheels a (left) and b (right): +/-(L_b - L_a) * stiffness * dt, or 0 and 0
/// when either wheel is off the ground. Returns {bias a, bias b}.
std::array<float, 2> antiRollBarImpulses(bool leftHasContact, float leftLength, bool rightHasContact,
                                         float rightLength, float stiffness, float deltaTime);

/// Largest number of driven wheels the drivetrain solve handles.
constexpr int cMaxDrivenWheels = 16;

/// One driven wheel for the drivetrain solve.
struct DrivenWheel {
    /// Angular velocity now, rad/s; replaced by the solved value.
    float angularVelocity = 0.0f;
    /// Moment of inertia, kg m^2.
    float inertia = 1.0f;
    /// Share of the clutch torque, 0..1.
    float torqueFraction = 0.0f;
    /// Total ratio gearbox x differential (negative in reverse).
    float ratio = 0.0f;
    /// Estimated external angular impulse this step (brake and ground), N m s; it takes part in the solve
    /// but is not applied (the real impulses are applied later).
    float externalImpulse = 0.0f;
};

/// Solves engine and driven wheels implicitly over `deltaTime` s, coupled by the clutch of strength
/// `clutchStrength` (N m s, 0 when open): I_e(w_e' - w_e)/h = T_e - tau, I_i(W_i' - W_i)/h = f_i R_i tau - E_i/h,
/// tau = S (w_e' - sum R_j W_j' / N). Returns the new engine angular velocity (rad/s, unclamped) and updates
/// the wheels' angular velocities.
float solveDrivetrain(float engineAngularVelocity, float engineInertia, float engineTorque, float clutchStrength,
                      DrivenWheel* wheels, int numWheels, float deltaTime);

/// What VehicleConstraint asks its collision tester for one wheel.
struct WheelCast {
    PhysicsSystem* system = nullptr;
    const Body* vehicleBody = nullptr;
    /// Start of the ray (the suspension attachment in world space).
    RVec3 origin;
    /// Unit direction of the ray (the suspension direction in world space).
    Vec3 direction;
    /// Length of the ray: maximum suspension length + wheel radius.
    float length = 0.0f;
};

/// What the tester found.
struct WheelHit {
    const Body* body = nullptr;
    RVec3 position;
    Vec3 normal;
    /// Distance along the ray, metres.
    float distance = 0.0f;
};

} // namespace JPH::Shim
