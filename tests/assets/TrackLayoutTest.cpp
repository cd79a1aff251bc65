// The centre line that drivers follow: a smooth closed loop, sampled in driving order, and the
// look-up of where on the lap a point lies.

#include "TrackLayout.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrackLayout, SamplesFormOneSmoothClosedLoop)
{
    const std::vector<track::Sample> samples = track::sampleCentreLine(0.5f);
    ASSERT_GT(samples.size(), 100u);
    EXPECT_LT(glm::length(samples.front().position - samples.back().position), 1e-4f);
    EXPECT_NEAR(samples.back().distance, track::lapLength(), 1e-2f);
    EXPECT_LT(glm::length(samples.front().direction - track::startHeading()), 1e-5f);
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const glm::vec2 step = samples[i + 1].position - samples[i].position;
        ASSERT_LE(glm::length(step), 0.5f + 1e-3f) << "gap after sample " << i;
        ASSERT_NEAR(samples[i + 1].distance - samples[i].distance, glm::length(step), 1e-2f) << i;
        // The tangent follows the line: no kinks where straights meet bends.
        ASSERT_GT(glm::dot(glm::normalize(step), samples[i].direction), 0.99f) << "kink after sample " << i;
        ASSERT_NEAR(glm::length(samples[i].direction), 1.0f, 1e-4f);
    }
    // The bends are gentle enough for the causeway's inner bank not to fold over itself.
    for (const track::Corner& corner : track::corners()) {
        EXPECT_GT(corner.radius, track::kCausewayHalfWidth);
    }
}

TEST(TrackLayout, ProgressFindsTheLapDistanceOfNearbyPoints)
{
    const float lap = track::lapLength();
    // Points beside the line, on both sides, on straights and in bends, map back to their distance.
    for (float fraction : {0.0f, 0.07f, 0.25f, 0.5f, 0.66f, 0.9f, 0.999f}) {
        const track::Sample s = track::sampleAt(fraction * lap);
        for (float offset : {-1.0f, 0.0f, 1.0f}) {
            const glm::vec2 p = s.position + track::rightOf(s.direction) * offset;
            const float progress = track::progressAt(p);
            const float error = std::min(std::fabs(progress - s.distance), lap - std::fabs(progress - s.distance));
            EXPECT_LT(error, 0.05f) << "at " << s.distance << " m, offset " << offset << ": " << progress;
            EXPECT_NEAR(track::distanceToCentreLine(p), std::fabs(offset), 1e-3f);
        }
    }
    // A distance beyond one lap wraps round to the start.
    EXPECT_LT(glm::length(track::sampleAt(lap + 3.0f).position - track::sampleAt(3.0f).position), 1e-3f);
}

// The causeway narrows only around the boxes narrower than it, is narrow through each one's whole
// crossing, and changes linearly between road samples, so the road model built on them follows it.
TEST(TrackLayout, CrossSectionNarrowsThroughTheNarrowBoxesOnly)
{
    const track::CrossSection open{track::kRoadWidth * 0.5f, track::kRoadWidth * 0.5f + track::kVergeWidth};
    const std::vector<track::Crossing>& crossings = track::crossings();
    ASSERT_EQ(crossings.size(), track::checkpointBoxes().size());
    for (size_t b = 0; b < crossings.size(); ++b) {
        const track::Crossing& c = crossings[b];
        SCOPED_TRACE("box " + std::to_string(b));
        EXPECT_TRUE(track::checkpointBoxes()[b].contains(track::sampleAt((c.enter + c.leave) * 0.5f).position));
        EXPECT_EQ(c.narrows, c.halfSpan - track::kBoxClearance < open.topHalfWidth);
        EXPECT_LE(c.openBefore, c.narrowFrom);
        EXPECT_LE(c.narrowFrom, c.enter);
        EXPECT_GE(c.narrowTo, c.leave);
        EXPECT_GE(c.openAfter, c.narrowTo);
        for (float d = c.enter; d <= c.leave; d += 0.01f) {
            const track::CrossSection here = track::crossSectionAt(d);
            ASSERT_EQ(here.topHalfWidth, std::min(open.topHalfWidth, c.halfSpan - track::kBoxClearance)) << d;
            const float road = std::min(open.roadHalfWidth, here.topHalfWidth - track::kNarrowVergeWidth);
            ASSERT_EQ(here.roadHalfWidth, road) << d;
        }
        if (c.narrows) {
            EXPECT_NEAR(c.openAfter - c.narrowTo, track::kNarrowingLength, track::kRoadSegmentLength * 0.5f);
            // The funnel is longer where the straight before the box leaves room for it, and then it
            // begins on that straight, kFunnelApproach after the bend.
            const float funnel = c.narrowFrom - c.openBefore;
            EXPECT_GE(funnel, track::kFunnelLength - track::kRoadSegmentLength * 0.5f);
            EXPECT_LE(funnel, track::kLongFunnelLength + track::kRoadSegmentLength * 0.5f);
            if (funnel > track::kFunnelLength + track::kRoadSegmentLength * 0.5f) {
                for (float d = c.openBefore - track::kFunnelApproach + 0.01f; d < c.narrowFrom; d += 0.1f)
                    ASSERT_EQ(track::sampleAt(d).curvature, 0.0f) << d;
            }
            // Checkpoint 2 lies at the end of the long back straight: its funnel is the long one.
            if (b == 2)
                EXPECT_NEAR(funnel, track::kLongFunnelLength, track::kRoadSegmentLength * 0.5f);
        }
    }
    // Away from the narrowing boxes the cross-section is the open one; between two road samples it
    // is the straight mean of theirs.
    const std::vector<track::Sample>& samples = track::roadSamples();
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const float from = samples[i].distance, to = samples[i + 1].distance;
        const track::CrossSection a = track::crossSectionAt(from), b = track::crossSectionAt(to);
        const track::CrossSection middle = track::crossSectionAt((from + to) * 0.5f);
        ASSERT_NEAR(middle.roadHalfWidth, (a.roadHalfWidth + b.roadHalfWidth) * 0.5f, 1e-4f) << from;
        ASSERT_NEAR(middle.topHalfWidth, (a.topHalfWidth + b.topHalfWidth) * 0.5f, 1e-4f) << from;
        bool nearANarrowBox = false;
        for (const track::Crossing& c : crossings) {
            nearANarrowBox = nearANarrowBox || (c.narrows && to > c.openBefore && from < c.openAfter);
        }
        if (!nearANarrowBox) {
            ASSERT_EQ(a.roadHalfWidth, open.roadHalfWidth) << from;
            ASSERT_EQ(a.topHalfWidth, open.topHalfWidth) << from;
        }
        ASSERT_GE(a.topHalfWidth - a.roadHalfWidth, track::kNarrowVergeWidth - 1e-5f) << from;
    }
}

} // namespace
