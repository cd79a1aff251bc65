// The vehicle's parts on their own: defaults, differential, gearbox, engine, tyre slip, anti-roll bars and the
// implicit drivetrain solve.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Vehicle/VehicleAntiRollBar.h>
#include <Jolt/Physics/Vehicle/VehicleConstraint.h>
#include <Jolt/Physics/Vehicle/VehicleDifferential.h>
#include <Jolt/Physics/Vehicle/VehicleEngine.h>
#include <Jolt/Physics/Vehicle/VehicleTransmission.h>
#include <Jolt/Physics/Vehicle/WheeledVehicleController.h>

#include "Physics/Vehicle/VehicleMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using namespace JPH;

namespace {

constexpr float cStep = 1.0f / 60.0f;

void expectCurve(const LinearCurve& curve, const std::vector<std::pair<float, float>>& points)
{
    ASSERT_EQ(curve.mPoints.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_FLOAT_EQ(curve.mPoints[i].mX, points[i].first) << "point " << i;
        EXPECT_FLOAT_EQ(curve.mPoints[i].mY, points[i].second) << "point " << i;
    }
}

} // namespace

TEST(VehicleDefaults, SettingsRecordsStartAtTheLibraryDefaults)
{
    const WheelSettingsWV wheel;
    EXPECT_EQ(wheel.mPosition, Vec3::sZero());
    EXPECT_EQ(wheel.mSuspensionForcePoint, Vec3::sZero());
    EXPECT_EQ(wheel.mSuspensionDirection, Vec3(0, -1, 0));
    EXPECT_EQ(wheel.mSteeringAxis, Vec3(0, 1, 0));
    EXPECT_EQ(wheel.mWheelUp, Vec3(0, 1, 0));
    EXPECT_EQ(wheel.mWheelForward, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(wheel.mSuspensionMinLength, 0.3f);
    EXPECT_FLOAT_EQ(wheel.mSuspensionMaxLength, 0.5f);
    EXPECT_FLOAT_EQ(wheel.mSuspensionPreloadLength, 0.0f);
    EXPECT_EQ(wheel.mSuspensionSpring.mMode, ESpringMode::FrequencyAndDamping);
    EXPECT_FLOAT_EQ(wheel.mSuspensionSpring.mFrequency, 1.5f);
    EXPECT_FLOAT_EQ(wheel.mSuspensionSpring.mDamping, 0.5f);
    EXPECT_FLOAT_EQ(wheel.mRadius, 0.3f);
    EXPECT_FLOAT_EQ(wheel.mWidth, 0.1f);
    EXPECT_FALSE(wheel.mEnableSuspensionForcePoint);
    EXPECT_FLOAT_EQ(wheel.mInertia, 0.9f);
    EXPECT_FLOAT_EQ(wheel.mAngularDamping, 0.2f);
    EXPECT_FLOAT_EQ(wheel.mMaxSteerAngle, DegreesToRadians(70.0f));
    expectCurve(wheel.mLongitudinalFriction, {{0.0f, 0.0f}, {0.06f, 1.2f}, {0.2f, 1.0f}});
    expectCurve(wheel.mLateralFriction, {{0.0f, 0.0f}, {3.0f, 1.2f}, {20.0f, 1.0f}});
    EXPECT_FLOAT_EQ(wheel.mMaxBrakeTorque, 1500.0f);
    EXPECT_FLOAT_EQ(wheel.mMaxHandBrakeTorque, 4000.0f);

    const VehicleEngineSettings engine;
    EXPECT_FLOAT_EQ(engine.mMaxTorque, 500.0f);
    EXPECT_FLOAT_EQ(engine.mMinRPM, 1000.0f);
    EXPECT_FLOAT_EQ(engine.mMaxRPM, 6000.0f);
    expectCurve(engine.mNormalizedTorque, {{0.0f, 0.8f}, {0.66f, 1.0f}, {1.0f, 0.8f}});
    EXPECT_FLOAT_EQ(engine.mInertia, 0.5f);
    EXPECT_FLOAT_EQ(engine.mAngularDamping, 0.2f);

    const VehicleTransmissionSettings gearbox;
    EXPECT_EQ(gearbox.mMode, ETransmissionMode::Auto);
    EXPECT_EQ(gearbox.mGearRatios, (Array<float>{2.66f, 1.78f, 1.3f, 1.0f, 0.74f}));
    EXPECT_EQ(gearbox.mReverseGearRatios, (Array<float>{-2.90f}));
    EXPECT_FLOAT_EQ(gearbox.mSwitchTime, 0.5f);
    EXPECT_FLOAT_EQ(gearbox.mClutchReleaseTime, 0.3f);
    EXPECT_FLOAT_EQ(gearbox.mSwitchLatency, 0.5f);
    EXPECT_FLOAT_EQ(gearbox.mShiftUpRPM, 4000.0f);
    EXPECT_FLOAT_EQ(gearbox.mShiftDownRPM, 2000.0f);
    EXPECT_FLOAT_EQ(gearbox.mClutchStrength, 10.0f);
    const VehicleTransmission running;
    EXPECT_EQ(running.GetCurrentGear(), 0);
    EXPECT_FLOAT_EQ(running.GetClutchFriction(), 1.0f);
    EXPECT_FALSE(running.IsSwitchingGear());

    const VehicleDifferentialSettings differential;
    EXPECT_EQ(differential.mLeftWheel, -1);
    EXPECT_EQ(differential.mRightWheel, -1);
    EXPECT_FLOAT_EQ(differential.mDifferentialRatio, 3.42f);
    EXPECT_FLOAT_EQ(differential.mLeftRightSplit, 0.5f);
    EXPECT_FLOAT_EQ(differential.mLimitedSlipRatio, 1.4f);
    EXPECT_FLOAT_EQ(differential.mEngineTorqueRatio, 1.0f);

    const VehicleAntiRollBar bar;
    EXPECT_EQ(bar.mLeftWheel, 0);
    EXPECT_EQ(bar.mRightWheel, 1);
    EXPECT_FLOAT_EQ(bar.mStiffness, 1000.0f);

    const WheeledVehicleControllerSettings controller;
    EXPECT_TRUE(controller.mDifferentials.empty());
    EXPECT_FLOAT_EQ(controller.mDifferentialLimitedSlipRatio, 1.4f);

    const VehicleConstraintSettings constraint;
    EXPECT_EQ(constraint.mUp, Vec3(0, 1, 0));
    EXPECT_EQ(constraint.mForward, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(constraint.mMaxPitchRollAngle, JPH_PI);
    EXPECT_TRUE(constraint.mWheels.empty());
    EXPECT_TRUE(constraint.mAntiRollBars.empty());
    EXPECT_EQ(constraint.mController.GetPtr(), nullptr);
}

TEST(VehicleDifferential, LimitedSlipMovesTorqueToTheSlowerWheel)
{
    VehicleDifferentialSettings differential; // split 0.5, limited-slip ratio 1.4
    struct Case {
        float left, right;             // wheel speeds, rad/s
        float expectLeft, expectRight; // torque fractions
    };
    const Case cases[] = {
        {10.0f, 10.0f, 0.5f, 0.5f},  // equal speeds: the base split
        {10.0f, 12.0f, 0.75f, 0.25f}, // ratio 1.2: half-way locked
        {12.0f, 10.0f, 0.25f, 0.75f}, // mirrored
        {10.0f, 20.0f, 1.0f, 0.0f},  // beyond the ratio: all to the slower wheel
        {-10.0f, -12.0f, 0.75f, 0.25f}, // reversing counts speeds, not signs
        {0.0f, 0.0f, 0.5f, 0.5f},    // standing still
    };
    for (const Case& c : cases) {
        float left = -1.0f;
        float right = -1.0f;
        differential.CalculateTorqueRatio(c.left, c.right, left, right);
        EXPECT_NEAR(left, c.expectLeft, 1e-5f) << c.left << " / " << c.right;
        EXPECT_NEAR(right, c.expectRight, 1e-5f) << c.left << " / " << c.right;
    }

    differential.mLimitedSlipRatio = FLT_MAX; // open differential
    differential.mLeftRightSplit = 0.3f;
    float left = 0.0f;
    float right = 0.0f;
    differential.CalculateTorqueRatio(10.0f, 30.0f, left, right);
    EXPECT_FLOAT_EQ(left, 0.7f);
    EXPECT_FLOAT_EQ(right, 0.3f);
}

namespace {

/// The game's gearbox, driven step by step with scripted engine speeds.
class GearboxScript {
public:
    GearboxScript()
    {
        mGearbox.mSwitchTime = 0.3f;
        mGearbox.mShiftUpRPM = 4500.0f;
        mGearbox.mShiftDownRPM = 1500.0f;
    }

    /// Runs `seconds` of steps; returns the clutch friction seen after each step.
    std::vector<float> run(float seconds, float rpm, float input, bool canShiftUp = true)
    {
        std::vector<float> clutch;
        for (int i = 0; i < int(seconds / cStep + 0.5f); ++i) {
            mGearbox.Update(cStep, rpm, input, canShiftUp);
            EXPECT_LE(mGearbox.GetCurrentGear(), 5);
            clutch.push_back(mGearbox.GetClutchFriction());
        }
        return clutch;
    }
    /// Steps until the gearbox is in `gear`; returns the time that took, or a negative value after `limit` s.
    float runUntilGear(int gear, float rpm, float input, float limit)
    {
        for (int i = 1; i <= int(limit / cStep + 0.5f); ++i) {
            mGearbox.Update(cStep, rpm, input, true);
            if (mGearbox.GetCurrentGear() == gear)
                return float(i) * cStep;
        }
        return -1.0f;
    }
    int gear() const { return mGearbox.GetCurrentGear(); }
    VehicleTransmission& gearbox() { return mGearbox; }

private:
    VehicleTransmission mGearbox;
};

} // namespace

TEST(VehicleTransmission, AutomaticGearboxShiftsInOrder)
{
    GearboxScript script;

    // Phase 1: from neutral into first without a switch time; the clutch closes over 0.3 s.
    std::vector<float> clutch = script.run(cStep, 1000.0f, 1.0f);
    EXPECT_EQ(script.gear(), 1);
    EXPECT_FLOAT_EQ(clutch.back(), 0.0f);
    EXPECT_FALSE(script.gearbox().IsSwitchingGear());
    clutch = script.run(0.3f, 1000.0f, 1.0f);
    EXPECT_NEAR(clutch[8], 0.5f, 0.01f); // 9 of 18 steps
    EXPECT_FLOAT_EQ(clutch.back(), 1.0f);
    for (size_t i = 1; i < clutch.size(); ++i)
        EXPECT_GT(clutch[i], clutch[i - 1]);

    // Phase 2: the latency (0.5 s) blocks an upshift even above the shift-up speed.
    script.run(0.45f, 4600.0f, 1.0f);
    EXPECT_EQ(script.gear(), 1);
    const float waited = script.runUntilGear(2, 4600.0f, 1.0f, 0.1f);
    EXPECT_GT(waited, 0.0f);

    // Phase 3: the upshift opens the clutch for 0.3 s, then releases it over 0.3 s.
    clutch = script.run(0.6f, 3000.0f, 1.0f);
    EXPECT_TRUE(std::all_of(clutch.begin(), clutch.begin() + 17, [](float c) { return c == 0.0f; }));
    EXPECT_GT(clutch[19], 0.0f);
    EXPECT_LT(clutch[30], 1.0f);
    EXPECT_FLOAT_EQ(clutch.back(), 1.0f);
    script.run(0.6f, 3000.0f, 1.0f); // let the latency run out

    // Phase 4: wheels that slip block an upshift; a low engine speed shifts down.
    script.run(1.0f, 4600.0f, 1.0f, false);
    EXPECT_EQ(script.gear(), 2);
    script.run(cStep, 1400.0f, 1.0f);
    EXPECT_EQ(script.gear(), 1);
    script.run(2.0f, 1400.0f, 1.0f);
    EXPECT_EQ(script.gear(), 1); // first gear is the lowest while driving

    // Phase 5: asking for the other direction goes straight into reverse.
    EXPECT_GT(script.runUntilGear(2, 4600.0f, 1.0f, 2.0f), 0.0f);
    script.run(cStep, 3000.0f, -1.0f);
    EXPECT_EQ(script.gear(), -1);
    EXPECT_FLOAT_EQ(script.gearbox().GetCurrentRatio(), -2.90f);
    script.run(2.0f, 4600.0f, -1.0f);
    EXPECT_EQ(script.gear(), -1); // only one reverse gear

    // Phase 6: no input below the shift-down speed drops to neutral.
    script.run(cStep, 3000.0f, 1.0f);
    EXPECT_EQ(script.gear(), 1);
    script.run(1.5f, 3000.0f, 1.0f); // switch, clutch release and latency
    script.run(cStep, 1000.0f, 0.0f);
    EXPECT_EQ(script.gear(), 0);
    EXPECT_FLOAT_EQ(script.gearbox().GetCurrentRatio(), 0.0f);

    // Phase 7: full speed for a long time ends in fifth, never beyond.
    script.run(cStep, 1000.0f, 1.0f);
    script.run(20.0f, 4600.0f, 1.0f);
    EXPECT_EQ(script.gear(), 5);
    EXPECT_FLOAT_EQ(script.gearbox().GetCurrentRatio(), 0.74f);
}

TEST(VehicleEngine, TorqueCurveOverRpmAndDampingDownToIdle)
{
    VehicleEngineSettings settings;
    settings.mMaxTorque = 150.0f;
    settings.mMinRPM = 800.0f;
    settings.mMaxRPM = 5000.0f;
    VehicleEngine engine;
    static_cast<VehicleEngineSettings&>(engine) = settings;

    engine.SetCurrentRPM(3300.0f); // x = 3300 / 5000 = 0.66: the top of the curve
    EXPECT_NEAR(engine.GetTorque(1.0f), 150.0f, 1e-3f);
    EXPECT_NEAR(engine.GetTorque(0.5f), 75.0f, 1e-3f);
    engine.SetCurrentRPM(800.0f); // x = 0.16
    EXPECT_NEAR(engine.GetTorque(1.0f), 150.0f * (0.8f + 0.2f * 0.16f / 0.66f), 1e-3f);
    EXPECT_NEAR(engine.GetTorque(1.0f), 127.27f, 0.01f);

    engine.SetCurrentRPM(9000.0f);
    EXPECT_FLOAT_EQ(engine.GetCurrentRPM(), 5000.0f);
    engine.ApplyDamping(cStep);
    EXPECT_NEAR(engine.GetCurrentRPM(), 5000.0f * (1.0f - 0.2f * cStep), 1e-2f);
    for (int i = 0; i < 6000; ++i)
        engine.ApplyDamping(cStep);
    EXPECT_FLOAT_EQ(engine.GetCurrentRPM(), 800.0f);
    EXPECT_TRUE(engine.AllowSleep());

    engine.ApplyTorque(10.0f, 0.1f); // 2 rad/s more on 0.5 kg m^2
    EXPECT_NEAR(engine.GetAngularVelocity(), 800.0f / VehicleEngine::cAngularVelocityToRPM + 2.0f, 1e-3f);
    EXPECT_FALSE(engine.AllowSleep());
}

TEST(VehicleTyre, SlipRatioAndSlipAngle)
{
    EXPECT_NEAR(Shim::slipRatio(6.0f, 5.0f), 0.2f, 1e-6f);   // wheel surface faster than the ground
    EXPECT_NEAR(Shim::slipRatio(0.0f, 5.0f), 1.0f, 1e-6f);   // locked at speed
    EXPECT_NEAR(Shim::slipRatio(0.0f, -5.0f), 1.0f, 1e-6f);  // locked while rolling backwards
    EXPECT_NEAR(Shim::slipRatio(5.0f, 5.0f), 0.0f, 1e-6f);   // rolling freely
    EXPECT_NEAR(Shim::slipRatio(0.01f, 0.0f), 10.0f, 1e-4f); // spinning at rest: ground speed counts as 1 mm/s

    EXPECT_NEAR(Shim::slipAngle(3.0f, Vec3(0, 0, 0) + Vec3(4, 0, -3)), 0.9273f, 1e-4f);
    EXPECT_NEAR(Shim::slipAngle(-3.0f, Vec3(4, 0, 3)), 0.9273f, 1e-4f);
    EXPECT_FLOAT_EQ(Shim::slipAngle(0.0f, Vec3(0.0005f, 0, 0)), 0.0f);
    EXPECT_NEAR(Shim::slipAngle(0.0f, Vec3(1, 0, 0)), JPH_PI / 2.0f, 1e-6f);
}

TEST(VehicleAntiRollBar, BiasPushesTheCompressedSideOnlyWithBothWheelsDown)
{
    const auto both = Shim::antiRollBarImpulses(true, 0.12f, true, 0.14f, 2000.0f, cStep);
    EXPECT_NEAR(both[0], -0.6667f, 1e-3f);
    EXPECT_NEAR(both[1], 0.6667f, 1e-3f);
    const auto airborne = Shim::antiRollBarImpulses(true, 0.12f, false, 0.14f, 2000.0f, cStep);
    EXPECT_FLOAT_EQ(airborne[0], 0.0f);
    EXPECT_FLOAT_EQ(airborne[1], 0.0f);
}

TEST(VehicleDrivetrain, ClutchCouplesEngineAndWheelsWithoutCreatingMomentum)
{
    // One wheel with ratio 1: the clutch torque is internal, so I_e w_e + I_w W grows by exactly h T.
    Shim::DrivenWheel wheel;
    wheel.angularVelocity = 10.0f;
    wheel.inertia = 0.9f;
    wheel.torqueFraction = 1.0f;
    wheel.ratio = 1.0f;
    const float engine = Shim::solveDrivetrain(100.0f, 0.5f, 150.0f, 10.0f, &wheel, 1, cStep);
    EXPECT_NEAR(0.5f * engine + 0.9f * wheel.angularVelocity, 0.5f * 100.0f + 0.9f * 10.0f + cStep * 150.0f, 1e-3f);
    EXPECT_LT(engine, 100.0f + cStep * 150.0f / 0.5f); // the clutch held the engine back
    EXPECT_GT(wheel.angularVelocity, 10.0f);          // and drove the wheel

    // A very strong clutch locks them: both turn at the same speed through the ratio.
    Shim::DrivenWheel pair[2];
    for (Shim::DrivenWheel& w : pair) {
        w.inertia = 0.9f;
        w.torqueFraction = 0.5f;
        w.ratio = 9.0f;
    }
    pair[0].angularVelocity = 5.0f;
    pair[1].angularVelocity = 5.0f;
    const float locked = Shim::solveDrivetrain(200.0f, 0.5f, 0.0f, 1.0e6f, pair, 2, cStep);
    EXPECT_NEAR(locked, 9.0f * pair[0].angularVelocity, 0.01f * locked);
    EXPECT_NEAR(pair[0].angularVelocity, pair[1].angularVelocity, 1e-3f);

    // An open clutch leaves the wheels alone, however large their external impulses are.
    Shim::DrivenWheel braked = wheel;
    braked.angularVelocity = 7.0f;
    braked.externalImpulse = 3.0f;
    const float free = Shim::solveDrivetrain(100.0f, 0.5f, 50.0f, 0.0f, &braked, 1, cStep);
    EXPECT_NEAR(free, 100.0f + cStep * 50.0f / 0.5f, 1e-3f);
    EXPECT_NEAR(braked.angularVelocity, 7.0f, 1e-5f);
}
