#include "Counter.h"

#include "Geometry.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

// Centre of each box, at car height.
glm::vec3 inside(uint32_t box)
{
    const Checkpoint& c = g_checkpoints[box];
    return {(c.xMin + c.xMax) * 0.5f, 0.1f, (c.zMin + c.zMax) * 0.5f};
}

// Two points at car height on either side of a box, across its thinner side and clear of it: a
// frame that goes from the first to the second jumps over the box.
std::pair<glm::vec3, glm::vec3> eitherSideOf(uint32_t box)
{
    const Checkpoint& c = g_checkpoints[box];
    const glm::vec3 centre = inside(box);
    const bool thinInZ = c.zMax - c.zMin <= c.xMax - c.xMin;
    const float reach = (thinInZ ? c.zMax - c.zMin : c.xMax - c.xMin) * 0.5f + 1.0f;
    const glm::vec3 across = thinInZ ? glm::vec3(0.0f, 0.0f, reach) : glm::vec3(reach, 0.0f, 0.0f);
    return {centre - across, centre + across};
}

const glm::vec3 kOffTrack{100.0f, 0.1f, 100.0f};

// Drives the race logic with a fake clock: each step sets the clock, then runs one frame at a position.
class RaceLogicTest : public testing::Test {
protected:
    RaceState race;
    double now = 0.0;
    RaceClock clock = [this] { return now; };

    std::string frameAt(double time, glm::vec3 position)
    {
        now = time;
        testing::internal::CaptureStdout();
        updateCheckpoints(race, position, clock);
        return testing::internal::GetCapturedStdout();
    }

    // One lap from the start box at `start`, reaching checkpoints 1..4 and the finish at the given times.
    std::string lap(double start, const std::array<double, 5>& splits, bool enterStartBox = true)
    {
        if (enterStartBox) {
            frameAt(start, inside(0));
        }
        std::string out;
        for (uint32_t box = 1; box <= 5; ++box) {
            frameAt(start + splits[box - 1] - 0.001, kOffTrack);
            out += frameAt(start + splits[box - 1], inside(box));
        }
        return out;
    }
};

TEST_F(RaceLogicTest, BoxesCountOnlyInOrder)
{
    frameAt(1.0, inside(2)); // checkpoint 2 before the timing started: nothing
    EXPECT_EQ(race.checkpointIndex, 0u);
    frameAt(2.0, inside(0));
    EXPECT_EQ(race.checkpointIndex, 1u);
    EXPECT_DOUBLE_EQ(race.lapStartTime, 2.0);
    frameAt(3.0, inside(2)); // checkpoint 2 before checkpoint 1: nothing
    EXPECT_EQ(race.checkpointIndex, 1u);
    frameAt(4.0, inside(1));
    EXPECT_EQ(race.checkpointIndex, 2u);
    EXPECT_DOUBLE_EQ(race.splitTimes[0], 2.0);
    EXPECT_FALSE(race.splitChanged); // no best lap yet
}

TEST_F(RaceLogicTest, FinishedLapPrintsItsTimeAndBecomesBest)
{
    const std::string out = lap(10.0, {10, 20, 30, 40, 65.4321});
    EXPECT_EQ(out, "FINISH! Lap time: 65.4321sec\n");
    EXPECT_TRUE(race.bestChanged);
    EXPECT_DOUBLE_EQ(race.bestLapTime, 65.4321);
    EXPECT_EQ(race.checkpointIndex, 1u);
    EXPECT_DOUBLE_EQ(race.lapStartTime, 75.4321); // next lap starts at once
    EXPECT_DOUBLE_EQ(race.lapDisplayHold, 2.0);
    EXPECT_FALSE(lapReadoutRuns(race));

    // Still in the start box on the next frame: not counted again, and the flags clear.
    frameAt(75.5, inside(0));
    EXPECT_EQ(race.checkpointIndex, 1u);
    EXPECT_FALSE(race.bestChanged);
}

