// The finish gate and line, tribunes, lamps, the video screen's stand and the trees.

#include "Models.h"

#include "TrackLayout.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdint>

namespace assets {
namespace {

// Scene positions of the models built here (the y of each tells where the ground is locally).
constexpr float kFinishY = 1.0f;
constexpr float kFinishLineY = -0.38f;
constexpr float kTribuneY = 1.0f;
constexpr float kLampY = 3.2f;
constexpr float kScreenY = 2.8f;
constexpr float kTreeY = -0.2f;

// Everything must leave this much headroom over the road (metres above its surface).
constexpr float kHeadroom = 1.2f;

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

float random01(uint32_t& state) { return static_cast<float>(nextRandom(state) & 0xffff) / 65535.0f; }

} // namespace

Mesh buildFinishGate()
{
    Mesh mesh;
    const float ground = track::kRoadHeight - kFinishY;     // the road's surface, in model space
    const float mire = track::kGroundHeight - kFinishY;
    // The pillars stand where the open causeway's verges would be: through the start/finish box the
    // causeway is narrower, so there they rise from the mire beside it.
    const float pillarX = track::kRoadWidth * 0.5f + 0.3f;
    const float beamBottom = ground + 1.9f;
    const float beamTop = ground + 2.3f;
    mesh.useMaterial("gate_pillar", {0.85f, 0.85f, 0.85f});
    for (float side : {-1.0f, 1.0f}) {
        mesh.addBox({side * pillarX - 0.1f, mire, -0.1f}, {side * pillarX + 0.1f, beamTop, 0.1f});
    }
    mesh.useMaterial("gate_beam", {0.10f, 0.10f, 0.12f});
    mesh.addBox({-pillarX - 0.15f, beamBottom, -0.12f}, {pillarX + 0.15f, beamTop, 0.12f});

    // A chequered banner on both faces of the beam.
    const int columns = 16;
    const int rows = 2;
    const float left = -pillarX;
    const float width = 2.0f * pillarX / static_cast<float>(columns);
    const float height = (beamTop - beamBottom - 0.1f) / static_cast<float>(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool dark = (r + c) % 2 == 0;
            mesh.useMaterial(dark ? "chequer_black" : "chequer_white", dark ? glm::vec3{0.05f} : glm::vec3{0.95f});
            const float x0 = left + width * static_cast<float>(c), x1 = x0 + width;
            const float y0 = beamBottom + 0.05f + height * static_cast<float>(r), y1 = y0 + height;
            for (float side : {-1.0f, 1.0f}) {
                const float z = side * 0.125f;
                mesh.addQuad({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, side});
            }
        }
    }
    return mesh;
}

Mesh buildFinishLine()
{
    Mesh mesh;
    // Painted a few millimetres above the asphalt, across the whole road where it runs through the
    // start/finish box (the line is as deep as the box).
    const float y = track::kRoadHeight - kFinishLineY + 0.005f;
    const track::Crossing& startFinish = track::crossings().front();
    const float half = track::crossSectionAt((startFinish.enter + startFinish.leave) * 0.5f).roadHalfWidth;
    const int columns = 10;
    const int rows = 2;
    const float depth = 0.6f;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool dark = (r + c) % 2 == 0;
            mesh.useMaterial(dark ? "line_black" : "line_white", dark ? glm::vec3{0.05f} : glm::vec3{0.95f});
            const float x0 = -half + 2.0f * half * static_cast<float>(c) / static_cast<float>(columns);
            const float x1 = -half + 2.0f * half * static_cast<float>(c + 1) / static_cast<float>(columns);
            const float z0 = -depth * 0.5f + depth * static_cast<float>(r) / static_cast<float>(rows);
            const float z1 = -depth * 0.5f + depth * static_cast<float>(r + 1) / static_cast<float>(rows);
            mesh.addQuad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0});
        }
    }
    return mesh;
}

