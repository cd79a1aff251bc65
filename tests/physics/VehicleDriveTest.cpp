// The game's car driving in the real world: it stands on its wheels, launches, shifts up, brakes, steers,
// reverses, flies, and survives long frames and teleports, on a flat static mesh.

#include "VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace layertest;
using namespace vehicletest;
using JPH::Vec3;

namespace {

constexpr float cDt = 1.0f / 60.0f;
constexpr float cGravity = 9.81f;

/// A flat world with the game's car settled on its wheels.
class SettledCar : public ::testing::Test {
protected:
    SettledCar() : floor(world.addFloor()), car(world)
    {
        world.simulate(2.0f);
        settledHeight = car.position().GetY();
        world.contacts.added.clear();
    }

    /// Heading of the nose in the ground plane, radians (0 = -Z, positive towards +X).
    float heading() { return std::atan2(car.nose().GetX(), -car.nose().GetZ()); }

    World world;
    JPH::BodyID floor;
    Car car;
    float settledHeight = 0.0f;
};

TEST_F(SettledCar, StandsOnItsSpringsWithTheBodyClearOfTheGround)
{
    world.simulate(5.0f);
    EXPECT_TRUE(world.contacts.added.empty()); // the wheels are rays: the body never touches the floor
    EXPECT_EQ(car.wheelsTouching(), 4);
    EXPECT_TRUE(world.bodies().IsActive(car.id)); // the car never sleeps
    const float gap = car.position().GetY() - cCarHalfExtent.GetY();
    EXPECT_GT(gap, 0.05f);

    // Sag of each spring: m g / 4 over the stiffness from the sprung mass at mid travel.
    const float m = 150.0f; // the body's mass
    const float frequency = CarTuning{}.wheels.front().suspensionFrequency; // every wheel's spring is the same
    const float inertiaX = m / 3.0f * (0.15f * 0.15f + 0.5f * 0.5f);
    const float inertiaZ = m / 3.0f * (0.25f * 0.25f + 0.15f * 0.15f);
    const float sprung = 1.0f / (1.0f / m + 0.39f * 0.39f / inertiaX + 0.2f * 0.2f / inertiaZ);
    const float stiffness = sprung * std::pow(2.0f * JPH::JPH_PI * frequency, 2.0f);
    const float sag = m * cGravity / (4.0f * stiffness);
    EXPECT_NEAR(sag, 0.016f, 0.001f);
    for (int w = 0; w < 4; ++w) {
        const float compression = car.wheel(w).GetSettings()->mSuspensionMaxLength - car.wheel(w).GetSuspensionLength();
        EXPECT_NEAR(compression, sag, 0.15f * sag) << "wheel " << w;
        EXPECT_EQ(car.wheel(w).GetContactBodyID(), floor);
        EXPECT_GT(car.wheel(w).GetContactNormal().GetY(), 0.999f);
    }
}

TEST_F(SettledCar, HardLaunchSpinsTheRearWheelsAndMovesTowardsMinusZ)
{
    car.controller->SetDriverInput(1.0f, 0.0f, 0.0f, 0.0f);
    world.simulate(cDt);
    EXPECT_EQ(car.controller->GetTransmission().GetCurrentGear(), 1);

    bool flagged = false; // the game's skid rule: slip above 0.5, on the ground, moving faster than 0.2 m/s
    for (int i = 0; i < 60 && !flagged; ++i) {
        world.simulate(cDt);
        for (int w = 2; w < 4; ++w)
            flagged |= std::abs(car.wheel(w).mLongitudinalSlip) > 0.5f && car.wheel(w).HasContact() &&
                       car.velocity().Length() > 0.2f;
    }
    EXPECT_TRUE(flagged);
    EXPECT_GT(car.wheel(2).GetAngularVelocity() * cWheelRadius, car.forwardSpeed()); // spinning faster than it rolls
    EXPECT_LT(car.position().GetZ(), -0.01f);
    EXPECT_GT(car.forwardSpeed(), 0.2f);
    EXPECT_LT(std::abs(car.velocity().GetX()), 0.05f);
}

TEST_F(SettledCar, FullThrottleShiftsUpGearByGear)
{
    car.controller->SetDriverInput(1.0f, 0.0f, 0.0f, 0.0f);
    struct Sample {
        float time;
        int gear;
        float rpm;
    };
    std::vector<Sample> log;
    float lowest = settledHeight;
    for (int i = 0; i < 15 * 60; ++i) {
        world.simulate(cDt);
        log.push_back({float(i + 1) * cDt, car.controller->GetTransmission().GetCurrentGear(),
                       car.controller->GetEngine().GetCurrentRPM()});
        lowest = std::min(lowest, car.position().GetY());
        ASSERT_TRUE(world.bodies().IsActive(car.id)) << "slept at " << log.back().time;
    }

    // Every change is one gear up, after the engine passed the shift-up speed.
    const float shiftUpRPM = CarTuning{}.gearbox.shiftUpRPM;
    std::vector<int> gears {log.front().gear};
    std::ostringstream changes; // each gear change, for the failure messages
    for (size_t i = 1; i < log.size(); ++i)
        if (log[i].gear != log[i - 1].gear) {
            changes << "  " << log[i].time << " s: gear " << log[i - 1].gear << " -> " << log[i].gear << " at "
                    << log[i - 1].rpm << " rpm\n";
            EXPECT_EQ(log[i].gear, log[i - 1].gear + 1) << "at " << log[i].time << " s";
            EXPECT_GT(log[i - 1].rpm, shiftUpRPM) << "at " << log[i].time << " s";
            gears.push_back(log[i].gear);
        }
    ASSERT_GE(gears.size(), 3u) << "gear changes:\n" << changes.str();
    EXPECT_EQ(gears[0], 1) << "gear changes:\n" << changes.str();
    EXPECT_EQ(gears[1], 2) << "gear changes:\n" << changes.str();
    EXPECT_EQ(gears[2], 3) << "gear changes:\n" << changes.str();

    EXPECT_GT(car.forwardSpeed(), 8.0f);
    EXPECT_LT(car.position().GetZ(), -60.0f);
    EXPECT_LT(std::abs(heading()), JPH::DegreesToRadians(2.0f));
    EXPECT_GT(lowest, settledHeight - 0.05f); // never sinks into the floor
    EXPECT_EQ(car.wheelsTouching(), 4);
}

TEST_F(SettledCar, BrakeStopsTheCarWithoutRollingBack)
{
    car.launchAt(8.0f);
    car.controller->SetDriverInput(0.0f, 0.0f, 1.0f, 0.0f);
    float stoppedAfter = -1.0f;
    float furthest = 0.0f;
    float rolledBack = 0.0f;
    bool wheelsLocked = false;
    for (int i = 0; i < 4 * 60; ++i) {
        world.simulate(cDt);
        furthest = std::min(furthest, car.position().GetZ());
        rolledBack = std::max(rolledBack, car.position().GetZ() - furthest);
        wheelsLocked |= car.wheel(0).GetAngularVelocity() == 0.0f && car.wheel(2).GetAngularVelocity() == 0.0f;
        if (stoppedAfter < 0.0f && car.velocity().Length() < 0.1f)
            stoppedAfter = float(i + 1) * cDt;
    }
    EXPECT_TRUE(wheelsLocked);
    EXPECT_GT(stoppedAfter, 0.0f);
    EXPECT_LT(stoppedAfter, 4.0f);
    EXPECT_LT(car.velocity().Length(), 0.01f);
    // The body pitches back on its springs when it stops (a few millimetres); the tyres do not roll back.
    EXPECT_LT(rolledBack, 0.01f);
    EXPECT_LT(std::abs(heading()), JPH::DegreesToRadians(2.0f));
}

TEST_F(SettledCar, SteeringTurnsTheWayAsked)
{
    struct Case {
        float right;      // steering input
        float frontSteer; // expected front steer angle (positive = left)
        float yawSign;    // sign of the yaw rate about +Y
    };
    const Case cases[] = {{1.0f, -0.785398185f, -1.0f}, {-1.0f, 0.785398185f, 1.0f}};
    for (const Case& c : cases) {
        world.bodies().SetPositionAndRotation(car.id, Vec3(0, settledHeight, 0), JPH::Quat::sIdentity(),
                                              JPH::EActivation::Activate);
        world.bodies().SetAngularVelocity(car.id, Vec3::sZero());
        car.launchAt(5.0f);
        car.controller->SetDriverInput(0.3f, c.right, 0.0f, 0.0f);
        float yawRate = 0.0f;
        for (int i = 0; i < 2 * 60; ++i) {
            world.simulate(cDt);
            if (i == 30)
                yawRate = world.bodies().GetAngularVelocity(car.id).GetY();
        }
        EXPECT_NEAR(car.wheel(0).GetSteerAngle(), c.frontSteer, 1e-6f);
        EXPECT_NEAR(car.wheel(1).GetSteerAngle(), c.frontSteer, 1e-6f);
        EXPECT_FLOAT_EQ(car.wheel(2).GetSteerAngle(), 0.0f);
        EXPECT_FLOAT_EQ(car.wheel(3).GetSteerAngle(), 0.0f);
        EXPECT_GT(yawRate * c.yawSign, 0.3f) << "right " << c.right;
        EXPECT_GT(car.position().GetX() * -c.yawSign, 0.5f) << "right " << c.right; // right turn: towards +X
        // Full lock at 5 m/s asks more grip than the narrow car can take without lifting its inner wheels; the
        // roll limit keeps it from tipping over.
        EXPECT_LT(car.tilt(), JPH::DegreesToRadians(35.0f));
        EXPECT_GE(car.wheelsTouching(), 2);
    }
}

TEST_F(SettledCar, ReverseInputBacksTowardsPlusZ)
{
    car.controller->SetDriverInput(-1.0f, 0.0f, 0.0f, 0.0f);
    world.simulate(cDt);
    EXPECT_EQ(car.controller->GetTransmission().GetCurrentGear(), -1);
    world.simulate(2.0f);
    EXPECT_EQ(car.controller->GetTransmission().GetCurrentGear(), -1);
    EXPECT_LT(car.forwardSpeed(), -0.5f);
    EXPECT_GT(car.position().GetZ(), 0.3f);
    EXPECT_LT(car.wheel(2).GetAngularVelocity(), 0.0f);
}

TEST_F(SettledCar, LongFramesKeepItStandingStill)
{
    for (float frame : {0.5f, 2.0f, 1.0f}) {
        world.system.Update(frame, 1, &world.temp, &world.jobs);
        EXPECT_NEAR(car.position().GetY(), settledHeight, 0.01f) << frame;
        EXPECT_LT(car.tilt(), JPH::DegreesToRadians(1.0f)) << frame;
        EXPECT_LT(car.velocity().Length(), 0.05f) << frame;
        EXPECT_EQ(car.wheelsTouching(), 4) << frame;
        EXPECT_TRUE(world.temp.IsEmpty());
    }
}

TEST_F(SettledCar, OneWholeSecondWhileDrivingStaysOnTheFloor)
{
    car.controller->SetDriverInput(1.0f, 0.5f, 0.0f, 0.0f);
    world.simulate(3.0f);
    world.system.Update(1.0f, 1, &world.temp, &world.jobs);
    EXPECT_GT(car.position().GetY(), settledHeight - 0.05f);
    EXPECT_LT(car.position().GetY(), settledHeight + 0.2f);
    EXPECT_EQ(car.wheelsTouching(), 4);
    EXPECT_LT(car.tilt(), JPH::DegreesToRadians(30.0f));
}

TEST_F(SettledCar, RollLimitKeepsItFromFlipping)
{
    struct Case {
        float limit;  // maximum pitch/roll angle
        bool upright; // expected to land on its wheels
    };
    for (const Case& c : {Case {JPH::DegreesToRadians(30.0f), true}, Case {JPH::JPH_PI, false}}) {
        car.constraint->SetMaxPitchRollAngle(c.limit);
        // Half a metre up with a hard kick about the long axis: free, it would roll over before landing.
        world.bodies().SetPositionAndRotation(car.id, Vec3(0, settledHeight + 0.5f, 0), JPH::Quat::sIdentity(),
                                              JPH::EActivation::Activate);
        world.bodies().SetLinearVelocity(car.id, Vec3::sZero());
        world.bodies().SetAngularVelocity(car.id, Vec3(0, 0, 8.0f));
        float largest = 0.0f;
        for (int i = 0; i < 3 * 60; ++i) {
            world.simulate(cDt);
            largest = std::max(largest, car.tilt());
        }
        if (c.upright) {
            EXPECT_LT(largest, JPH::DegreesToRadians(40.0f)); // at most one step beyond the limit
            EXPECT_LT(car.tilt(), JPH::DegreesToRadians(5.0f));
            EXPECT_EQ(car.wheelsTouching(), 4);
        } else {
            EXPECT_GT(largest, JPH::DegreesToRadians(90.0f));
        }
    }
}

TEST_F(SettledCar, TeleportKeepsTheDrivetrain)
{
    car.controller->SetDriverInput(1.0f, 0.0f, 0.0f, 0.0f);
    world.simulate(2.0f);
    const int gear = car.controller->GetTransmission().GetCurrentGear();
    const float rpm = car.controller->GetEngine().GetCurrentRPM();
    const float spin = car.wheel(2).GetAngularVelocity();

    const Vec3 target(5.0f, 1.0f, 3.0f);
    world.bodies().SetPositionAndRotation(car.id, target, JPH::Quat::sIdentity(), JPH::EActivation::Activate);
    world.bodies().SetLinearVelocity(car.id, Vec3::sZero());
    world.bodies().SetAngularVelocity(car.id, Vec3::sZero());
    EXPECT_TRUE(car.position().IsClose(target, 1e-10f));
    EXPECT_EQ(car.rotation(), JPH::Quat::sIdentity());
    EXPECT_TRUE(car.velocity().IsNearZero());
    EXPECT_TRUE(world.bodies().IsActive(car.id));
    EXPECT_EQ(car.controller->GetTransmission().GetCurrentGear(), gear);
    EXPECT_FLOAT_EQ(car.controller->GetEngine().GetCurrentRPM(), rpm);
    EXPECT_FLOAT_EQ(car.wheel(2).GetAngularVelocity(), spin);

    // 1 m up the wheels hang free; after the fall they stand again.
    car.controller->SetDriverInput(0.0f, 0.0f, 0.0f, 0.0f);
    world.simulate(cDt);
    EXPECT_EQ(car.wheelsTouching(), 0);
    world.simulate(3.0f);
    EXPECT_EQ(car.wheelsTouching(), 4);
    EXPECT_NEAR(car.position().GetY(), settledHeight, 0.02f);
}

TEST(VehicleInTheAir, WheelsFindNothingAndSpinFreely)
{
    World world;
    world.addFloor();
    Car car(world, {Vec3(0, 3.0f, 0)});
    car.controller->SetDriverInput(1.0f, 0.0f, 0.0f, 0.0f);
    world.simulate(0.1f);
    const float spinBefore = car.wheel(2).GetAngularVelocity();
    world.simulate(0.3f);
    for (int w = 0; w < 4; ++w) {
        const JPH::WheelWV& wheel = car.wheel(w);
        EXPECT_FALSE(wheel.HasContact());
        EXPECT_TRUE(wheel.GetContactBodyID().IsInvalid());
        EXPECT_FLOAT_EQ(wheel.mLongitudinalSlip, 0.0f);
        EXPECT_FLOAT_EQ(wheel.mLateralSlip, 0.0f);
        EXPECT_FLOAT_EQ(wheel.GetSuspensionLength(), wheel.GetSettings()->mSuspensionMaxLength);
        EXPECT_FLOAT_EQ(wheel.GetSuspensionLambda(), 0.0f);
    }
    EXPECT_GT(car.wheel(2).GetAngularVelocity(), spinBefore + 1.0f);
    EXPECT_LT(std::abs(car.velocity().GetX()) + std::abs(car.velocity().GetZ()), 1e-3f);
}

TEST(VehicleInTheAir, RotationAngleWrapsAndKeepsItsSign)
{
    for (float spin : {10.0f, -10.0f}) {
        World world;
        world.addFloor();
        Car car(world, {.position = Vec3(0, 10.0f, 0), .frontWheelAngularDamping = 0.0f});
        car.wheel(0).SetAngularVelocity(spin);
        world.simulate(1.0f);
        EXPECT_NEAR(car.wheel(0).GetRotationAngle(), std::fmod(spin, 2.0f * JPH::JPH_PI), 1e-3f) << spin;
        EXPECT_FLOAT_EQ(car.wheel(0).GetAngularVelocity(), spin);
    }
}

TEST(VehicleSetUp, WheelsNeedTheStepListenerAndTheTestersLayer)
{
    struct Case {
        JPH::ObjectLayer testerLayer;
        bool addStepListener;
        bool wheelsTouch;
    };
    const Case cases[] = {
        {MOVER, true, true},
        {STILL, true, false}, // a still tester sees no still ground (the filters refuse still-still)
        {MOVER, false, false}, // without the step listener nobody casts the wheels
    };
    for (const Case& c : cases) {
        World world;
        world.addFloor();
        Car car(world, {.testerLayer = c.testerLayer, .addStepListener = c.addStepListener});
        world.simulate(2.0f);
        EXPECT_EQ(car.wheelsTouching(), c.wheelsTouch ? 4 : 0) << c.testerLayer << " " << c.addStepListener;
        if (c.wheelsTouch) {
            EXPECT_GT(car.position().GetY(), 0.3f);
        } else {
            // The body falls onto the floor and rests on its box.
            EXPECT_NEAR(car.position().GetY(), cCarHalfExtent.GetY(), 0.03f);
            EXPECT_FALSE(world.contacts.added.empty());
        }
    }
}

TEST(VehicleGround, SlopeLimitAndBackFacesDecideWhatIsGround)
{
    struct Case {
        const char* name;
        float slopeDegrees; // rotation of the ground quad about X
        bool flipped;       // wound clockwise seen from above
        bool contact;
    };
    const Case cases[] = {
        {"flat", 0.0f, false, true},
        {"30 degree ramp", 30.0f, false, true},
        {"85 degree face", 85.0f, false, false},
        {"clockwise plane", 0.0f, true, false},
    };
    for (const Case& c : cases) {
        World world;
        const float h = 2.0f;
        JPH::TriangleList quad;
        const Vec3 a(-h, 0, -h), b(-h, 0, h), d(h, 0, h), e(h, 0, -h);
        if (c.flipped) {
            quad.emplace_back(a, d, b);
            quad.emplace_back(a, e, d);
        } else {
            quad.emplace_back(a, b, d);
            quad.emplace_back(a, d, e);
        }
        world.addMesh(quad, Vec3::sZero(), JPH::Quat::sRotation(Vec3::sAxisX(), JPH::DegreesToRadians(c.slopeDegrees)));
        // Hold the car where a rear wheel's ray crosses the ground at the origin.
        Car car(world, {Vec3(-0.2f, 0.32f, -0.39f)});
        world.simulate(cDt);
        EXPECT_EQ(car.wheel(3).HasContact(), c.contact) << c.name;
    }
}

} // namespace
