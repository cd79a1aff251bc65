// The track can be driven: the road lies under the whole centre line at y = 0, it passes the
// start and the checkpoint boxes in race order, nothing static stands on it, a car that leaves it
// falls well below it, and the ring closes the area in.

#include "LoadedModel.h"

#include "TrackFacts.h"
#include "TrackLayout.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr glm::vec3 kDown{0, -1, 0};

// The checkpoint boxes of the race (TrackFacts.h), in the order a lap visits them.
struct Box {
    float xMin, xMax, zMin, zMax;
    Box(const Checkpoint& box) : xMin(box.xMin), xMax(box.xMax), zMin(box.zMin), zMax(box.zMax) {}
    bool contains(glm::vec2 p) const { return p.x >= xMin && p.x <= xMax && p.y >= zMin && p.y <= zMax; }
    glm::vec2 centre() const { return {(xMin + xMax) * 0.5f, (zMin + zMax) * 0.5f}; }
};
const Box kStartFinish{kStartFinishBox};
const std::vector<Box> kCheckpoints(std::begin(kCheckpointBoxes), std::end(kCheckpointBoxes));

// The static objects of the scene with their positions (the ground is checked on its own).
struct Placed {
    const char* model;
    glm::vec3 position;
};
const Placed kStaticObjects[] = {
    {"ring", {0, 0, 0}},          {"finish", {0.8f, 1, 10}},        {"tribune", {-5, 1, -15}},
    {"tribune", {10, 1, 16}},     {"tribune", {16, 1, 16}},         {"tribune", {22, 1, 16}},
    {"tribune", {28, 1, 16}},     {"lamp", {-3, 3.2f, 0}},          {"lamp", {16, 3.2f, -22}},
    {"lamp", {38, 3.2f, 13}},     {"screen", {16.2f, 2.8f, 2}},     {"tree2", {5, -0.2f, 0}},
    {"tree2", {6, -0.2f, -3}},    {"tree2", {-2, -0.2f, 20}},       {"tree2", {2, -0.2f, 23.5f}},
    {"tree2", {-3, -0.2f, 4}},    {"tree2", {29, -0.2f, -22}},      {"tree2", {6.3f, -0.2f, 9}},
    {"tree2", {33.2f, -0.2f, -10.3f}}, {"tree2", {27, -0.2f, 5}},   {"tree2", {35, -0.2f, 16}},
    {"barrier1", {0, 0, 0}},      {"barrier2", {0, 0, 0}},          {"barrier3", {0, 0, 0}},
    {"barrier4", {0, 0, 0}},      {"barrier5", {0, 0, 0}},          {"barrier6", {0, 0, 0}},
    {"barrier7", {0, 0, 0}},
};

// Height above the road that must stay clear over its whole width (metres); the car is about
// 0.3 m tall.
constexpr float kHeadroom = 1.2f;

const std::set<std::string> kRoadMaterials = {"asphalt", "kerb_red", "kerb_white", "edge_line", "checkpoint_line"};
// The walls that stand on the verges where the road narrows for a box.
const std::set<std::string> kWallMaterials = {"barrier_red", "barrier_white", "barrier_post"};

class Track : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_track = new LoadedModel(loadGeneratedModel("track_vesk2").value());
        s_ground = new LoadedModel(loadGeneratedModel("env_vesk").value());
    }
    static void TearDownTestSuite()
    {
        delete s_track;
        delete s_ground;
    }

    // The road surface under a ground-plane point, when the first thing a ray down meets is the
    // upper side of a road triangle.
    static std::optional<float> roadHeightAt(glm::vec2 p)
    {
        const std::optional<RayHit> hit = castRay(*s_track, {p.x, 5.0f, p.y}, kDown);
        if (!hit || !hit->frontFace || !kRoadMaterials.count(s_track->triangleMaterial[hit->triangle])) {
            return std::nullopt;
        }
        return 5.0f - hit->distance;
    }

    // The first surface a ray down meets at a ground-plane point, looking through the walls that
    // stand on the verges.
    static std::optional<RayHit> surfaceBelow(glm::vec2 p)
    {
        float top = 5.0f;
        std::optional<RayHit> hit = castRay(*s_track, {p.x, top, p.y}, kDown);
        while (hit && kWallMaterials.count(s_track->triangleMaterial[hit->triangle])) {
            top -= hit->distance + 1e-3f;
            hit = castRay(*s_track, {p.x, top, p.y}, kDown);
        }
        if (hit) {
            hit->distance += 5.0f - top;
        }
        return hit;
    }

    static LoadedModel* s_track;
    static LoadedModel* s_ground;
};
LoadedModel* Track::s_track = nullptr;
LoadedModel* Track::s_ground = nullptr;

