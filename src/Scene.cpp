/*
 * Builds the GameScene from the SceneContent tables in dependent steps: each mesh is read into
 * meshData and uploaded to meshes, objects are constructed on those GPU meshes, collision bodies
 * and the car's vehicle are made from the CPU meshData, and the car is handed the body, wheel
 * objects and smoke emitters. So createSceneObjects and createSmokeSystems must run before
 * createCar, and loadSceneMeshes before both. Each frame, updateRaceReadouts rewrites HUD digit
 * textures and drawRaceHud records the visible elements. The destroy functions release the GPU
 * side of what the build steps made.
 */
#include "Scene.h"

#include "Jolt/PhysicsWorld.h"
#include "PathUtils.h"
#include "Vulkan/DdsLoader.h"

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cmath>
#include <optional>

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
    // Reserving MESH_COUNT keeps both vectors from reallocating while the loop fills them.
    scene.meshData.reserve(MESH_COUNT);
    scene.meshes.reserve(MESH_COUNT);
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        scene.meshData.push_back(loadSceneMesh(SceneMesh(i)));
        scene.meshes.push_back(createAndUploadIntoGpuMemory(vars, scene.meshData.back()));
    }
}

std::string sceneTexturePath(size_t slot)
{
    // For a slot whose name is "dot", this gives "assets/textures/dot.dds".
    return std::string("assets/textures/") + kTextureFiles[slot].name + ".dds";
}

void loadSceneTextures(VulkanVars& vars)
{
    for (size_t slot = 0; slot < kTextureSlotCount; ++slot) {
        // Slot s lands at index s of vars.textures only when that vector is empty on entry.
        vars.textures.push_back(loadImage(vars, sceneTexturePath(slot)));
    }
}

void createSceneObjects(VulkanVars& vars, GameScene& scene)
{
    scene.sceneObjects.reserve(kSceneObjectCount);
    // Each object is constructed first, and a second pass then configures it from the same row i.
    for (const ObjectPlacement& placement : kSceneObjects) {
        scene.sceneObjects.emplace_back(vars, scene.meshes[placement.mesh], int(placement.textureSlot));
    }
    for (size_t i = 0; i < kSceneObjectCount; ++i) {
        scene.sceneObjects[i].configure(kSceneObjects[i].position, kSceneObjects[i].color, kSceneObjects[i].material);
    }
    // The video box is turned half a turn about +Z so its picture faces the track the right way up.
    const float halfAngle = glm::radians(180.0f) * 0.5f;
    // glm::quat takes w first. With halfAngle at 90°, cos gives about 0 in float, so this is close
    // to (w 0, z 1), a half turn about +Z. The 1 stands for sin(90°).
    scene.sceneObjects[kVideoScreenObject].set_rotation(glm::quat(std::cos(halfAngle), 0.0f, 0.0f, 1.0f));
}

void addStaticCollisionMeshes(PhysicsWorld& physics, GameScene& scene)
{
    // This follows kCollisionObjects, so bodies go in batch by batch: ground, road, ring, finish
    // gate, then standing objects.
    for (size_t object : kCollisionObjects) {
        const SceneMesh mesh = kSceneObjects[object].mesh;
        physics.addStaticMesh(scene.meshData[mesh], kSceneObjects[object].position, kModelPaths[mesh]);
    }
}

void createHudElements(VulkanVars& vars, GameScene& scene)
{
    scene.hudElements.reserve(HUD_COUNT);
    for (const HudLayout& layout : kHudLayouts) {
        std::vector<HUDGeometryData> quads;
        for (const HudQuad& quad : layout.quads) {
            // Every quad shares the layout's anchor, y offset and size and takes only its own x
            // offset and slot. Because the quads are pushed in table order, the digit quads keep
            // indices 0 upward.
            quads.push_back(
                getTexHUDGeometry(layout.anchor, {quad.offsetX, layout.offsetY}, layout.size, quad.textureSlot, RECTANGLE));
        }
        scene.hudElements.emplace_back(vars, quads);
    }
}

