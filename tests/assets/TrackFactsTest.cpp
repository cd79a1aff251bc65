// The track's facts against the road laid through them: every box of a lap stands across a
// straight of the road. A box moved into a bend is named here, beside the road tests that fail
// where the causeway narrowed for it no longer holds together.

#include "TrackFacts.h"
#include "TrackLayout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string describe(const Checkpoint& box)
{
    std::ostringstream text;
    text << "(x " << box.xMin << " to " << box.xMax << ", z " << box.zMin << " to " << box.zMax << ")";
    return text.str();
}

/// Why `box` cannot stand where it is, or "" when it stands across a straight: the first place at
/// which the centre line runs through it in a bend, or that it never runs through it.
std::string placeProblem(const Checkpoint& box)
{
    bool crossed = false;
    for (const track::Sample& s : track::sampleCentreLine(0.01f)) {
        if (!boxContains(box, s.position.x, s.position.y)) {
            continue;
        }
        crossed = true;
        const track::Piece& piece = track::pieces()[static_cast<size_t>(s.piece)];
        if (piece.bend) {
            const glm::vec2 corner = track::corners()[static_cast<size_t>(piece.corner)].point;
            std::ostringstream text;
            text << "reaches into the bend round the corner at (" << corner.x << ", " << corner.y << "), " << s.distance
                 << " m into the lap";
            return text.str();
        }
    }
    return crossed ? "" : "lies off the road: the centre line never runs through it";
}

TEST(TrackFacts, EveryBoxStandsAcrossAStraightOfTheRoad)
{
    std::vector<std::pair<std::string, Checkpoint>> boxes = {{"the start/finish box", kStartFinishBox}};
    for (uint32_t i = 0; i < kCheckpointsPerLap; ++i) {
        boxes.push_back({"checkpoint " + std::to_string(i + 1) + "'s box", kCheckpointBoxes[i]});
    }
    for (const auto& [name, box] : boxes) {
        const std::string problem = placeProblem(box);
        EXPECT_EQ(problem, "") << name << " " << describe(box) << " " << problem
                               << ": the causeway narrows to a box only across a straight. Move the box along the road "
                                  "onto a straight in TrackFacts.h.";
    }
}

TEST(TrackFacts, ABoxInABendOrOffTheRoadIsRefusedAndOneAnywhereOnAStraightIsNot)
{
    struct Case {
        const char* what;
        Checkpoint box;
        const char* problemStart; ///< "" for a box that may stand there
    };
    const Case cases[] = {
        {"a thin box across the straight up past the screen", {9.5f, 12.5f, 1.7f, 1.9f}, ""},
        {"the same box 3.6 m back along that straight", {9.5f, 12.5f, -1.9f, -1.7f}, ""},
        {"a box as deep as the road is wide, across the start straight", {-1.0f, 2.6f, 14.0f, 16.0f}, ""},
        {"that box moved on into the bend round (11, 9)", {9.9f, 12.9f, 7.5f, 7.7f},
         "reaches into the bend round the corner at (11, 9)"},
        {"a box stretched along a straight into the bend round (-11, -18.5)", {-13.0f, -9.0f, -17.0f, -14.0f},
         "reaches into the bend round the corner at (-11, -18.5)"},
        {"a box out in the mire", {40.0f, 41.0f, 40.0f, 41.0f}, "lies off the road"},
    };
    for (const Case& c : cases) {
        const std::string problem = placeProblem(c.box);
        EXPECT_EQ(problem.rfind(c.problemStart, 0), 0u) << c.what << ": " << problem;
        EXPECT_EQ(problem.empty(), std::string(c.problemStart).empty()) << c.what << ": " << problem;
    }
}

} // namespace
