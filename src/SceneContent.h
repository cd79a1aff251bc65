#pragma once
// What the track scene holds, as tables: the meshes with their files, every scene object with its
// mesh, texture, place, colour, lighting and collision body, and the HUD elements with their quads
// and when each is drawn. Scene.cpp builds the scene from these tables and the tests read the same
// ones, so a new object or read-out is one row here; every count, the collision list and what the
// scene takes from the descriptor pool are derived from the tables.

#include "HUDElement.h"
#include "SceneObject.h"
#include "TextureSlots.h"
#include "Vulkan/DescriptorBudget.h"
#include "Vulkan/Particles.h"
#include "WheelPosition.h"

#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

// ---- Meshes --------------------------------------------------------------------------------------

/// Meshes in load order (also the order of destruction).
enum SceneMesh : size_t {
    MESH_TRACK = 0,
    MESH_MUSTANG = 1,
    MESH_LEFT_WHEEL = 2,
    MESH_RIGHT_WHEEL = 3,
    MESH_ENV = 4,
    MESH_TREE = 5,
    MESH_FINISH = 6,
    MESH_FINISH_LINE = 7,
    MESH_RING = 8,
    MESH_TRIBUNE = 9,
    MESH_LAMP = 10,
    MESH_SCREEN = 11,
    MESH_BARRIER_FIRST = 12, ///< barrier1 .. barrier7 follow one another
    MESH_VIDEO_BOX = 19,     ///< the generated box of the video screen; every mesh before it is a model file
    MESH_COUNT = 20,
};

/// The model file of each mesh before MESH_VIDEO_BOX, relative to the project.
inline constexpr const char* kModelPaths[] = {
    "assets/models/track_vesk2.obj", "assets/models/mustang.obj",     "assets/models/left_wheel.obj",
    "assets/models/right_wheel.obj", "assets/models/env_vesk.obj",    "assets/models/tree2.obj",
    "assets/models/finish.obj",      "assets/models/finish_line.obj", "assets/models/ring.obj",
    "assets/models/tribune.obj",     "assets/models/lamp.obj",        "assets/models/screen.obj",
    "assets/models/barrier1.obj",    "assets/models/barrier2.obj",    "assets/models/barrier3.obj",
    "assets/models/barrier4.obj",    "assets/models/barrier5.obj",    "assets/models/barrier6.obj",
    "assets/models/barrier7.obj",
};
static_assert(std::size(kModelPaths) == MESH_VIDEO_BOX, "one model file for every mesh but the generated box");

// ---- Scene objects -------------------------------------------------------------------------------

/// Lighting coefficients: ambient, diffuse, specular, shininess.
inline constexpr glm::vec4 kTrackMaterial{1.0f, 0.6f, 0.2f, 10.0f};
inline constexpr glm::vec4 kShinyMaterial{1.0f, 0.8f, 0.5f, 119.0f};
inline constexpr glm::vec4 kMatteMaterial{1.0f, 0.8f, 0.2f, 1.0f};

/// Whether the car can hit an object, and so whether it gets a static body in the physics world. The
/// bodies are added batch by batch in this order (the ground, the road, the ring, the finish gate,
/// then everything else that stands around the track), the objects of one batch in table order.
enum class CollisionBody : uint8_t {
    NONE,
    GROUND,
    ROAD,
    RING,
    FINISH_GATE,
    STANDING,
};

/// One scene object as it is built: configure() places and colours it.
struct ObjectPlacement {
    SceneMesh mesh;
    uint32_t textureSlot; ///< see TextureSlots.h; objects drawn with their model's colours keep slot 0
    glm::vec3 position;
    glm::vec4 color; ///< zero: no colour factor
    glm::vec4 material;
    CollisionBody collision;
};

