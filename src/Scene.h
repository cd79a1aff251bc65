#pragma once
// The game's scene: built from the tables of SceneContent.h (meshes, objects, collisions, HUD) and
// TextureSlots.h. main owns one GameScene for the whole run and builds it once at start-up, in the
// order of the functions below.

#include "Car.h"
#include "Counter.h"
#include "Geometry.h"
#include "HUDElement.h"
#include "SceneContent.h"
#include "SceneObject.h"
#include "TrackFacts.h" // kCarStartPosition
#include "Vulkan/Particles.h"
#include "Vulkan/ShaderInterface.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class PhysicsWorld;

/// The rear-right wheel centre in the car body's frame.
inline constexpr glm::vec3 kCarWheelOffset{0.2f, -0.12f, 0.39f};

struct GameScene {
    std::vector<GeometryData> meshData;    ///< CPU meshes, indexed by SceneMesh
    std::vector<Geometry> meshes;          ///< the same meshes on the GPU
    std::vector<SceneObject> sceneObjects; ///< indexed as kSceneObjects
    std::vector<HUDElement> hudElements;   ///< indexed by SceneHud
    ShaderInterface particleComputeInterface;
    std::string particleComputeShaderPath;
    std::vector<ParticleSystem> wheelSmoke;      ///< indexed by WHEEL_POSITION
    std::unique_ptr<ParticleSystem> engineSmoke;
    std::unique_ptr<Car> car;
};

/// Reads one of the model files from the assets, or generates the video box; nothing touches the GPU.
GeometryData loadSceneMesh(SceneMesh mesh);

/// Reads every model and generates the video box, in SceneMesh order, uploading each before the next is read.
void loadSceneMeshes(VulkanVars& vars, GameScene& scene);

/// Loads every texture slot (TextureSlots.h) into VulkanVars::textures in slot order.
void loadSceneTextures(VulkanVars& vars);

/// The relative path of texture slot `slot` (below kTextureSlotCount).
std::string sceneTexturePath(size_t slot);

/// Constructs every object of kSceneObjects, then configures them, then turns the video screen to face the track.
void createSceneObjects(VulkanVars& vars, GameScene& scene);

/// The static collision bodies of kCollisionObjects, in that order.
void addStaticCollisionMeshes(PhysicsWorld& physics, GameScene& scene);

/// The HUD elements of kHudLayouts, in SceneHud order.
void createHudElements(VulkanVars& vars, GameScene& scene);

/// The compute interface, the four wheel-smoke emitters (off until a wheel slips) and the engine smoke.
void createSmokeSystems(VulkanVars& vars, GameScene& scene);

/// The car's visual parts, and its vehicle in the physics world at the start position.
void createCar(PhysicsWorld& physics, GameScene& scene);

/// Destroys the wheel-smoke emitters, then the engine smoke.
void destroySmokeSystems(VulkanVars& vars, GameScene& scene);

/// Rewrites the lap, best-lap and split-difference digits that changed this frame; a finished lap's
/// read-out shows that lap's own time (lapReadoutTime). Runs after the frame fence, so the HUD's
/// descriptor sets are free to change.
void updateRaceReadouts(VulkanVars& vars, const RaceState& race, GameScene& scene, const RaceClock& clock);

/// Records the HUD elements in SceneHud order, each when its HudShown rule holds: lap time and best lap
/// always, game over at zero health, the reset hint once the car has fallen below the track, the split
/// difference while its timer runs.
void drawRaceHud(VulkanVars& vars, const RaceState& race, GameScene& scene, float carHealth, float carHeight);

/// Releases the GPU meshes in load order, the box last.
void destroySceneMeshes(VulkanVars& vars, GameScene& scene);

/// Destroys every scene object's buffers.
void destroySceneObjects(VulkanVars& vars, GameScene& scene);