TEST_F(RaceLogicTest, TheHeldLapReadoutIsTheFinishedLapsOwnTime)
{
    // The finish line is crossed a few hundredths after the frame before it, and the read-out reads
    // the clock later than the lap logic: neither may show instead of the lap's time.
    frameAt(10.0, inside(0));
    for (uint32_t box = 1; box <= 4; ++box) {
        frameAt(10.0 + 10.0 * box, inside(box));
    }
    frameAt(67.10, kOffTrack);
    EXPECT_NEAR(*lapReadoutTime(race, clock), 57.10, 1e-9); // running
    const std::string out = frameAt(67.1431, inside(5));
    ASSERT_EQ(out, "FINISH! Lap time: 57.1431sec\n");
    now = 67.16; // the read-out's own, later clock reading

    ASSERT_TRUE(lapReadoutTime(race, clock).has_value());
    EXPECT_NEAR(*lapReadoutTime(race, clock), 57.1431, 1e-9);
    EXPECT_EQ(*lapReadoutTime(race, clock), race.lastLapTime);
    EXPECT_EQ(*lapReadoutTime(race, clock), race.bestLapTime);
    const std::array<uint32_t, 5> shown = lapDigitSlots(timeDigits(static_cast<float>(*lapReadoutTime(race, clock))));
    EXPECT_EQ(shown, (std::array<uint32_t, 5>{kDigitSlotBase + 0, kDigitSlotBase + 5, kDigitSlotBase + 7, kDigitSlotBase + 1,
                                               kDigitSlotBase + 4})); // 0:57:14
    EXPECT_EQ(shown, lapDigitSlots(timeDigits(static_cast<float>(race.bestLapTime))));

    // The digits stand for the hold: nothing is rewritten until it has run out, then the new lap runs.
    countDown(race.lapDisplayHold, 1.9f);
    frameAt(69.05, kOffTrack);
    EXPECT_FALSE(lapReadoutTime(race, clock).has_value());
    countDown(race.lapDisplayHold, 0.2f);
    frameAt(69.25, kOffTrack);
    EXPECT_NEAR(*lapReadoutTime(race, clock), 69.25 - 67.1431, 1e-9);

    // A slower lap is held on its own time too, while the best stays.
    for (uint32_t box = 1; box <= 4; ++box) {
        frameAt(67.1431 + 10.0 * box, inside(box));
    }
    frameAt(67.1431 + 60.5, inside(5));
    EXPECT_FALSE(race.bestChanged);
    EXPECT_NEAR(*lapReadoutTime(race, clock), 60.5, 1e-9);
    EXPECT_NEAR(race.bestLapTime, 57.1431, 1e-9);
}

TEST_F(RaceLogicTest, LongLapPrintsSixSignificantDigits)
{
    EXPECT_EQ(lap(0.0, {10, 20, 30, 40, 123.4567}), "FINISH! Lap time: 123.457sec\n");
}

TEST_F(RaceLogicTest, SplitsCompareWithBestLapFromSecondLapOn)
{
    lap(0.0, {10, 20, 30, 40, 50});
    EXPECT_FALSE(race.splitChanged);

    // Second lap starts at 50 without re-entering box 0: faster at 1, equal at 2, slower at 3.
    frameAt(59.0, inside(1));
    ASSERT_TRUE(race.splitChanged);
    EXPECT_DOUBLE_EQ(race.splitDifference, -1.0);
    EXPECT_DOUBLE_EQ(race.splitDisplayTimer, 3.0);
    EXPECT_EQ(splitDifferenceSlots(race.splitDifference)[4], kDashSlot);

    frameAt(70.0, inside(2));
    EXPECT_DOUBLE_EQ(race.splitDifference, 0.0);
    EXPECT_EQ(splitDifferenceSlots(race.splitDifference)[4], kDashSlot); // equal shows the dash

    frameAt(80.5, inside(3));
    EXPECT_DOUBLE_EQ(race.splitDifference, 0.5);
    EXPECT_EQ(splitDifferenceSlots(race.splitDifference)[4], kPlusSlot);
}

TEST_F(RaceLogicTest, EqualLapDoesNotReplaceBest)
{
    lap(0.0, {10, 20, 30, 40, 50});
    const std::string out = lap(50.0, {11, 21, 31, 41, 50}, false);
    EXPECT_EQ(out, "FINISH! Lap time: 50sec\n");
    EXPECT_FALSE(race.bestChanged);
    EXPECT_DOUBLE_EQ(race.bestSplitTimes[0], 10.0); // splits of the first lap kept

    lap(100.0, {9, 19, 29, 39, 49}, false);
    EXPECT_TRUE(race.bestChanged);
    EXPECT_DOUBLE_EQ(race.bestLapTime, 49.0);
    EXPECT_DOUBLE_EQ(race.bestSplitTimes[0], 9.0);
}