TEST_F(Track, RoadUnderTheWholeCentreLineAndAcrossItsWidth)
{
    // Samples on the centre line and where a car's wheels run near either edge, then the verge
    // beyond each edge, up to where the bank drops to the mire: the road model has the layout's
    // cross-section, also where the causeway narrows for a box.
    for (const track::Sample& s : track::sampleCentreLine(0.5f)) {
        const track::CrossSection section = track::crossSectionAt(s.distance);
        const float edge = section.roadHalfWidth - 0.1f;
        for (float offset : {0.0f, -edge, edge}) {
            const glm::vec2 p = s.position + track::rightOf(s.direction) * offset;
            const std::optional<float> height = roadHeightAt(p);
            ASSERT_TRUE(height) << "no road under (" << p.x << ", " << p.y << "), " << s.distance << " m into the lap";
            EXPECT_NEAR(*height, 0.0f, 0.006f); // a checkpoint's line is painted a few millimetres up
        }
        for (float side : {-1.0f, 1.0f}) {
            const glm::vec2 right = track::rightOf(s.direction) * side;
            const glm::vec2 verge = s.position + right * (section.roadHalfWidth + 0.05f);
            const glm::vec2 vergeEdge = s.position + right * (section.topHalfWidth - 0.05f);
            const glm::vec2 bank = s.position + right * (section.topHalfWidth + 0.05f);
            for (const glm::vec2& p : {verge, vergeEdge}) {
                const std::optional<RayHit> hit = surfaceBelow(p);
                ASSERT_TRUE(hit && hit->frontFace)
                    << "no verge at (" << p.x << ", " << p.y << "), " << s.distance << " m into the lap";
                EXPECT_EQ(s_track->triangleMaterial[hit->triangle], "verge") << "at (" << p.x << ", " << p.y << ")";
                EXPECT_NEAR(5.0f - hit->distance, track::kRoadHeight, 1e-4f);
            }
            // Beyond the verge the bank falls away at once.
            const std::optional<RayHit> hit = surfaceBelow(bank);
            if (hit && track::distanceToCentreLine(bank) > section.topHalfWidth) { // not the road beside a bend
                EXPECT_LT(5.0f - hit->distance, track::kRoadHeight - 0.005f)
                    << "the causeway's top reaches past (" << bank.x << ", " << bank.y << "), " << s.distance << " m";
            }
        }
    }
}