void createSmokeSystems(VulkanVars& vars, GameScene& scene)
{
    scene.particleComputeInterface = makeParticleComputeShaderInterface();
    scene.particleComputeShaderPath = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
    // This is per system, so the five systems, four wheels and the engine, hold 61440 particles in
    // all.
    constexpr unsigned long kParticlesPerSystem = 12288;

    // Room for all four first, so no emitter moves once the car points at it.
    scene.wheelSmoke.reserve(kWheelCount); // one per WHEEL_POSITION
    for (uint32_t w = 0; w < kWheelCount; ++w) {
        scene.wheelSmoke.emplace_back(vars, scene.particleComputeInterface, scene.particleComputeShaderPath.c_str(),
                                      kParticlesPerSystem, vars.smokeParticlePipeline);
    }
    for (ParticleSystem& smoke : scene.wheelSmoke) {
        smoke.configureState({0.01f, 0.1f}, {0.5f, 1.5f}, {-0.1f, 0.1f}, {0.125f, 0.35f}, {0.7f, 0.7f, 0.7f, 1.0f},
                             {0.2f, 1.0f}, 1000.0f);
        smoke.spawnRate = 0.0f; // the car turns it on while its wheel slips
    }

    // Unlike the wheel emitters, its spawnRate is left as configureState sets it.
    scene.engineSmoke = std::make_unique<ParticleSystem>(vars, scene.particleComputeInterface,
                                                         scene.particleComputeShaderPath.c_str(), kParticlesPerSystem,
                                                         vars.smokeParticlePipeline);
    scene.engineSmoke->configureState({0.01f, 0.1f}, {0.3f, 1.0f}, {-0.1f, 0.1f}, {0.125f, 0.35f}, {0.8f, 0.8f, 0.8f, 1.0f},
                                      {0.2f, 1.0f}, 1000.0f);
}

void createCar(PhysicsWorld& physics, GameScene& scene)
{
    std::vector<SceneObject>& objects = scene.sceneObjects;
    // The wheels go in front left, rear left, front right, rear right order, and kWheelObjects
    // maps each to its row. engineSmoke is dereferenced, so createSmokeSystems must have run.
    scene.car = std::make_unique<Car>(objects[kCarBodyObject], objects[kWheelObjects[FRONT_LEFT]],
                                      objects[kWheelObjects[REAR_LEFT]], objects[kWheelObjects[FRONT_RIGHT]],
                                      objects[kWheelObjects[REAR_RIGHT]], kCarWheelOffset, scene.wheelSmoke,
                                      *scene.engineSmoke);
    // The vehicle is built from the CPU copies in meshData, so those must still be loaded at this
    // point.
    physics.addCar(*scene.car, scene.meshData[MESH_MUSTANG], scene.meshData[MESH_RIGHT_WHEEL], kCarStartPosition,
                   kModelPaths[MESH_MUSTANG]);
}

void destroySmokeSystems(VulkanVars& vars, GameScene& scene)
{
    for (ParticleSystem& smoke : scene.wheelSmoke) {
        smoke.destroy(vars);
    }
    // engineSmoke is null unless createSmokeSystems ran.
    scene.engineSmoke->destroy(vars);
}

namespace {

void showDigits(VulkanVars& vars, HUDElement& element, const std::array<uint32_t, 5>& slots, size_t count)
{
    // Quads 0 to count-1 take slots[0] to slots[count-1]. With count 5, the lap read-out's colon
    // quads 5 and 6 are never touched.
    for (size_t quad = 0; quad < count; ++quad) {
        element.updateTexture(vars, static_cast<unsigned>(quad), slots[quad]);
    }
}

} // namespace

void updateRaceReadouts(VulkanVars& vars, const RaceState& race, GameScene& scene, const RaceClock& clock)
{
    // An empty optional means there is no lap time to show, so the digits stay as they were.
    if (const std::optional<double> lapTime = lapReadoutTime(race, clock)) {
        showDigits(vars, scene.hudElements[HUD_LAP_TIME], lapDigitSlots(timeDigits(static_cast<float>(*lapTime))), 5);
    }
    // The best-lap digits are written only on a change, so the dash quads stay until a first best
    // lap is set.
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
    for (const HudLayout& layout : kHudLayouts) {
        // Each case sets shown, so a new HudShown value left out here would be drawn always. For
        // example, a height of -0.5 is below -0.4 and shows the reset hint, and a health of 0
        // shows game over.
        bool shown = true;
        switch (layout.shown) {
        case HudShown::ALWAYS:
            break;
        case HudShown::AT_NO_HEALTH:
            shown = carHealth <= 0.0f;
            break;
        case HudShown::FALLEN_OFF:
            shown = carHeight < kFallenOffHeight;
            break;
        case HudShown::WHILE_SPLIT_TIMER:
            shown = race.splitDisplayTimer > 0.0;
            break;
        }
        if (shown) {
            scene.hudElements[layout.element].render(vars);
        }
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