TEST(CrossedCheckpoint, AnyPathThroughTheBoxCounts)
{
    const Checkpoint thin{9.5f, 12.5f, 1.7f, 1.9f}; // 0.2 m deep, like the thinnest checkpoints
    struct Case {
        glm::vec3 from, to;
        bool crossed;
        const char* what;
    };
    const Case cases[] = {
        {{11, 0, 3}, {11, 0, 0.5f}, true, "jumps over it in one frame"},
        {{11, 0, 0.5f}, {11, 0, 3}, true, "the other way"},
        {{11, 0, 1.8f}, {11, 0, 1.8f}, true, "standing inside"},
        {{11, 0, 3}, {11, 0, 1.9f}, true, "ends on its edge"},
        {{11, 0, 3}, {11, 0, 2}, false, "stops short"},
        {{14, 0, 3}, {14, 0, 0.5f}, false, "passes beside it"},
        {{8, 0, 3}, {14, 0, 0.5f}, true, "crosses it slantwise"},
        {{8, 0, 2.5f}, {10, 0, 0.5f}, false, "cuts the corner outside it"},
        {{0, 0, 1.8f}, {20, 0, 1.8f}, true, "runs along it"},
        {{0, 0, 2.0f}, {20, 0, 2.0f}, false, "runs along beside it"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crossedCheckpoint(c.from, c.to, thin), c.crossed) << c.what;
    }
}

TEST_F(RaceLogicTest, AFrameThatJumpsOverABoxStillCountsIt)
{
    lap(0.0, {10, 20, 30, 40, 50});
    frameAt(60.0, inside(1));
    frameAt(70.0, inside(2));
    ASSERT_EQ(race.checkpointIndex, 3u);
    const auto [before, beyond] = eitherSideOf(3);
    frameAt(79.9, before); // before checkpoint 3
    frameAt(80.0, beyond); // beyond it one frame later
    EXPECT_EQ(race.checkpointIndex, 4u);
    EXPECT_DOUBLE_EQ(race.splitTimes[2], 30.0);
}

TEST_F(RaceLogicTest, ResetMidLapRestartsTimingButKeepsBest)
{
    lap(0.0, {10, 20, 30, 40, 50});
    frameAt(60.0, inside(1));
    resetRaceTiming(race);
    EXPECT_EQ(race.checkpointIndex, 0u);
    EXPECT_FALSE(lapReadoutRuns(race)); // the lap read-out stands still
    EXPECT_DOUBLE_EQ(race.bestLapTime, 50.0);
    frameAt(70.0, inside(1)); // checkpoint 1 no longer counts
    EXPECT_EQ(race.checkpointIndex, 0u);
    frameAt(80.0, inside(0));
    EXPECT_EQ(race.checkpointIndex, 1u);
    EXPECT_DOUBLE_EQ(race.lapStartTime, 80.0);

    // R puts the car back behind the start box: that jump is no path through the box. The place
    // past the box is the start mirrored through its centre, so the jump runs right across it.
    const glm::vec3 start{kCarStartPosition.x, 0.1f, kCarStartPosition.z};
    frameAt(90.0, 2.0f * inside(0) - start); // past the start box
    resetRaceTiming(race);
    frameAt(90.1, start); // the start position
    EXPECT_EQ(race.checkpointIndex, 0u);
}

