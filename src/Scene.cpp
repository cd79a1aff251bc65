#include "Scene.h"

#include "Jolt/PhysicsWorld.h"
#include "PathUtils.h"
#include "Vulkan/DdsLoader.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdio>

namespace {

const char* const kModelPaths[MESH_VIDEO_BOX] = {
    "assets/models/track_vesk2.obj", "assets/models/mustang.obj",  "assets/models/left_wheel.obj",
    "assets/models/right_wheel.obj", "assets/models/env_vesk.obj", "assets/models/tree2.obj",
    "assets/models/finish.obj",      "assets/models/finish_line.obj", "assets/models/ring.obj",
    "assets/models/tribune.obj",     "assets/models/lamp.obj",     "assets/models/screen.obj",
    "assets/models/barrier1.obj",    "assets/models/barrier2.obj", "assets/models/barrier3.obj",
    "assets/models/barrier4.obj",    "assets/models/barrier5.obj", "assets/models/barrier6.obj",
    "assets/models/barrier7.obj",
};

// Lighting coefficients: ambient, diffuse, specular, shininess.
constexpr glm::vec4 kTrackMaterial{1.0f, 0.6f, 0.2f, 10.0f};
constexpr glm::vec4 kShinyMaterial{1.0f, 0.8f, 0.5f, 119.0f};
constexpr glm::vec4 kMatteMaterial{1.0f, 0.8f, 0.2f, 1.0f};

struct ObjectPlacement {
    SceneMesh mesh;
    int textureSlot;
    glm::vec3 position;
    glm::vec4 color; // zero: no colour factor
    glm::vec4 material;
};

constexpr int kTreeTextureSlot = 0;
constexpr int kFirstVideoSlot = 21;

// clang-format off
const ObjectPlacement kObjects[kSceneObjectCount] = {
    // mesh               slot  position                  colour                 material
    {MESH_TRACK,          0, {0.0f, 0.0f, 0.0f},       {1.0f, 1.0f, 1.0f, 0.0f}, kTrackMaterial},
    {MESH_MUSTANG,        0, {0.0f, 0.0f, 0.0f},       {},                       kShinyMaterial}, // car body
    {MESH_LEFT_WHEEL,     0, {0.0f, 0.0f, 0.0f},       {},                       kShinyMaterial}, // front left
    {MESH_LEFT_WHEEL,     0, {0.0f, 0.0f, 0.0f},       {},                       kShinyMaterial}, // rear left
    {MESH_RIGHT_WHEEL,    0, {0.0f, 0.0f, 0.0f},       {},                       kShinyMaterial}, // front right
    {MESH_RIGHT_WHEEL,    0, {0.0f, 0.0f, 0.0f},       {},                       kShinyMaterial}, // rear right
    {MESH_ENV,            0, {0.0f, 0.0f, 0.0f},       {},                       kMatteMaterial},
    {MESH_FINISH,         0, {0.8f, 1.0f, 10.0f},      {},                       kMatteMaterial},
    {MESH_FINISH_LINE,    0, {0.8f, -0.38f, 10.0f},    {},                       kMatteMaterial},
    {MESH_RING,           0, {0.0f, 0.0f, 0.0f},       {},                       kMatteMaterial},
    {MESH_TRIBUNE,        0, {-5.0f, 1.0f, -15.0f},    {},                       kMatteMaterial},
    {MESH_TRIBUNE,        0, {10.0f, 1.0f, 16.0f},     {},                       kMatteMaterial},
    {MESH_TRIBUNE,        0, {16.0f, 1.0f, 16.0f},     {},                       kMatteMaterial},
    {MESH_TRIBUNE,        0, {22.0f, 1.0f, 16.0f},     {},                       kMatteMaterial},
    {MESH_TRIBUNE,        0, {28.0f, 1.0f, 16.0f},     {},                       kMatteMaterial},
    {MESH_LAMP,           0, {-3.0f, 3.2f, 0.0f},      {},                       kMatteMaterial},
    {MESH_LAMP,           0, {16.0f, 3.2f, -22.0f},    {},                       kMatteMaterial},
    {MESH_LAMP,           0, {38.0f, 3.2f, 13.0f},     {},                       kMatteMaterial},
    {MESH_SCREEN,         0, {16.2f, 2.8f, 2.0f},      {},                       kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {5.0f, -0.2f, 0.0f},    {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {6.0f, -0.2f, -3.0f},   {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {-2.0f, -0.2f, 20.0f},  {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {2.0f, -0.2f, 23.5f},   {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {-3.0f, -0.2f, 4.0f},   {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {29.0f, -0.2f, -22.0f}, {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {6.3f, -0.2f, 9.0f},    {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {33.2f, -0.2f, -10.3f}, {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {27.0f, -0.2f, 5.0f},   {},                   kMatteMaterial},
    {MESH_TREE, kTreeTextureSlot, {35.0f, -0.2f, 16.0f},  {},                   kMatteMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 0), 0, {}, {}, kShinyMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 1), 0, {}, {}, kShinyMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 2), 0, {}, {}, kShinyMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 3), 0, {}, {}, kShinyMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 4), 0, {}, {}, kShinyMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 5), 0, {}, {}, kShinyMaterial},
    {static_cast<SceneMesh>(MESH_BARRIER_FIRST + 6), 0, {}, {}, kShinyMaterial},
    {MESH_VIDEO_BOX, kFirstVideoSlot, {16.18f, 3.2f, 3.05f}, {},               kShinyMaterial},
};
// clang-format on

// Objects 19 to 28 (trees) and 36 (video screen) name their texture; all others take slot 0.
bool hasExplicitTexture(size_t object)
{
    return (object >= 19 && object <= 28) || object == kVideoScreenObject;
}

// Static collision bodies: the objects whose mesh and position the car can hit, in this order.
constexpr size_t kCollisionObjects[] = {6, 0, 9, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                        19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                        29, 30, 31, 32, 33, 34, 35};

struct HudQuad {
    float offsetX;
    uint32_t textureSlot;
};

struct HudLayout {
    SCREENPOS anchor;
    float offsetY;
    glm::vec2 size;
    std::vector<HudQuad> quads; // the digit quads come first, so they are addressed 0 to 4
};

// Slots: 1 + digit, 11 colon, 12 dash, 13..16 B E S T, 17 game over, 18 reset hint, 19 dot, 20 plus.
const HudLayout kHudLayouts[HUD_COUNT] = {
    {TOP_RIGHT, 0.01f, {0.036f, 0.064f},
     {{-0.336f, 1}, {-0.238f, 1}, {-0.168f, 1}, {-0.07f, 1}, {0.0f, 1}, {-0.13f, 11}, {-0.295f, 11}}},
    {TOP_RIGHT, 0.2f, {0.018f, 0.032f},
     {{-0.1836f, 12}, {-0.1368f, 12}, {-0.1008f, 12}, {-0.054f, 12}, {-0.018f, 12}, {-0.082f, 11}, {-0.165f, 11},
      {-0.342f, 13}, {-0.306f, 14}, {-0.27f, 15}, {-0.234f, 16}}},
    {CENTER, 0.0f, {0.5f, 0.3f}, {{0.0f, 17}}},
    {BOTTOM_CENTER, -0.1f, {0.2f, 0.05f}, {{0.0f, 18}}},
    {TOP_RIGHT, 0.3f, {0.018f, 0.032f},
     {{-0.1314f, 1}, {-0.0954f, 1}, {-0.054f, 1}, {-0.018f, 1}, {-0.1674f, 20}, {-0.0792f, 19}}},
};

} // namespace

GeometryData loadSceneMesh(SceneMesh mesh)
{
    if (mesh == MESH_VIDEO_BOX) {
        return createBoxGeometry(1.76f, 0.99f, 0.1f);
    }
    const std::string path = appFindFileInParentDir(kModelPaths[mesh]);
    if (path.empty()) {
        // The loader's own error can only show the empty path the look-up gave.
        REPORT_ERROR("Could not find model file: " << kModelPaths[mesh]);
    }
    // Only the trees are drawn with their texture rather than the file's colours.
    return mesh == MESH_TREE ? loadModel(path, true) : loadModel(path);
}

void loadSceneMeshes(VulkanVars& vars, GameScene& scene)
{
    scene.meshData.reserve(MESH_COUNT);
    scene.meshes.reserve(MESH_COUNT);
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        scene.meshData.push_back(loadSceneMesh(SceneMesh(i)));
        scene.meshes.push_back(createAndUploadIntoGpuMemory(vars, scene.meshData.back()));
    }
}

std::string sceneTexturePath(size_t slot)
{
    static const char* const kNamedSlots[] = {"tree_texture2", nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr,         nullptr, nullptr, nullptr, nullptr, "colon",
                                              "dash",          "B",     "E",     "S",     "T",     "gameover",
                                              "reset_hint",    "dot",   "plus"};
    if (slot >= 1 && slot <= 10) {
        return "assets/textures/" + std::to_string(slot - 1) + ".dds";
    }
    if (slot < std::size(kNamedSlots)) {
        return std::string("assets/textures/") + kNamedSlots[slot] + ".dds";
    }
    char frame[64];
    std::snprintf(frame, sizeof(frame), "assets/textures/video/frame_%03u.dds", static_cast<unsigned>(slot - 20));
    return frame;
}

void loadSceneTextures(VulkanVars& vars)
{
    for (size_t slot = 0; slot < kTextureSlotCount; ++slot) {
        vars.textures.push_back(loadImage(vars, sceneTexturePath(slot)));
    }
}

void createSceneObjects(VulkanVars& vars, GameScene& scene)
{
    scene.sceneObjects.reserve(kSceneObjectCount);
    for (size_t i = 0; i < kSceneObjectCount; ++i) {
        Geometry& mesh = scene.meshes[kObjects[i].mesh];
        if (hasExplicitTexture(i)) {
            scene.sceneObjects.emplace_back(vars, mesh, kObjects[i].textureSlot);
        } else {
            scene.sceneObjects.emplace_back(vars, mesh);
        }
    }
    for (size_t i = 0; i < kSceneObjectCount; ++i) {
        scene.sceneObjects[i].configure(kObjects[i].position, kObjects[i].color, kObjects[i].material);
    }
    // The video box is turned half a turn about +Z so its picture faces the track the right way up.
    const float halfAngle = glm::radians(180.0f) * 0.5f;
    scene.sceneObjects[kVideoScreenObject].set_rotation(glm::quat(std::cos(halfAngle), 0.0f, 0.0f, 1.0f));
}

void addStaticCollisionMeshes(PhysicsWorld& physics, GameScene& scene)
{
    for (size_t object : kCollisionObjects) {
        const SceneMesh mesh = kObjects[object].mesh;
        physics.addStaticMesh(scene.meshData[mesh], kObjects[object].position, kModelPaths[mesh]);
    }
}

void createHudElements(VulkanVars& vars, GameScene& scene)
{
    scene.hudElements.reserve(HUD_COUNT);
    for (const HudLayout& layout : kHudLayouts) {
        std::vector<HUDGeometryData> quads;
        for (const HudQuad& quad : layout.quads) {
            quads.push_back(
                getTexHUDGeometry(layout.anchor, {quad.offsetX, layout.offsetY}, layout.size, quad.textureSlot, RECTANGLE));
        }
        scene.hudElements.emplace_back(vars, quads);
    }
}

// One wheel-smoke emitter per WHEEL_POSITION.
constexpr int kWheelSmokeCount = 4;

void createSmokeSystems(VulkanVars& vars, GameScene& scene)
{
    scene.particleComputeInterface = makeParticleComputeShaderInterface();
    scene.particleComputeShaderPath = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
    constexpr unsigned long kParticlesPerSystem = 12288;

    // Room for all four first, so no emitter moves once the car points at it.
    scene.wheelSmoke.reserve(kWheelSmokeCount);
    for (int w = 0; w < kWheelSmokeCount; ++w) {
        scene.wheelSmoke.emplace_back(vars, scene.particleComputeInterface, scene.particleComputeShaderPath.c_str(),
                                      kParticlesPerSystem, vars.smokeParticlePipeline);
    }
    for (ParticleSystem& smoke : scene.wheelSmoke) {
        smoke.configureState({0.01f, 0.1f}, {0.5f, 1.5f}, {-0.1f, 0.1f}, {0.125f, 0.35f}, {0.7f, 0.7f, 0.7f, 1.0f},
                             {0.2f, 1.0f}, 1000.0f);
        smoke.spawnRate = 0.0f; // the car turns it on while its wheel slips
    }

    scene.engineSmoke = std::make_unique<ParticleSystem>(vars, scene.particleComputeInterface,
                                                         scene.particleComputeShaderPath.c_str(), kParticlesPerSystem,
                                                         vars.smokeParticlePipeline);
    scene.engineSmoke->configureState({0.01f, 0.1f}, {0.3f, 1.0f}, {-0.1f, 0.1f}, {0.125f, 0.35f}, {0.8f, 0.8f, 0.8f, 1.0f},
                                      {0.2f, 1.0f}, 1000.0f);
}

void createCar(PhysicsWorld& physics, GameScene& scene)
{
    std::vector<SceneObject>& objects = scene.sceneObjects;
    scene.car = std::make_unique<Car>(objects[kCarBodyObject], objects[kFrontLeftWheelObject], objects[kRearLeftWheelObject],
                                      objects[kFrontRightWheelObject], objects[kRearRightWheelObject], kCarWheelOffset,
                                      scene.wheelSmoke, *scene.engineSmoke);
    physics.addCar(*scene.car, scene.meshData[MESH_MUSTANG], scene.meshData[MESH_RIGHT_WHEEL], kCarStartPosition,
                   kModelPaths[MESH_MUSTANG]);
}

void destroySmokeSystems(VulkanVars& vars, GameScene& scene)
{
    for (ParticleSystem& smoke : scene.wheelSmoke) {
        smoke.destroy(vars);
    }
    scene.engineSmoke->destroy(vars);
}

namespace {

void showDigits(VulkanVars& vars, HUDElement& element, const std::array<uint32_t, 5>& slots, size_t count)
{
    for (size_t quad = 0; quad < count; ++quad) {
        element.updateTexture(vars, static_cast<unsigned>(quad), slots[quad]);
    }
}

// The car counts as fallen off once its body is below this height (the road is at 0).
constexpr float kFallenOffHeight = -0.4f;

} // namespace

void updateRaceReadouts(VulkanVars& vars, const RaceState& race, GameScene& scene, const RaceClock& clock)
{
    if (lapReadoutRuns(race)) {
        const TimeDigits running = timeDigits(static_cast<float>(clock() - race.lapStartTime));
        showDigits(vars, scene.hudElements[HUD_LAP_TIME], lapDigitSlots(running), 5);
    }
    if (race.bestChanged) {
        showDigits(vars, scene.hudElements[HUD_BEST_LAP], lapDigitSlots(timeDigits(static_cast<float>(race.bestLapTime))), 5);
    }
    if (race.splitChanged) {
        // Digits in quads 0 to 3, the sign in quad 4.
        showDigits(vars, scene.hudElements[HUD_SPLIT_DIFFERENCE], splitDifferenceSlots(race.splitDifference), 5);
    }
}

void drawRaceHud(VulkanVars& vars, const RaceState& race, GameScene& scene, float carHealth, float carHeight)
{
    scene.hudElements[HUD_LAP_TIME].render(vars);
    scene.hudElements[HUD_BEST_LAP].render(vars);
    if (carHealth <= 0.0f) {
        scene.hudElements[HUD_GAME_OVER].render(vars);
    }
    if (carHeight < kFallenOffHeight) {
        scene.hudElements[HUD_RESET_HINT].render(vars);
    }
    if (race.splitDisplayTimer > 0.0) {
        scene.hudElements[HUD_SPLIT_DIFFERENCE].render(vars);
    }
}

void destroySceneMeshes(VulkanVars& vars, GameScene& scene)
{
    for (Geometry& mesh : scene.meshes) {
        destroyGeometryGpuMemory(vars, mesh);
    }
}

void destroySceneObjects(VulkanVars& vars, GameScene& scene)
{
    for (SceneObject& object : scene.sceneObjects) {
        object.destroy(vars);
    }
}