// Wherever the road runs through a box, everything a car can stand on at road height, road or verge,
// lies inside the box, and so does every place the car's body can be with a wheel on the road: a
// car cannot drive past a box on any line. Sampled along each crossing and across the whole causeway.
TEST_F(Track, EveryBoxSpansTheWholeCausewayWhereTheRoadRunsThroughIt)
{
    std::vector<Box> boxes = {kStartFinish};
    boxes.insert(boxes.end(), std::begin(kCheckpoints), std::end(kCheckpoints));
    ASSERT_EQ(track::checkpointBoxes().size(), boxes.size());
    // How far to either side of the car's body its wheels touch the road: the wheel centres stand
    // kWheelTrack out, the tyre is half its width wider.
    constexpr float kWheelTrack = 0.2f;
    const LoadedModel wheel = loadGeneratedModel("right_wheel").value();
    glm::vec3 wheelMin, wheelMax;
    fullBounds(wheel, wheelMin, wheelMax);
    const float wheelReach = kWheelTrack + (wheelMax.x - wheelMin.x) * 0.5f;

    for (size_t b = 0; b < boxes.size(); ++b) {
        const Box& box = boxes[b];
        const track::Box& laid = track::checkpointBoxes()[b];
        EXPECT_EQ(laid.xMin, box.xMin);
        EXPECT_EQ(laid.xMax, box.xMax);
        EXPECT_EQ(laid.zMin, box.zMin);
        EXPECT_EQ(laid.zMax, box.zMax);
        const track::Crossing& crossing = track::crossings()[b];
        ASSERT_LT(crossing.enter, crossing.leave);
        SCOPED_TRACE("box " + std::to_string(b));
        const int along = static_cast<int>(std::ceil((crossing.leave - crossing.enter) / 0.05f));
        float widest = 0.0f; // of the road surface across this crossing
        for (int i = 0; i <= along; ++i) {
            const float fraction = static_cast<float>(i) / static_cast<float>(along);
            const float distance = crossing.enter + (crossing.leave - crossing.enter) * fraction;
            const track::Sample s = track::sampleAt(distance);
            const glm::vec2 right = track::rightOf(s.direction);
            float roadLeft = 0.0f, roadRight = 0.0f;
            for (float offset = -track::kCausewayHalfWidth; offset <= track::kCausewayHalfWidth; offset += 0.01f) {
                const glm::vec2 p = s.position + right * offset;
                const std::optional<RayHit> hit = castRay(*s_track, {p.x, 5.0f, p.y}, kDown);
                if (!hit || !hit->frontFace || 5.0f - hit->distance < track::kRoadHeight - 0.01f) {
                    continue; // the bank or the mire: a car there falls
                }
                ASSERT_TRUE(box.contains(p)) << s_track->triangleMaterial[hit->triangle] << " at (" << p.x << ", "
                                             << p.y << "), " << offset << " m from the centre line, lies outside the box";
                if (kRoadMaterials.count(s_track->triangleMaterial[hit->triangle])) {
                    roadLeft = std::min(roadLeft, offset);
                    roadRight = std::max(roadRight, offset);
                    for (float reach : {-wheelReach, wheelReach}) {
                        const glm::vec2 body = p + right * reach;
                        ASSERT_TRUE(box.contains(body)) << "a car with a wheel on the road at (" << p.x << ", " << p.y
                                                        << ") can have its body at (" << body.x << ", " << body.y
                                                        << "), outside the box";
                    }
                }
            }
            widest = std::max(widest, roadRight - roadLeft);
        }
        // The road is there across the layout's width, which the race's lines are driven on.
        EXPECT_NEAR(widest, 2.0f * track::crossSectionAt(crossing.enter).roadHalfWidth, 0.02f);
        std::printf("box %zu: road %.2f m wide through it, box %.2f m across\n", b, widest, 2.0f * crossing.halfSpan);
    }
}

TEST_F(Track, StartsWhereTheCarIsDroppedAndPassesTheBoxesInRaceOrder)
{
    const glm::vec3 start = track::startPosition();
    EXPECT_EQ(start, kCarStartPosition);
    EXPECT_EQ(track::startHeading(), glm::vec2(0.0f, -1.0f));
    EXPECT_TRUE(roadHeightAt({start.x, start.z})) << "the car does not land on the road";
    EXPECT_LT(track::distanceToCentreLine({start.x, start.z}), 0.5f);

    // Follow the centre line from the start: it must enter the start/finish box, then each
    // checkpoint box in order, then the start/finish box again.
    std::vector<Box> order = {kStartFinish};
    order.insert(order.end(), std::begin(kCheckpoints), std::end(kCheckpoints));
    order.push_back(kStartFinish);
    size_t next = 0;
    const std::vector<track::Sample> samples = track::sampleCentreLine(0.05f);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The lap may only end after the last checkpoint; the start box at the very beginning
        // counts as the first entry.
        if (next < order.size() && order[next].contains(samples[i].position)) {
            ++next;
        }
    }
    EXPECT_EQ(next, order.size() - 1) << "the centre line passed only " << next << " boxes in order";
    // The lap closes through the start/finish box: the start point is before it on the same straight.
    const float lap = track::lapLength();
    bool reEntered = false;
    for (float d = 0.0f; d < 20.0f; d += 0.05f) {
        reEntered = reEntered || kStartFinish.contains(track::sampleAt(lap + d).position);
    }
    EXPECT_TRUE(reEntered);

    // Each box lies across the road: its centre is on the road, and the road is driven through it.
    for (const Box& box : order) {
        const std::optional<float> height = roadHeightAt(box.centre());
        EXPECT_TRUE(height) << "box centre (" << box.centre().x << ", " << box.centre().y << ") is off the road";
        EXPECT_LT(track::distanceToCentreLine(box.centre()), 0.3f);
    }
}