Mesh buildTribune()
{
    Mesh mesh;
    const float ground = track::kGroundHeight - kTribuneY;
    const float deck = track::kRoadHeight - kTribuneY;
    const float halfWidth = 2.2f;
    const float halfDepth = 1.2f;
    // A concrete plinth out of the mire up to road level, then four rows of seats rising to the back
    // (+Z); the stand faces -Z.
    mesh.useMaterial("tribune_concrete", {0.60f, 0.60f, 0.58f});
    mesh.addBox({-halfWidth, ground, -halfDepth}, {halfWidth, deck, halfDepth});
    const int rows = 4;
    const float rowDepth = 2.0f * halfDepth / static_cast<float>(rows);
    const float rowRise = 0.3f;
    for (int r = 0; r < rows; ++r) {
        mesh.useMaterial(r % 2 == 0 ? "tribune_seats_blue" : "tribune_seats_white",
                         r % 2 == 0 ? glm::vec3{0.15f, 0.30f, 0.70f} : glm::vec3{0.85f, 0.85f, 0.88f});
        mesh.addBox({-halfWidth, deck, -halfDepth + rowDepth * static_cast<float>(r)},
                    {halfWidth, deck + rowRise * static_cast<float>(r + 1), halfDepth});
    }
    // Back wall and a roof on posts.
    const float roof = deck + 2.0f;
    mesh.useMaterial("tribune_frame", {0.25f, 0.25f, 0.28f});
    mesh.addBox({-halfWidth, deck, halfDepth - 0.08f}, {halfWidth, roof, halfDepth});
    for (float x : {-halfWidth + 0.05f, halfWidth - 0.05f}) {
        mesh.addBox({x - 0.05f, deck, -halfDepth}, {x + 0.05f, roof, -halfDepth + 0.1f});
    }
    mesh.useMaterial("tribune_roof", {0.75f, 0.12f, 0.10f});
    mesh.addBox({-halfWidth - 0.1f, roof, -halfDepth - 0.2f}, {halfWidth + 0.1f, roof + 0.08f, halfDepth + 0.05f});

    // Spectators in bright clothes, one random crowd shared by every stand.
    uint32_t seed = 20240917u;
    const glm::vec3 shirts[] = {{0.9f, 0.2f, 0.1f}, {0.95f, 0.8f, 0.1f}, {0.1f, 0.6f, 0.2f}, {0.9f, 0.9f, 0.9f}, {0.2f, 0.4f, 0.9f}};
    const char* shirtNames[] = {"crowd_red", "crowd_yellow", "crowd_green", "crowd_white", "crowd_blue"};
    for (int r = 0; r < rows; ++r) {
        const float seat = deck + rowRise * static_cast<float>(r + 1);
        const float z = -halfDepth + rowDepth * (static_cast<float>(r) + 0.55f);
        for (float x = -halfWidth + 0.25f; x < halfWidth - 0.2f; x += 0.42f) {
            if (random01(seed) < 0.25f) {
                continue; // an empty seat
            }
            const size_t shirt = nextRandom(seed) % 5;
            const float jitter = (random01(seed) - 0.5f) * 0.12f;
            mesh.useMaterial(shirtNames[shirt], shirts[shirt]);
            mesh.addBox({x + jitter - 0.08f, seat, z - 0.06f}, {x + jitter + 0.08f, seat + 0.22f, z + 0.06f});
            mesh.useMaterial("crowd_skin", {0.85f, 0.65f, 0.50f});
            mesh.addBox({x + jitter - 0.045f, seat + 0.22f, z - 0.045f}, {x + jitter + 0.045f, seat + 0.31f, z + 0.045f});
        }
    }
    return mesh;
}

Mesh buildLamp()
{
    Mesh mesh;
    const float ground = track::kGroundHeight - kLampY;
    mesh.useMaterial("lamp_base", {0.45f, 0.45f, 0.45f});
    mesh.addBox({-0.2f, ground, -0.2f}, {0.2f, ground + 0.4f, 0.2f});
    mesh.useMaterial("lamp_pole", {0.30f, 0.32f, 0.35f});
    mesh.addVerticalCylinder({0, ground + 0.4f, 0}, 0.07f, -ground - 0.4f, 8);
    // A floodlight head: a dark housing with a bright lens on each side.
    mesh.useMaterial("lamp_housing", {0.15f, 0.15f, 0.17f});
    mesh.addBox({-0.35f, 0.0f, -0.2f}, {0.35f, 0.3f, 0.2f});
    mesh.useMaterial("lamp_light", {1.0f, 0.95f, 0.70f});
    for (float side : {-1.0f, 1.0f}) {
        const float z = side * 0.201f;
        mesh.addQuad({-0.3f, 0.04f, z}, {0.3f, 0.04f, z}, {0.3f, 0.26f, z}, {-0.3f, 0.26f, z}, {0, 0, side});
    }
    return mesh;
}

Mesh buildScreen()
{
    Mesh mesh;
    const float ground = track::kGroundHeight - kScreenY;
    // The video box (1.76 x 0.99, its centre 1.05 in front of this origin, 0.4 up) hangs in front of
    // a black frame; the frame stands on two legs.
    mesh.useMaterial("screen_frame", {0.08f, 0.08f, 0.09f});
    mesh.addBox({-1.04f, -0.2f, 0.86f}, {1.0f, 1.0f, 0.98f});
    mesh.useMaterial("screen_legs", {0.35f, 0.35f, 0.38f});
    for (float x : {-0.75f, 0.71f}) {
        mesh.addBox({x - 0.06f, ground, 0.86f}, {x + 0.06f, -0.2f, 0.98f});
    }
    mesh.useMaterial("screen_roof", {0.75f, 0.12f, 0.10f});
    mesh.addBox({-1.1f, 1.0f, 0.8f}, {1.06f, 1.08f, 1.2f});
    return mesh;
}

Mesh buildTree()
{
    Mesh mesh;
    const float ground = track::kGroundHeight - kTreeY;
    const float crownBottom = track::kRoadHeight + kHeadroom + 0.1f - kTreeY;
    // Textured: the trunk on the bark half of the tree texture, the crown on the needle half.
    mesh.useMaterial("tree", {1.0f, 1.0f, 1.0f});
    mesh.addVerticalCylinder({0, ground, 0}, 0.14f, crownBottom + 0.6f - ground, 8, {0.0f, 0.0f}, {0.5f, 1.0f});
    struct Tier {
        float base, radius, height;
    };
    const Tier tiers[] = {{crownBottom, 1.0f, 1.4f}, {crownBottom + 0.8f, 0.8f, 1.3f}, {crownBottom + 1.6f, 0.55f, 1.1f}};
    for (const Tier& tier : tiers) {
        mesh.addVerticalCone({0, tier.base, 0}, tier.radius, tier.height, 10, {0.5f, 0.0f}, {1.0f, 1.0f});
    }
    return mesh;
}

} // namespace assets
