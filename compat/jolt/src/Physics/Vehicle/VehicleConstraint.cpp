#include <Jolt/Jolt.h>
#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/PhysicsSystem.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include "BulletConvert.h"
#include "Physics/Vehicle/VehicleMath.h"
#include "ShimData.h"

#include <cmath>

namespace JPH {

namespace {

/// Some unit vector perpendicular to the unit vector `v`.
Vec3 perpendicular(Vec3Arg v)
{
    const Vec3 other = std::abs(v.GetX()) < 0.9f ? Vec3::sAxisX() : Vec3::sAxisY();
    return v.Cross(other).Normalized();
}

/// Jolt's damping coefficient c (velocity scaled by 1 - c h per step) from Bullet's per-second factor d.
float joltDamping(float bulletDamping)
{
    return bulletDamping < 1.0f ? -std::log(1.0f - bulletDamping) : 0.0f;
}

/// Longest step on which the anti-roll bars act exactly as the library's bars do.
constexpr float cAntiRollBarReferenceStep = 1.0f / 60.0f;

/// The anti-roll bar's bias on a spring row for a step of `h` seconds. The bar's impulse enters the soft spring row
/// as a velocity bias, which makes its effective stiffness k_bar h (c + h k): it grows with the square of the step,
/// and because the bar works from the suspension lengths at the start of the step it turns unstable on long steps
/// (a frame of 2 s in 32 sub-steps already rolls the car over). Up to 1/60 s the bias is the library's; beyond,
/// it is scaled so the bar's stiffness is that of a 1/60 s step, falling with 1/h^2 to keep the step stable.
float antiRollBarBias(float antiRollBarImpulse, float h, const Shim::SpringConstants& spring)
{
    if (h <= cAntiRollBarReferenceStep)
        return antiRollBarImpulse;
    const float reference =
        cAntiRollBarReferenceStep * (spring.damping + cAntiRollBarReferenceStep * spring.stiffness);
    const float actual = h * (spring.damping + h * spring.stiffness);
    const float shrink = cAntiRollBarReferenceStep / h;
    return actual > 0.0f ? antiRollBarImpulse * (reference / actual) * shrink * shrink : antiRollBarImpulse;
}

/// Everything one wheel's suspension rows need during one velocity solve.
struct SuspensionRow {
    Wheel* wheel = nullptr;
    /// Where the suspension force acts.
    RVec3 point;
    Vec3 normal;
    /// Spring row (soft): active, 1 / (K + gamma), gamma and bias.
    bool spring = false;
    float springMass = 0.0f;
    float gamma = 0.0f;
    float bias = 0.0f;
    /// Bump stop row: active, 1 / K and the push-out speed.
    bool bumpStop = false;
    float bumpStopMass = 0.0f;
    float bumpStopPush = 0.0f;
};

} // namespace

VehicleConstraint::VehicleConstraint(Body& vehicleBody, const VehicleConstraintSettings& settings)
    : Constraint(settings),
      mBody(&vehicleBody),
      mForward(settings.mForward),
      mUp(settings.mUp),
      mAntiRollBars(settings.mAntiRollBars)
{
    SetMaxPitchRollAngle(settings.mMaxPitchRollAngle);

    if (settings.mController != nullptr) {
        mController = settings.mController->ConstructController(*this);
    } else {
        Trace("JoltShim: vehicle constraint without controller settings; using a default wheeled controller");
        const WheeledVehicleControllerSettings defaults;
        mController = defaults.ConstructController(*this);
    }
    mWheels.reserve(settings.mWheels.size());
    for (const Ref<WheelSettings>& wheel : settings.mWheels)
        mWheels.push_back(mController->ConstructWheel(*wheel));

    for (const VehicleAntiRollBar& bar : mAntiRollBars)
        if (bar.mLeftWheel < 0 || bar.mRightWheel < 0 || bar.mLeftWheel >= int(mWheels.size()) ||
            bar.mRightWheel >= int(mWheels.size()))
            Trace("JoltShim: anti-roll bar names a wheel the vehicle does not have; the bar is ignored");
}

VehicleConstraint::~VehicleConstraint()
{
    for (Wheel* wheel : mWheels)
        delete wheel;
    delete mController;
}

void VehicleConstraint::SetMaxPitchRollAngle(float maxPitchRollAngle)
{
    mMaxPitchRollAngle = maxPitchRollAngle;
    mCosMaxPitchRollAngle = Cos(maxPitchRollAngle);
}

void VehicleConstraint::castWheel(PhysicsSystem& system, uint index)
{
    Wheel& wheel = *mWheels[index];
    const WheelSettings& settings = *wheel.mSettings;
    const Quat rotation = mBody->GetRotation();

    // Wheel frame in body space, turned by the steer angle.
    const Quat steer = Quat::sRotation(settings.mSteeringAxis, wheel.mSteerAngle);
    const Vec3 wheelUp = steer * settings.mWheelUp;
    const Vec3 wheelForwardUnsteered = steer * settings.mWheelForward;
    const Vec3 wheelRight = wheelForwardUnsteered.Cross(wheelUp).Normalized();
    const Vec3 wheelForward = wheelUp.Cross(wheelRight).Normalized();

    Shim::WheelCast cast;
    cast.system = &system;
    cast.vehicleBody = mBody;
    cast.origin = mBody->GetPosition() + rotation * settings.mPosition;
    cast.direction = (rotation * settings.mSuspensionDirection).Normalized();
    cast.length = settings.mSuspensionMaxLength + settings.mRadius;

    Shim::WheelHit hit;
    if (mVehicleCollisionTester == nullptr || !mVehicleCollisionTester->ShimCastWheel(cast, hit)) {
        wheel.mContactBodyID = BodyID();
        wheel.mContactBody = nullptr;
        wheel.mContactPosition = cast.origin + cast.direction * cast.length;
        wheel.mContactPointVelocity = Vec3::sZero();
        wheel.mContactNormal = Vec3::sZero();
        wheel.mContactLongitudinal = Vec3::sZero();
        wheel.mContactLateral = Vec3::sZero();
        wheel.mSuspensionLength = settings.mSuspensionMaxLength;
        wheel.mHitHardPoint = false;
        wheel.mSuspensionLambda = 0.0f;
        wheel.mBumpStopLambda = 0.0f;
        wheel.mLongitudinalLambda = 0.0f;
        wheel.mLateralLambda = 0.0f;
        return;
    }

    wheel.mContactBodyID = hit.body->GetID();
    wheel.mContactBody = hit.body;
    wheel.mContactPosition = hit.position;
    wheel.mContactNormal = hit.normal;
    wheel.mContactPointVelocity = hit.body->IsStatic() ? Vec3::sZero() : hit.body->GetPointVelocity(hit.position);
    wheel.mSuspensionLength = std::max(0.0f, hit.distance - settings.mRadius);
    wheel.mHitHardPoint = wheel.mSuspensionLength < settings.mSuspensionMinLength;

    // Rolling direction on the ground: perpendicular to the normal and the axle, pointing the wheel's way.
    const Vec3 worldRight = rotation * wheelRight;
    const Vec3 worldForward = rotation * wheelForward;
    Vec3 longitudinal = hit.normal.Cross(worldRight);
    longitudinal = longitudinal.IsNearZero(1.0e-12f) ? perpendicular(hit.normal) : longitudinal.Normalized();
    if (longitudinal.Dot(worldForward) < 0.0f)
        longitudinal = -longitudinal;
    wheel.mContactLongitudinal = longitudinal;
    wheel.mContactLateral = longitudinal.Cross(hit.normal).Normalized();
}

void VehicleConstraint::OnStep(const PhysicsStepListenerContext& context)
{
    PhysicsSystem& system = *context.mPhysicsSystem;
    const float h = context.mDeltaTime;

    const Vec3 gravity = system.GetGravity();
    if (!gravity.IsNearZero())
        mWorldUp = (-gravity).Normalized();

    mController->PreCollide(h, system);
    for (uint i = 0; i < uint(mWheels.size()); ++i)
        castWheel(system, i);

    // Anti-roll bars: a bias on each wheel's spring row, pushing the more compressed side up.
    for (Wheel* wheel : mWheels)
        wheel->mAntiRollBarImpulse = 0.0f;
    for (const VehicleAntiRollBar& bar : mAntiRollBars) {
        if (bar.mLeftWheel < 0 || bar.mRightWheel < 0 || bar.mLeftWheel >= int(mWheels.size()) ||
            bar.mRightWheel >= int(mWheels.size()))
            continue;
        Wheel& left = *mWheels[size_t(bar.mLeftWheel)];
        Wheel& right = *mWheels[size_t(bar.mRightWheel)];
        const auto bias = Shim::antiRollBarImpulses(left.HasContact(), left.mSuspensionLength, right.HasContact(),
                                                    right.mSuspensionLength, bar.mStiffness, h);
        left.mAntiRollBarImpulse = bias[0];
        right.mAntiRollBarImpulse = bias[1];
    }

    mController->PostCollide(h, system);

    // Keep the vehicle awake while it is driven or anything still turns.
    if (mBody->GetAllowSleeping() && !mController->AllowSleep())
        Shim::Access::bulletBody(*mBody).setDeactivationTime(0.0f);
}

void VehicleConstraint::ShimSolveVelocity(PhysicsSystem& system, float deltaTime)
{
    const float h = deltaTime;
    if (h <= 0.0f || !mBody->IsActive())
        return;
    btRigidBody& rigidBody = Shim::Access::bulletBody(*mBody);
    if (rigidBody.getInvMass() <= 0.0f)
        return;
    const PhysicsSettings& physicsSettings = system.GetPhysicsSettings();
    const float baumgarte = physicsSettings.mBaumgarte;

    // The velocity Jolt would solve on: this step's gravity and damping already applied.
    const Vec3 linear0 = Shim::toJolt(rigidBody.getLinearVelocity());
    const Vec3 angular0 = Shim::toJolt(rigidBody.getAngularVelocity());
    const Vec3 gravity = system.GetGravity() * Shim::Access::data(*mBody).gravityFactor;
    const Vec3 linearPredicted =
        (linear0 + gravity * h) * std::max(0.0f, 1.0f - joltDamping(rigidBody.getLinearDamping()) * h);
    const Vec3 angularPredicted =
        angular0 * std::max(0.0f, 1.0f - joltDamping(rigidBody.getAngularDamping()) * h);

    Shim::ChassisVelocity chassis;
    chassis.linear = linearPredicted;
    chassis.angular = angularPredicted;
    chassis.inverseMass = rigidBody.getInvMass();
    const btMatrix3x3& inverseInertia = rigidBody.getInvInertiaTensorWorld();
    for (int row = 0; row < 3; ++row)
        chassis.inverseInertia.rows[size_t(row)] = Shim::toJolt(inverseInertia.getRow(row));
    chassis.centerOfMass = mBody->GetCenterOfMassPosition();

    const Quat rotation = mBody->GetRotation();
    const Vec3 inverseInertiaLocal = Shim::toJolt(rigidBody.getInvInertiaDiagLocal());
    const float warmStartRatio = mPreviousSolveDeltaTime > 0.0f ? h / mPreviousSolveDeltaTime : 0.0f;

    // Set up the suspension rows and warm-start every row but the longitudinal one.
    SuspensionRow rows[32];
    Array<SuspensionRow> moreRows;
    const size_t numWheels = mWheels.size();
    SuspensionRow* row = rows;
    if (numWheels > std::size(rows)) {
        moreRows.resize(numWheels);
        row = moreRows.data();
    }
    size_t numRows = 0;
    for (Wheel* wheel : mWheels) {
        if (!wheel->HasContact())
            continue;
        const WheelSettings& settings = *wheel->mSettings;
        SuspensionRow& r = row[numRows++];
        r.wheel = wheel;
        r.normal = wheel->mContactNormal;
        r.point = settings.mEnableSuspensionForcePoint
                      ? mBody->GetPosition() + rotation * settings.mSuspensionForcePoint
                      : wheel->mContactPosition;
        const float inverseMass = chassis.inverseEffectiveMass(r.point, r.normal);

        if (settings.mSuspensionMaxLength > settings.mSuspensionMinLength) {
            const Vec3 midTravel = settings.mPosition + settings.mSuspensionDirection *
                                                            (0.5f * (settings.mSuspensionMinLength +
                                                                     settings.mSuspensionMaxLength));
            const float sprung = Shim::sprungMass(chassis.inverseMass, inverseInertiaLocal, midTravel, mUp);
            const float cosine = (rotation * settings.mSuspensionDirection).Dot(-r.normal);
            const Shim::SpringConstants spring = Shim::springConstants(settings.mSuspensionSpring, sprung, cosine);
            const float extension =
                wheel->mSuspensionLength - settings.mSuspensionMaxLength - settings.mSuspensionPreloadLength;
            const float softness = h * (spring.damping + h * spring.stiffness);
            r.spring = true;
            if (softness > 0.0f) {
                r.gamma = 1.0f / softness;
                r.bias = antiRollBarBias(wheel->mAntiRollBarImpulse, h, spring) +
                         h * spring.stiffness * r.gamma * extension;
            } else {
                // No spring given: a rigid row held at its rest length.
                r.gamma = 0.0f;
                r.bias = antiRollBarBias(wheel->mAntiRollBarImpulse, h, spring) + (baumgarte / h) * extension;
            }
            r.springMass = 1.0f / (inverseMass + r.gamma);
            wheel->mSuspensionLambda *= warmStartRatio;
        } else {
            wheel->mSuspensionLambda = 0.0f;
        }

        if (wheel->mSuspensionLength < settings.mSuspensionMinLength) {
            r.bumpStop = true;
            r.bumpStopMass = 1.0f / inverseMass;
            r.bumpStopPush = (baumgarte / h) * (settings.mSuspensionMinLength - wheel->mSuspensionLength);
            wheel->mBumpStopLambda *= warmStartRatio;
        } else {
            wheel->mBumpStopLambda = 0.0f;
        }

        wheel->mLateralLambda *= warmStartRatio;
        wheel->mLongitudinalLambda = 0.0f;
        chassis.applyImpulse(r.normal * (wheel->mSuspensionLambda + wheel->mBumpStopLambda), r.point);
        chassis.applyImpulse(wheel->mContactLateral * wheel->mLateralLambda, wheel->mContactPosition);
    }

    // Pitch/roll limit: a one-sided row on the angular velocity about the tilt axis.
    bool limitTilt = false;
    Vec3 tiltAxis = mPitchRollRotationAxis;
    float tiltMass = 0.0f;
    float tiltBias = 0.0f;
    float tiltLambda = 0.0f;
    if (mMaxPitchRollAngle < JPH_PI) {
        const Vec3 up = rotation * mUp;
        const float cosine = up.Dot(mWorldUp);
        if (cosine < mCosMaxPitchRollAngle) {
            const Vec3 axis = mWorldUp.Cross(up);
            if (!axis.IsNearZero(1.0e-12f))
                tiltAxis = mPitchRollRotationAxis = axis.Normalized();
            const float inverse = tiltAxis.Dot(chassis.inverseInertia * tiltAxis);
            if (inverse > 0.0f) {
                limitTilt = true;
                tiltMass = 1.0f / inverse;
                tiltBias = (baumgarte / h) * (ACos(cosine) - mMaxPitchRollAngle);
            }
        }
    }

    for (uint iteration = 0; iteration < physicsSettings.mNumVelocitySteps; ++iteration) {
        for (size_t i = 0; i < numRows; ++i) {
            SuspensionRow& r = row[i];
            Wheel& wheel = *r.wheel;
            if (r.spring) {
                const float speed = r.normal.Dot(chassis.pointVelocity(r.point) - wheel.mContactPointVelocity);
                const float delta = r.springMass * (-speed - r.gamma * wheel.mSuspensionLambda - r.bias);
                const float total = std::max(0.0f, wheel.mSuspensionLambda + delta);
                chassis.applyImpulse(r.normal * (total - wheel.mSuspensionLambda), r.point);
                wheel.mSuspensionLambda = total;
            }
            if (r.bumpStop) {
                const float speed = r.normal.Dot(chassis.pointVelocity(r.point) - wheel.mContactPointVelocity);
                const float delta = r.bumpStopMass * (-speed + r.bumpStopPush);
                const float total = std::max(0.0f, wheel.mBumpStopLambda + delta);
                chassis.applyImpulse(r.normal * (total - wheel.mBumpStopLambda), r.point);
                wheel.mBumpStopLambda = total;
            }
        }

        mController->SolveTyres(chassis);

        if (limitTilt) {
            const float delta = tiltMass * (tiltAxis.Dot(chassis.angular) + tiltBias);
            const float total = std::max(0.0f, tiltLambda + delta);
            chassis.angular -= chassis.inverseInertia * tiltAxis * (total - tiltLambda);
            tiltLambda = total;
        }
    }

    // Hand the change back to Bullet, which applies its own gravity and damping on top.
    rigidBody.setLinearVelocity(Shim::toBullet(linear0 + (chassis.linear - linearPredicted)));
    rigidBody.setAngularVelocity(Shim::toBullet(angular0 + (chassis.angular - angularPredicted)));

    // A dynamic ground takes the opposite of what the wheels gave the chassis.
    for (size_t i = 0; i < numRows; ++i) {
        const Wheel& wheel = *row[i].wheel;
        if (wheel.mContactBody == nullptr || !wheel.mContactBody->IsDynamic())
            continue;
        const Vec3 impulse = row[i].normal * (wheel.mSuspensionLambda + wheel.mBumpStopLambda) +
                             wheel.mContactLongitudinal * wheel.mLongitudinalLambda +
                             wheel.mContactLateral * wheel.mLateralLambda;
        btRigidBody& ground = Shim::Access::bulletBody(*wheel.mContactBody);
        ground.activate(true);
        ground.applyImpulse(Shim::toBullet(-impulse),
                            Shim::toBullet(wheel.mContactPosition - wheel.mContactBody->GetCenterOfMassPosition()));
    }
    mPreviousSolveDeltaTime = h;
}

} // namespace JPH
