// The centre line that drivers follow: a smooth closed loop, sampled in driving order, and the
// look-up of where on the lap a point lies.

#include "TrackLayout.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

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

} // namespace