TEST(TimeDigits, SplitsAndTruncates)
{
    struct Case {
        float seconds;
        TimeDigits expected;
    };
    const Case cases[] = {
        {1.999f, {0, 0, 1, 9, 9}},
        {-61.25f, {1, 0, 1, 2, 5}},
        {75.5f, {1, 1, 5, 5, 0}},
        {720.0f, {12, 0, 0, 0, 0}},
        {0.0f, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TimeDigits d = timeDigits(c.seconds);
        EXPECT_EQ((std::array<uint32_t, 5>{d.minutes, d.secondsTens, d.secondsOnes, d.tenths, d.hundredths}),
                  (std::array<uint32_t, 5>{c.expected.minutes, c.expected.secondsTens, c.expected.secondsOnes,
                                           c.expected.tenths, c.expected.hundredths}))
            << c.seconds;
    }
    timeDigits(1e30f); // huge durations still return
}

TEST(TimeDigits, ReadoutSlots)
{
    // Twelve minutes show 9 in the minutes place; digit d is slot d + 1.
    EXPECT_EQ(lapDigitSlots(timeDigits(720.0f)), (std::array<uint32_t, 5>{10, 1, 1, 1, 1}));
    // 75.5 s slower: the minute is dropped, digits 1 5 5 0 and a plus.
    EXPECT_EQ(splitDifferenceSlots(75.5), (std::array<uint32_t, 5>{2, 6, 6, 1, kPlusSlot}));
    testing::internal::CaptureStdout();
    printTimeDigits({1, 2, 3, 4, 5});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1:23:45\n");
}

TEST(RaceTimers, CountDownStopsAtZero)
{
    double timer = 0.05;
    countDown(timer, 0.03f);
    EXPECT_NEAR(timer, 0.02, 1e-6);
    countDown(timer, 1.0f);
    EXPECT_EQ(timer, 0.0);
}

TEST(VideoScreen, AdvancesAtMostOneFramePerRenderedFrame)
{
    RaceState race;
    // 20 rendered frames per second: every frame advances the video by one.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(advanceVideo(race, 0.05f));
        EXPECT_EQ(race.videoFrame, static_cast<uint32_t>(i));
    }
    // One long frame advances one video frame only, dropping the rest.
    EXPECT_TRUE(advanceVideo(race, 2.0f));
    EXPECT_EQ(race.videoFrame, 6u);
    EXPECT_EQ(race.videoTimer, 0.0);
    // A short frame accumulates.
    EXPECT_FALSE(advanceVideo(race, 0.02f));
    EXPECT_TRUE(advanceVideo(race, 0.02f));
    // The last frame wraps to the first.
    race.videoFrame = kVideoFrameCount - 1;
    EXPECT_TRUE(advanceVideo(race, 0.04f));
    EXPECT_EQ(race.videoFrame, 0u);
}

TEST(Checkpoints, BoundsAreInclusiveAndHeightIgnored)
{
    const Checkpoint box = g_checkpoints[0];
    EXPECT_TRUE(reachedCheckpoint({box.xMin, -50.0f, box.zMax}, box));
    EXPECT_TRUE(reachedCheckpoint({box.xMax, 9.0f, box.zMin}, box));
    EXPECT_FALSE(reachedCheckpoint({box.xMax + 0.001f, 0.0f, box.zMin}, box));
    // The car starts outside the start box.
    EXPECT_FALSE(reachedCheckpoint(kCarStartPosition, box));
}

TEST(IsOnTrack, PointInsideSomeTriangleProjection)
{
    GeometryData mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 5}, {5, 0, 5}, {5, 0, 5}};
    mesh.indices = {0, 1, 2, 3, 4, 5, 0}; // the last, incomplete triangle is ignored
    struct Case {
        glm::vec3 p;
        bool expected;
    };
    const Case cases[] = {
        {{0.2f, 7.0f, 0.2f}, true},  // height plays no part
        {{0.0f, 0.0f, 0.0f}, true},  // a corner counts
        {{0.6f, 0.0f, 0.6f}, false}, // beyond the hypotenuse
        {{5.0f, 0.0f, 5.0f}, false}, // a triangle without area never matches
    };
    for (Case c : cases) {
        EXPECT_EQ(is_on_track(c.p, mesh), c.expected) << c.p.x << "," << c.p.z;
    }
}

TEST(OrthoVulkan, MapsNearAndFarToZeroAndOneWithoutFlip)
{
    const glm::mat4 m = orthoVulkan(-10, 10, -5, 5, 1, 32);
    const glm::vec4 nearTop = m * glm::vec4(10, 5, 1, 1);
    const glm::vec4 farBottom = m * glm::vec4(-10, -5, 32, 1);
    EXPECT_NEAR(nearTop.x, 1.0f, 1e-6);
    EXPECT_NEAR(nearTop.y, 1.0f, 1e-6); // y up stays up
    EXPECT_NEAR(nearTop.z, 0.0f, 1e-6);
    EXPECT_NEAR(farBottom.x, -1.0f, 1e-6);
    EXPECT_NEAR(farBottom.z, 1.0f, 1e-6);
    EXPECT_EQ(m[3][3], 1.0f);
}

} // namespace
