/*
 * Drives a wheeled vehicle constraint. PreCollide sets steer angles from the driver input. Once
 * contacts are known, PostCollide damps and turns the wheels, measures tyre slip and grip, passes
 * engine torque through the differentials and clutch in an implicit drivetrain solve, updates the
 * gearbox and applies the brakes. SolveTyres then turns the accumulated longitudinal and lateral
 * tyre impulses into chassis impulses, clamped by grip times suspension load. Each step's
 * longitudinal impulse feeds the next step's drivetrain ground estimate, rescaled by
 * mPreviousDeltaTime.
 */
#include <Jolt/Jolt.h>
#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/PhysicsSystem.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include "Physics/Vehicle/VehicleMath.h"

#include <cfloat>
#include <cmath>

namespace JPH {

WheelSettingsWV::WheelSettingsWV()
{
    // The longitudinal curve is sampled over the slip ratio and peaks at 1.2 at 0.06. The lateral
    // curve is sampled over the slip angle in degrees and peaks at 1.2 at 3 degrees.
    mLongitudinalFriction.Reserve(3);
    mLongitudinalFriction.AddPoint(0.0f, 0.0f);
    mLongitudinalFriction.AddPoint(0.06f, 1.2f);
    mLongitudinalFriction.AddPoint(0.2f, 1.0f);

    mLateralFriction.Reserve(3);
    mLateralFriction.AddPoint(0.0f, 0.0f);
    mLateralFriction.AddPoint(3.0f, 1.2f);
    mLateralFriction.AddPoint(20.0f, 1.0f);
}

WheelWV::WheelWV(const WheelSettingsWV& settings) : Wheel(settings) {}

VehicleController* WheeledVehicleControllerSettings::ConstructController(VehicleConstraint& constraint) const
{
    return new WheeledVehicleController(*this, constraint);
}

WheeledVehicleController::WheeledVehicleController(const WheeledVehicleControllerSettings& settings,
                                                   VehicleConstraint& constraint)
    : VehicleController(constraint),
      mDifferentials(settings.mDifferentials),
      mDifferentialLimitedSlipRatio(settings.mDifferentialLimitedSlipRatio)
{
    // Assigning through the settings base copies only the settings, leaving the engine's runtime
    // state alone. The engine then starts at idle RPM.
    static_cast<VehicleEngineSettings&>(mEngine) = settings.mEngine;
    mEngine.SetCurrentRPM(mEngine.mMinRPM);
    static_cast<VehicleTransmissionSettings&>(mTransmission) = settings.mTransmission;
}

Wheel* WheeledVehicleController::ConstructWheel(const WheelSettings& settings) const
{
    if (const auto* settingsWV = dynamic_cast<const WheelSettingsWV*>(&settings))
        return new WheelWV(*settingsWV);

    // A plain WheelSettings has no inertia, brakes or friction curves: give it the defaults of a wheeled one.
    Trace("JoltShim: wheel settings of a wheeled vehicle are not WheelSettingsWV; using its defaults");
    auto* converted = new WheelSettingsWV();
    // Copies the base settings onto fresh defaults. The wheel keeps a pointer to this object, so
    // it must stay alive with the wheel.
    static_cast<WheelSettings&>(*converted) = settings;
    return new WheelWV(*converted);
}

float WheeledVehicleController::GetWheelSpeedAtClutch() const
{
    // Averages wheel speed times differential ratio over every valid differential wheel, skipping
    // out-of-range indices and counting a wheel listed twice twice. The average goes through the
    // gear ratio to an RPM at the clutch, or 0 when no wheel counts.
    float speed = 0.0f;
    int count = 0;
    for (const VehicleDifferentialSettings& d : mDifferentials)
        for (int index : {d.mLeftWheel, d.mRightWheel})
            if (index >= 0 && index < int(mConstraint.GetWheels().size())) {
                speed += mConstraint.GetWheel(uint(index))->GetAngularVelocity() * d.mDifferentialRatio;
                ++count;
            }
    if (count == 0)
        return 0.0f;
    return speed / float(count) * mTransmission.GetCurrentRatio() * VehicleEngine::cAngularVelocityToRPM;
}

bool WheeledVehicleController::AllowSleep() const
{
    // Sleep needs no forward input, gearbox and engine at rest, and every wheel turning slower
    // than 10 degrees per second.
    if (mForwardInput != 0.0f || !mTransmission.AllowSleep() || !mEngine.AllowSleep())
        return false;
    for (const Wheel* wheel : mConstraint.GetWheels())
        if (std::abs(wheel->GetAngularVelocity()) > DegreesToRadians(10.0f))
            return false;
    return true;
}

void WheeledVehicleController::PreCollide([[maybe_unused]] float deltaTime,
                                          [[maybe_unused]] PhysicsSystem& physicsSystem)
{
    // Steering has no ramp here: the driver input is the steer fraction (positive right, so a negative angle).
    for (Wheel* wheel : mConstraint.GetWheels())
        wheel->SetSteerAngle(-mRightInput * static_cast<WheelWV*>(wheel)->GetSettings()->mMaxSteerAngle);
}

void WheeledVehicleController::PostCollide(float deltaTime, [[maybe_unused]] PhysicsSystem& physicsSystem)
{
    const float h = deltaTime;
    const Body& chassis = *mConstraint.GetVehicleBody();

    // Wheels: spin damping, rotation angle, slip and grip.
    for (Wheel* base : mConstraint.GetWheels()) {
        auto* wheel = static_cast<WheelWV*>(base);
        const WheelSettingsWV& settings = *wheel->GetSettings();
        // The damping factor is clamped at 0 so a long step cannot reverse the spin.
        wheel->mAngularVelocity *= std::max(0.0f, 1.0f - settings.mAngularDamping * h);
        // fmod keeps the angle within one turn; its sign follows the spin.
        wheel->mAngle = std::fmod(wheel->mAngle + wheel->mAngularVelocity * h, 2.0f * JPH_PI);

        // An airborne wheel has no slip or grip, so SolveTyres skips it and the drivetrain treats
        // it as not gripping.
        if (!wheel->HasContact()) {
            wheel->mLongitudinalSlip = 0.0f;
            wheel->mLateralSlip = 0.0f;
            wheel->mCombinedLongitudinalFriction = 0.0f;
            wheel->mCombinedLateralFriction = 0.0f;
            continue;
        }
        // The velocity of the chassis relative to the ground body at the contact, with its normal
        // part removed.
        Vec3 relative = chassis.GetPointVelocity(wheel->mContactPosition) - wheel->mContactPointVelocity;
        relative -= wheel->mContactNormal * relative.Dot(wheel->mContactNormal);
        const float longitudinalSpeed = relative.Dot(wheel->mContactLongitudinal);
        wheel->mLongitudinalSlip =
            Shim::slipRatio(wheel->mAngularVelocity * settings.mRadius, longitudinalSpeed);
        wheel->mLateralSlip = Shim::slipAngle(longitudinalSpeed, relative);

        // Tyre and ground friction combine as the geometric mean, as for bodies.
        const float groundFriction = wheel->mContactBody != nullptr ? wheel->mContactBody->GetFriction() : 0.0f;
        // Example: a curve value of 1.2 on ground friction 0.8 gives sqrt(0.96), about 0.98. With
        // no contact body the grip is 0.
        wheel->mCombinedLongitudinalFriction =
            Sqrt(std::max(0.0f, settings.mLongitudinalFriction.GetValue(wheel->mLongitudinalSlip) * groundFriction));
        wheel->mCombinedLateralFriction = Sqrt(std::max(
            0.0f, settings.mLateralFriction.GetValue(RadiansToDegrees(wheel->mLateralSlip)) * groundFriction));
    }

    // Engine: the throttle only reaches it through the clutch.
    const float rpmBefore = mEngine.GetCurrentRPM();
    // In Auto mode the throttle is scaled by clutch engagement, so the engine does not rev freely
    // while the clutch is open. The magnitude is used because reverse comes from the gear ratio.
    const float throttle = mTransmission.mMode == ETransmissionMode::Auto
                               ? std::abs(mForwardInput) * mTransmission.GetClutchFriction()
                               : std::abs(mForwardInput);
    // Damping comes first, so GetTorque samples the curve at the damped RPM.
    mEngine.ApplyDamping(h);
    const float engineTorque = mEngine.GetTorque(throttle);

    const bool drivenWheelsGrip = updateDrivetrain(h, engineTorque);

    // Gearbox: shift up only when the driven wheels grip and the engine is not slowing down.
    const bool canShiftUp = drivenWheelsGrip && mEngine.GetCurrentRPM() >= rpmBefore;
    mTransmission.Update(h, mEngine.GetCurrentRPM(), mForwardInput, canShiftUp);

    // Brakes: a brake stronger than the wheel's spin locks it; the rest of its torque becomes an impulse the
    // tyre may pass to the ground.
    for (Wheel* base : mConstraint.GetWheels()) {
        auto* wheel = static_cast<WheelWV*>(base);
        const WheelSettingsWV& settings = *wheel->GetSettings();
        // spinTorque is the torque that would stop the wheel within this step. Example: 20 rad/s,
        // 1.2 kg m^2 and h 1/60 give 1440 N m. A 1500 N m brake locks the wheel and leaves (60 /
        // 60) / 0.3 m, about 3.3 N s, for the tyre.
        const float brakeTorque = mBrakeInput * settings.mMaxBrakeTorque + mHandBrakeInput * settings.mMaxHandBrakeTorque;
        const float spinTorque = std::abs(wheel->mAngularVelocity) * settings.mInertia / h;
        if (brakeTorque > spinTorque) {
            wheel->mAngularVelocity = 0.0f;
            wheel->mBrakeImpulse = (brakeTorque - spinTorque) * h / settings.mRadius;
        } else {
            // brakeTorque is at most spinTorque here, so the wheel slows towards zero without
            // reversing.
            wheel->mAngularVelocity -= Sign(wheel->mAngularVelocity) * brakeTorque * h / settings.mInertia;
            wheel->mBrakeImpulse = 0.0f;
        }
    }
    // Stored so the next step can rescale this step's tyre impulses to its own length.
    mPreviousDeltaTime = h;
}

bool WheeledVehicleController::updateDrivetrain(float deltaTime, float engineTorque)
{
    const float h = deltaTime;
    const int numWheels = int(mConstraint.GetWheels().size());
    const float gearRatio = mTransmission.GetCurrentRatio();
    // Neutral or an out-of-range gear gives ratio 0 and opens the clutch completely.
    const float clutchStrength =
        gearRatio != 0.0f ? mTransmission.GetClutchFriction() * mTransmission.mClutchStrength : 0.0f;

    // Share of the engine torque per differential; with several, torque moves towards the slowest axle.
    Array<float>& shares = mDifferentialShares;
    shares.assign(mDifferentials.size(), 0.0f);
    for (size_t d = 0; d < mDifferentials.size(); ++d)
        shares[d] = mDifferentials[d].mEngineTorqueRatio;
    // Torque moves between differentials only when there are at least two and a limited-slip ratio
    // is set.
    if (mDifferentials.size() > 1 && mDifferentialLimitedSlipRatio < FLT_MAX) {
        Array<float>& speeds = mDifferentialSpeeds;
        speeds.assign(mDifferentials.size(), 0.0f);
        float slowest = FLT_MAX;
        float fastest = 0.0f;
        for (size_t d = 0; d < mDifferentials.size(); ++d) {
            const VehicleDifferentialSettings& diff = mDifferentials[d];
            float sum = 0.0f;
            int count = 0;
            for (int index : {diff.mLeftWheel, diff.mRightWheel})
                if (index >= 0 && index < numWheels) {
                    sum += std::abs(mConstraint.GetWheel(uint(index))->GetAngularVelocity()) * diff.mDifferentialRatio;
                    ++count;
                }
            // The 1e-3 floor keeps fastest / slowest finite when an axle is stopped or has no
            // valid wheel.
            speeds[d] = std::max(1.0e-3f, count > 0 ? sum / float(count) : 0.0f);
            slowest = std::min(slowest, speeds[d]);
            fastest = std::max(fastest, speeds[d]);
        }
        if (fastest > slowest) {
            // Blends the configured shares towards a split proportional to how far each axle is
            // below the fastest. Example: two axles at 0.5 each, speeds 10 and 12, ratio 1.4: lock
            // 0.5 and spread 2 give the slower axle 0.25 + 0.5 = 0.75 and the faster 0.25.
            const float lock = mDifferentialLimitedSlipRatio > 1.0f
                                   ? std::min(1.0f, (fastest / slowest - 1.0f) / (mDifferentialLimitedSlipRatio - 1.0f))
                                   : 1.0f;
            float spread = 0.0f;
            for (float speed : speeds)
                spread += fastest - speed;
            for (size_t d = 0; d < mDifferentials.size(); ++d)
                shares[d] = (1.0f - lock) * shares[d] + lock * (fastest - speeds[d]) / spread;
        }
    }

    // The driven wheels with their torque fractions, ratios and estimated external impulses.
    Shim::DrivenWheel driven[Shim::cMaxDrivenWheels];
    int drivenIndex[Shim::cMaxDrivenWheels];
    int numDriven = 0;
    bool grip = true;
    for (size_t d = 0; d < mDifferentials.size(); ++d) {
        const VehicleDifferentialSettings& diff = mDifferentials[d];
        const bool hasLeft = diff.mLeftWheel >= 0 && diff.mLeftWheel < numWheels;
        const bool hasRight = diff.mRightWheel >= 0 && diff.mRightWheel < numWheels;
        // A differential with one valid wheel gives it the whole share; with both, the split comes
        // from CalculateTorqueRatio.
        float left = hasLeft ? 1.0f : 0.0f;
        float right = hasRight ? 1.0f : 0.0f;
        if (hasLeft && hasRight)
            diff.CalculateTorqueRatio(mConstraint.GetWheel(uint(diff.mLeftWheel))->GetAngularVelocity(),
                                      mConstraint.GetWheel(uint(diff.mRightWheel))->GetAngularVelocity(), left, right);
        const std::pair<bool, std::pair<int, float>> sides[] = {{hasLeft, {diff.mLeftWheel, left}},
                                                                {hasRight, {diff.mRightWheel, right}}};
        for (const auto& [present, side] : sides) {
            if (!present || numDriven >= Shim::cMaxDrivenWheels)
                continue;
            const auto* wheel = static_cast<const WheelWV*>(mConstraint.GetWheel(uint(side.first)));
            const WheelSettingsWV& settings = *wheel->GetSettings();
            Shim::DrivenWheel& w = driven[numDriven];
            w.angularVelocity = wheel->mAngularVelocity;
            w.inertia = settings.mInertia;
            w.torqueFraction = side.second * shares[d];
            w.ratio = gearRatio * diff.mDifferentialRatio;
            const float brakeTorque =
                mBrakeInput * settings.mMaxBrakeTorque + mHandBrakeInput * settings.mMaxHandBrakeTorque;
            // The brake impulse opposes the spin, or, for a wheel at rest, the way the drive would
            // turn it. It enters the solve as E_i, reducing I_i W_i.
            const float direction = wheel->mAngularVelocity != 0.0f ? Sign(wheel->mAngularVelocity) : Sign(w.ratio);
            w.externalImpulse = direction * h * brakeTorque;
            // Estimates the ground reaction as the previous step's longitudinal impulse rescaled
            // to this step, times the radius. A positive impulse slows the wheel, matching its
            // sign in SolveTyres.
            if (wheel->HasContact() && mPreviousDeltaTime > 0.0f)
                w.externalImpulse += (h / mPreviousDeltaTime) * wheel->mLongitudinalLambda * settings.mRadius;
            drivenIndex[numDriven++] = side.first;

            // Any torque-carrying wheel that is airborne or slips above 0.1 blocks upshifts.
            if (w.torqueFraction > 0.0f && (!wheel->HasContact() || wheel->mLongitudinalSlip > 0.1f))
                grip = false;
        }
    }

    const float engineSpeed = Shim::solveDrivetrain(mEngine.GetAngularVelocity(), mEngine.mInertia, engineTorque,
                                                    clutchStrength, driven, numDriven, h);
    for (int i = 0; i < numDriven; ++i)
        mConstraint.GetWheel(uint(drivenIndex[i]))->mAngularVelocity = driven[i].angularVelocity;
    // The solved engine speed is unclamped; SetCurrentRPM clamps it into min..max.
    mEngine.SetCurrentRPM(engineSpeed * VehicleEngine::cAngularVelocityToRPM);
    return grip;
}

// Sequential-impulse tyre rows. Each call adds to the lambdas accumulated on the wheel and clamps
// the totals, so repeated calls converge. load is the suspension impulse, which makes each limit
// an impulse too.
void WheeledVehicleController::SolveTyres(Shim::ChassisVelocity& chassis)
{
    for (Wheel* base : mConstraint.GetWheels()) {
        auto* wheel = static_cast<WheelWV*>(base);
        if (!wheel->HasContact())
            continue;
        const WheelSettingsWV& settings = *wheel->GetSettings();
        const RVec3 point = wheel->mContactPosition;
        const float load = wheel->GetSuspensionLambda();

        // Longitudinal.
        const Vec3 longitudinal = wheel->mContactLongitudinal;
        const float longitudinalSpeed =
            longitudinal.Dot(chassis.pointVelocity(point) - wheel->mContactPointVelocity);
        const float longitudinalLimit = wheel->mCombinedLongitudinalFriction * load;
        if (wheel->mBrakeImpulse > 0.0f) {
            // Locked wheel: the brake impulse slows the car down, never speeds it up.
            const float brake = std::min(wheel->mBrakeImpulse, longitudinalLimit);
            // Moving forward, the total may lie only in [-brake, 0]; moving backward, only in [0,
            // brake].
            const float low = longitudinalSpeed >= 0.0f ? -brake : 0.0f;
            const float high = longitudinalSpeed >= 0.0f ? 0.0f : brake;
            // The impulse that would bring the contact's longitudinal speed to zero.
            const float delta = -longitudinalSpeed / chassis.inverseEffectiveMass(point, longitudinal);
            const float total = Clamp(wheel->mLongitudinalLambda + delta, low, high);
            chassis.applyImpulse(longitudinal * (total - wheel->mLongitudinalLambda), point);
            wheel->mLongitudinalLambda = total;
        } else {
            // Rolling wheel: the impulse that makes the tyre roll on the ground, limited by its grip; the wheel
            // takes the reaction (a wheel spinning faster than the ground pushes the car and slows down). Both the
            // wheel and the chassis respond to the impulse, so both enter its effective mass: counting the wheel alone
            // overshoots by 1 + K I_w / r^2, and once that passes 2 (a light car on small heavy wheels, as the game's)
            // the iterations diverge and the tyre force bangs between its grip limits, shaking the car and spinning
            // the wheels on long steps.
            const float wanted =
                (wheel->mAngularVelocity * settings.mRadius - longitudinalSpeed) /
                (settings.mRadius * settings.mRadius / settings.mInertia + chassis.inverseEffectiveMass(point, longitudinal));
            const float total =
                Clamp(wheel->mLongitudinalLambda + wanted, -longitudinalLimit, longitudinalLimit);
            const float delta = total - wheel->mLongitudinalLambda;
            chassis.applyImpulse(longitudinal * delta, point);
            // The wheel takes the opposite angular impulse, delta * r.
            wheel->mAngularVelocity -= delta * settings.mRadius / settings.mInertia;
            wheel->mLongitudinalLambda = total;
        }

        // Lateral.
        const Vec3 lateral = wheel->mContactLateral;
        const float lateralSpeed = lateral.Dot(chassis.pointVelocity(point) - wheel->mContactPointVelocity);
        const float lateralLimit = wheel->mCombinedLateralFriction * load;
        // The lateral row removes sideways sliding, up to the grip limit, in either direction.
        const float delta = -lateralSpeed / chassis.inverseEffectiveMass(point, lateral);
        const float total = Clamp(wheel->mLateralLambda + delta, -lateralLimit, lateralLimit);
        chassis.applyImpulse(lateral * (total - wheel->mLateralLambda), point);
        wheel->mLateralLambda = total;
    }
}

} // namespace JPH