// Nothing stands over the road, where it is narrowed for a box too: neither the scenery nor the walls
// on the verges.
TEST_F(Track, NothingStaticStandsOnTheRoad)
{
    // Points spread over every triangle of `model` that `counts`, no further apart than 5 cm, must
    // keep off the corridor above the road.
    const auto expectOffTheRoad = [](const LoadedModel& model, const std::string& what, auto counts) {
        for (size_t t = 0; t + 2 < model.indices.size(); t += 3) {
            if (!counts(t / 3)) {
                continue;
            }
            const glm::vec3 a = model.positions[model.indices[t]];
            const glm::vec3 b = model.positions[model.indices[t + 1]];
            const glm::vec3 c = model.positions[model.indices[t + 2]];
            const float size = std::max({glm::length(b - a), glm::length(c - a), glm::length(c - b)});
            const int steps = std::max(1, static_cast<int>(std::ceil(size / 0.05f)));
            for (int i = 0; i <= steps; ++i) {
                for (int j = 0; i + j <= steps; ++j) {
                    const float u = static_cast<float>(i) / static_cast<float>(steps);
                    const float v = static_cast<float>(j) / static_cast<float>(steps);
                    const glm::vec3 p = a + (b - a) * u + (c - a) * v;
                    if (p.y < track::kRoadHeight + 0.01f || p.y > track::kRoadHeight + kHeadroom) {
                        continue;
                    }
                    const glm::vec2 ground{p.x, p.z};
                    const float halfWidth = track::crossSectionAt(track::progressAt(ground)).roadHalfWidth;
                    ASSERT_GT(track::distanceToCentreLine(ground), halfWidth)
                        << what << " reaches over the road at (" << p.x << ", " << p.y << ", " << p.z << ")";
                }
            }
        }
    };
    for (const Placed& object : kStaticObjects) {
        std::optional<LoadedModel> model = loadGeneratedModel(object.model);
        ASSERT_TRUE(model) << object.model;
        model->translate(object.position);
        expectOffTheRoad(*model,
                         std::string(object.model) + " at (" + std::to_string(object.position.x) + ", " +
                             std::to_string(object.position.z) + ")",
                         [](size_t) { return true; });
    }
    expectOffTheRoad(*s_track, "a wall of the road", [](size_t triangle) {
        return kWallMaterials.count(s_track->triangleMaterial[triangle]) > 0;
    });
}

TEST_F(Track, CarThatLeavesTheRoadFallsWellBelowIt)
{
    // Just beyond the causeway on both sides, the first surface a falling car meets is the mire,
    // so its body ends up far below y = -0.4.
    const float beyond = track::kCausewayHalfWidth + 0.3f;
    for (const track::Sample& s : track::sampleCentreLine(2.0f)) {
        for (float side : {-1.0f, 1.0f}) {
            const glm::vec2 p = s.position + track::rightOf(s.direction) * (beyond * side);
            const glm::vec3 origin{p.x, 5.0f, p.y};
            const std::optional<RayHit> ground = castRay(*s_ground, origin, kDown);
            ASSERT_TRUE(ground) << "no ground at (" << p.x << ", " << p.y << ")";
            EXPECT_TRUE(ground->frontFace);
            EXPECT_LT(5.0f - ground->distance, -0.9f);
            // Where the road bends back on itself, the neighbouring road may lie there instead.
            const std::optional<RayHit> road = castRay(*s_track, origin, kDown);
            if (road && road->distance < ground->distance) {
                EXPECT_LT(track::distanceToCentreLine(p), track::kCausewayHalfWidth + 0.01f);
            }
        }
    }
}

TEST_F(Track, RingEnclosesTheWholeArea)
{
    const LoadedModel ring = loadGeneratedModel("ring").value();
    std::vector<glm::vec2> points;
    for (const track::Sample& s : track::sampleCentreLine(5.0f)) {
        points.push_back(s.position);
    }
    for (const Placed& object : kStaticObjects) {
        points.push_back({object.position.x, object.position.z});
    }
    for (const glm::vec2& p : points) {
        for (const glm::vec3 direction : {glm::vec3{1, 0, 0}, glm::vec3{-1, 0, 0}, glm::vec3{0, 0, 1}, glm::vec3{0, 0, -1}}) {
            const std::optional<RayHit> hit = castRay(ring, {p.x, 0.3f, p.y}, direction);
            ASSERT_TRUE(hit) << "a car could leave the ring from (" << p.x << ", " << p.y << ")";
            EXPECT_TRUE(hit->frontFace) << "the ring's inside faces away from (" << p.x << ", " << p.y << ")";
        }
    }
}

} // namespace