/// Every scene object; the index is the order of upload and drawing.
// clang-format off
inline constexpr ObjectPlacement kSceneObjects[] = {
    // mesh             texture slot        position                 colour                    material        collision
    {MESH_TRACK,        0,                {0.0f, 0.0f, 0.0f},      {1.0f, 1.0f, 1.0f, 0.0f}, kTrackMaterial, CollisionBody::ROAD},
    {MESH_MUSTANG,      0,                {0.0f, 0.0f, 0.0f},      {},                       kShinyMaterial, CollisionBody::NONE}, // car body
    {MESH_LEFT_WHEEL,   0,                {0.0f, 0.0f, 0.0f},      {},                       kShinyMaterial, CollisionBody::NONE}, // front left
    {MESH_LEFT_WHEEL,   0,                {0.0f, 0.0f, 0.0f},      {},                       kShinyMaterial, CollisionBody::NONE}, // rear left
    {MESH_RIGHT_WHEEL,  0,                {0.0f, 0.0f, 0.0f},      {},                       kShinyMaterial, CollisionBody::NONE}, // front right
    {MESH_RIGHT_WHEEL,  0,                {0.0f, 0.0f, 0.0f},      {},                       kShinyMaterial, CollisionBody::NONE}, // rear right
    {MESH_ENV,          0,                {0.0f, 0.0f, 0.0f},      {},                       kMatteMaterial, CollisionBody::GROUND},
    {MESH_FINISH,       0,                {0.8f, 1.0f, 10.0f},     {},                       kMatteMaterial, CollisionBody::FINISH_GATE},
    {MESH_FINISH_LINE,  0,                {0.8f, -0.38f, 10.0f},   {},                       kMatteMaterial, CollisionBody::NONE},
    {MESH_RING,         0,                {0.0f, 0.0f, 0.0f},      {},                       kMatteMaterial, CollisionBody::RING},
    {MESH_TRIBUNE,      0,                {-5.0f, 1.0f, -15.0f},   {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TRIBUNE,      0,                {10.0f, 1.0f, 16.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TRIBUNE,      0,                {16.0f, 1.0f, 16.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TRIBUNE,      0,                {22.0f, 1.0f, 16.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TRIBUNE,      0,                {28.0f, 1.0f, 16.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_LAMP,         0,                {-3.0f, 3.2f, 0.0f},     {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_LAMP,         0,                {16.0f, 3.2f, -22.0f},   {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_LAMP,         0,                {38.0f, 3.2f, 13.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_SCREEN,       0,                {16.2f, 2.8f, 2.0f},     {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {5.0f, -0.2f, 0.0f},     {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {6.0f, -0.2f, -3.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {-2.0f, -0.2f, 20.0f},   {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {2.0f, -0.2f, 23.5f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {-3.0f, -0.2f, 4.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {29.0f, -0.2f, -22.0f},  {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {6.3f, -0.2f, 9.0f},     {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {33.2f, -0.2f, -10.3f},  {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {27.0f, -0.2f, 5.0f},    {},                       kMatteMaterial, CollisionBody::STANDING},
    {MESH_TREE,         kTreeTextureSlot, {35.0f, -0.2f, 16.0f},   {},                       kMatteMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 0), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 1), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 2), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 3), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 4), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 5), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {SceneMesh(MESH_BARRIER_FIRST + 6), 0, {},                     {},                       kShinyMaterial, CollisionBody::STANDING},
    {MESH_VIDEO_BOX,    kVideoSlotBase,   {16.18f, 3.2f, 3.05f},   {},                       kShinyMaterial, CollisionBody::NONE},
};
// clang-format on
inline constexpr size_t kSceneObjectCount = std::size(kSceneObjects);

/// Scene objects that the game moves or retextures.
inline constexpr size_t kCarBodyObject = 1;
/// The wheels' objects by WHEEL_POSITION: the rows above run front left, rear left, front right,
/// rear right, the wheels front left, front right, rear left, rear right.
inline constexpr size_t kWheelObjects[kWheelCount] = {
    2, // FRONT_LEFT
    4, // FRONT_RIGHT
    3, // REAR_LEFT
    5, // REAR_RIGHT
};
/// The one object of the video box, wherever its row stands.
inline constexpr size_t kVideoScreenObject = [] {
    size_t found = kSceneObjectCount;
    for (size_t i = 0; i < kSceneObjectCount; ++i) {
        if (kSceneObjects[i].mesh == MESH_VIDEO_BOX) {
            found = found == kSceneObjectCount ? i : kSceneObjectCount + 1;
        }
    }
    return found;
}();
static_assert(kVideoScreenObject < kSceneObjectCount, "exactly one scene object shows the video box");
// A row put in before them would move them silently: their meshes say they are still where named.
static_assert(kSceneObjects[kCarBodyObject].mesh == MESH_MUSTANG);
static_assert(kSceneObjects[kWheelObjects[FRONT_LEFT]].mesh == MESH_LEFT_WHEEL &&
              kSceneObjects[kWheelObjects[REAR_LEFT]].mesh == MESH_LEFT_WHEEL);
static_assert(kSceneObjects[kWheelObjects[FRONT_RIGHT]].mesh == MESH_RIGHT_WHEEL &&
              kSceneObjects[kWheelObjects[REAR_RIGHT]].mesh == MESH_RIGHT_WHEEL);
static_assert(kSceneObjects[kVideoScreenObject].mesh == MESH_VIDEO_BOX);

/// The static collision bodies, by scene object, in the order they are added to the physics world:
/// the objects of kSceneObjects with a CollisionBody, batch by batch. Everything the car can hit has
/// one, the ring included; the car and its wheels, the finish line and the video screen have none.
inline constexpr auto kCollisionObjects = [] {
    constexpr size_t count = [] {
        size_t n = 0;
        for (const ObjectPlacement& object : kSceneObjects) {
            n += object.collision != CollisionBody::NONE;
        }
        return n;
    }();
    std::array<size_t, count> objects{};
    size_t next = 0;
    for (auto batch = uint8_t(CollisionBody::GROUND); batch <= uint8_t(CollisionBody::STANDING); ++batch) {
        for (size_t i = 0; i < kSceneObjectCount; ++i) {
            if (kSceneObjects[i].collision == CollisionBody(batch)) {
                objects[next++] = i;
            }
        }
    }
    return objects;
}();

// ---- HUD -----------------------------------------------------------------------------------------

/// HUD elements in build and drawing order.
enum SceneHud : size_t {
    HUD_LAP_TIME = 0,
    HUD_BEST_LAP = 1,
    HUD_GAME_OVER = 2,
    HUD_RESET_HINT = 3,
    HUD_SPLIT_DIFFERENCE = 4,
    HUD_COUNT = 5,
};

/// When drawRaceHud draws an element.
enum class HudShown {
    ALWAYS,
    AT_NO_HEALTH,       ///< the car's health is used up
    FALLEN_OFF,         ///< the car's body is below kFallenOffHeight
    WHILE_SPLIT_TIMER,  ///< the split-difference timer runs
};

/// One quad of an element: its offset along x from the anchor and its texture slot as built.
struct HudQuad {
    float offsetX;
    uint32_t textureSlot;
};

/// One HUD element: every quad shares the anchor, the offset along y and the size. The digit quads
/// come first, so a read-out addresses them from 0.
struct HudLayout {
    SceneHud element;
    const char* name; ///< for messages
    SCREENPOS anchor;
    float offsetY;
    glm::vec2 size;
    std::span<const HudQuad> quads;
    HudShown shown;
};

// clang-format off
inline constexpr HudQuad kLapTimeQuads[] = {
    {-0.336f, kDigitSlotBase}, {-0.238f, kDigitSlotBase}, {-0.168f, kDigitSlotBase}, {-0.07f, kDigitSlotBase},
    {0.0f, kDigitSlotBase}, {-0.13f, kColonSlot}, {-0.295f, kColonSlot}};
inline constexpr HudQuad kBestLapQuads[] = {
    {-0.1836f, kDashSlot}, {-0.1368f, kDashSlot}, {-0.1008f, kDashSlot}, {-0.054f, kDashSlot}, {-0.018f, kDashSlot},
    {-0.082f, kColonSlot}, {-0.165f, kColonSlot},
    {-0.342f, kBestLetterSlotBase + 0}, {-0.306f, kBestLetterSlotBase + 1}, {-0.27f, kBestLetterSlotBase + 2},
    {-0.234f, kBestLetterSlotBase + 3}};
inline constexpr HudQuad kGameOverQuads[] = {{0.0f, kGameOverSlot}};
inline constexpr HudQuad kResetHintQuads[] = {{0.0f, kResetHintSlot}};
inline constexpr HudQuad kSplitDifferenceQuads[] = {
    {-0.1314f, kDigitSlotBase}, {-0.0954f, kDigitSlotBase}, {-0.054f, kDigitSlotBase}, {-0.018f, kDigitSlotBase},
    {-0.1674f, kPlusSlot}, {-0.0792f, kDotSlot}};

inline constexpr HudLayout kHudLayouts[] = {
    {HUD_LAP_TIME,         "lap time",         TOP_RIGHT,     0.01f, {0.036f, 0.064f}, kLapTimeQuads,         HudShown::ALWAYS},
    {HUD_BEST_LAP,         "best lap",         TOP_RIGHT,     0.2f,  {0.018f, 0.032f}, kBestLapQuads,         HudShown::ALWAYS},
    {HUD_GAME_OVER,        "game over",        CENTER,        0.0f,  {0.5f, 0.3f},     kGameOverQuads,        HudShown::AT_NO_HEALTH},
    {HUD_RESET_HINT,       "reset hint",       BOTTOM_CENTER, -0.1f, {0.2f, 0.05f},    kResetHintQuads,       HudShown::FALLEN_OFF},
    {HUD_SPLIT_DIFFERENCE, "split difference", TOP_RIGHT,     0.3f,  {0.018f, 0.032f}, kSplitDifferenceQuads, HudShown::WHILE_SPLIT_TIMER},
};
// clang-format on
static_assert(std::size(kHudLayouts) == HUD_COUNT, "one layout for every HUD element");
constexpr bool hudLayoutsInElementOrder()
{
    for (size_t e = 0; e < std::size(kHudLayouts); ++e) {
        if (kHudLayouts[e].element != e) {
            return false;
        }
    }
    return true;
}
static_assert(hudLayoutsInElementOrder(), "the layouts stand in SceneHud order, which is the drawing order");

/// Every quad of every HUD element.
inline constexpr size_t kHudQuadCount = [] {
    size_t quads = 0;
    for (const HudLayout& layout : kHudLayouts) {
        quads += layout.quads.size();
    }
    return quads;
}();

// ---- Smoke ---------------------------------------------------------------------------------------

/// One wheel-smoke emitter per wheel, and the engine's.
inline constexpr size_t kSmokeSystemCount = kWheelCount + 1;

// ---- What the scene takes from the descriptor pool -------------------------------------------------

/// Every set the scene's objects, HUD quads and smoke systems allocate; initVulkan sizes the pool by it.
inline constexpr DescriptorBudget kSceneDescriptors = uint32_t(kSceneObjectCount) * kSceneObjectDescriptors +
                                                      uint32_t(kHudQuadCount) * kHudQuadDescriptors +
                                                      uint32_t(kSmokeSystemCount) * kParticleSystemDescriptors;
static_assert(kSceneDescriptors.sets <= kDescriptorPoolMaxSets, "the scene allocates more sets than the pool holds");

/// The car counts as fallen off once its body is below this height (the road is at 0).
inline constexpr float kFallenOffHeight = -0.4f;
