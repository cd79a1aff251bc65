#pragma once
// The game's content: which meshes and textures are loaded, which objects stand where with which
// colour and lighting, which of them the car collides with, and the HUD layout. main owns one
// GameScene for the whole run and builds it once at start-up, in the order of the functions below.

#include "Car.h"
#include "Counter.h"
#include "Geometry.h"
#include "HUDElement.h"
#include "SceneObject.h"
#include "Vulkan/Particles.h"
#include "Vulkan/Pipelines.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class PhysicsWorld;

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
    MESH_BARRIER_FIRST = 12, ///< barrier1 .. barrier7 are 12 .. 18
    MESH_VIDEO_BOX = 19,     ///< the generated box of the video screen
    MESH_COUNT = 20,
};

/// Scene objects of special interest; the array index is the order of upload and drawing.
inline constexpr size_t kSceneObjectCount = 37;
inline constexpr size_t kCarBodyObject = 1;
inline constexpr size_t kFrontLeftWheelObject = 2;
inline constexpr size_t kRearLeftWheelObject = 3;
inline constexpr size_t kFrontRightWheelObject = 4;
inline constexpr size_t kRearRightWheelObject = 5;
inline constexpr size_t kVideoScreenObject = 36;

/// The number of texture slots: tree, glyphs, pictures and 90 video frames.
inline constexpr size_t kTextureSlotCount = 111;

/// HUD elements in build and drawing order.
enum SceneHud : size_t {
    HUD_LAP_TIME = 0,
    HUD_BEST_LAP = 1,
    HUD_GAME_OVER = 2,
    HUD_RESET_HINT = 3,
    HUD_SPLIT_DIFFERENCE = 4,
    HUD_COUNT = 5,
};

/// Where the car starts, and where R puts it back.
inline constexpr glm::vec3 kCarStartPosition{0.6f, 1.0f, 17.0f};
/// The rear-right wheel centre in the car body's frame.
inline constexpr glm::vec3 kCarWheelOffset{0.2f, -0.12f, 0.39f};

struct GameScene {
    std::vector<GeometryData> meshData;    ///< CPU meshes, indexed by SceneMesh
    std::vector<Geometry> meshes;          ///< the same meshes on the GPU
    std::vector<SceneObject> sceneObjects; ///< kSceneObjectCount objects
    std::vector<HUDElement> hudElements;   ///< indexed by SceneHud
    ShaderInterface particleComputeInterface;
    std::string particleComputeShaderPath;
    std::vector<ParticleSystem> wheelSmoke;      ///< indexed by WHEEL_POSITION
    std::unique_ptr<ParticleSystem> engineSmoke;
    std::unique_ptr<Car> car;
};

/// Reads one of the 19 models from the assets, or generates the video box; nothing touches the GPU.
GeometryData loadSceneMesh(SceneMesh mesh);

/// Reads the 19 models and generates the video box, uploading each before the next is read.
void loadSceneMeshes(VulkanVars& vars, GameScene& scene);

/// Loads the 111 texture slots into VulkanVars::textures in slot order.
void loadSceneTextures(VulkanVars& vars);

/// The relative path of texture slot `slot` (0 to 110).
std::string sceneTexturePath(size_t slot);

/// Constructs the 37 objects, then configures them, then turns the video screen to face the track.
void createSceneObjects(VulkanVars& vars, GameScene& scene);

/// The 30 static collision bodies, in their fixed order.
void addStaticCollisionMeshes(PhysicsWorld& physics, GameScene& scene);

/// The five HUD elements: lap time, best lap, game over, reset hint, split difference.
void createHudElements(VulkanVars& vars, GameScene& scene);

/// The compute interface, the four wheel-smoke emitters (off until a wheel slips) and the engine smoke.
void createSmokeSystems(VulkanVars& vars, GameScene& scene);

/// The car's visual parts, and its vehicle in the physics world at the start position.
void createCar(PhysicsWorld& physics, GameScene& scene);

/// Destroys the wheel-smoke emitters, then the engine smoke.
void destroySmokeSystems(VulkanVars& vars, GameScene& scene);

/// Rewrites the lap, best-lap and split-difference digits that changed this frame. Runs after the
/// frame fence, so the HUD's descriptor sets are free to change.
void updateRaceReadouts(VulkanVars& vars, const RaceState& race, GameScene& scene, const RaceClock& clock);

/// Records the HUD: lap time and best lap always, game over at zero health, the reset hint once the
/// car has fallen below the track, the split difference for three seconds after a checkpoint.
void drawRaceHud(VulkanVars& vars, const RaceState& race, GameScene& scene, float carHealth, float carHeight);

/// Releases the GPU meshes in load order, the box last.
void destroySceneMeshes(VulkanVars& vars, GameScene& scene);

/// Destroys every scene object's buffers.
void destroySceneObjects(VulkanVars& vars, GameScene& scene);
