/*
 * Builds the car's drawable parts on a headless renderer and tears them down again. The
 * constructor makes render targets, pipelines, a white texture, five box objects and five smoke
 * emitters, then hands them to a Car; the destructor undoes this after the device goes idle.
 */
#include "CarVisuals.h"

#include "PathUtils.h"
#include "Vulkan/Pipelines.h"

#include <string>

namespace {

constexpr int kObjectCount = 5;
constexpr unsigned long kParticlesPerEmitter = 64;

} // namespace

CarVisuals::CarVisuals(HeadlessVulkan& renderer, glm::vec3 wheelOffset)
    : m_renderer(renderer)
{
    VulkanVars& vars = renderer.vars();
    renderer.createRenderTargets();
    createSceneObjectPipelines(vars);
    createSceneObjectShadowPipeline(vars);
    createSmokeParticlePipeline(vars);
    vars.textures.push_back(renderer.createTexture(255, 255, 255, 255)); // slot 0, bound by every object
    m_boxMesh = createAndUploadIntoGpuMemory(vars, createBoxGeometry(0.5f, 0.3f, 1.0f));
    // Reserving the exact count keeps the elements from moving while they are added, so the
    // objects and smoke[4] given to Car stay where they were made.
    objects.reserve(kObjectCount);
    for (int i = 0; i < kObjectCount; ++i)
        objects.emplace_back(vars, m_boxMesh);
    const std::string shader = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
    const ShaderInterface compute = makeParticleComputeShaderInterface();
    smoke.reserve(kObjectCount);
    for (int i = 0; i < kObjectCount; ++i) {
        smoke.emplace_back(vars, compute, shader.c_str(), kParticlesPerEmitter, vars.smokeParticlePipeline);
        smoke.back().configuredSpawnRate = 1000.0f;
    }
    wheelSmoke.assign(smoke.begin(), smoke.begin() + 4); // bitwise copies; the originals are destroyed
    car = std::make_unique<Car>(objects[0], objects[1], objects[2], objects[3], objects[4], wheelOffset, wheelSmoke,
                                smoke[4]);
}

CarVisuals::~CarVisuals()
{
    VulkanVars& vars = m_renderer.vars();
    vkDeviceWaitIdle(vars.device);
    // The Car goes first, as it works over the objects and emitters destroyed below.
    car.reset();
    // Only smoke is destroyed; wheelSmoke holds bitwise copies of its first four entries.
    for (ParticleSystem& system : smoke)
        system.destroy(vars);
    for (SceneObject& object : objects)
        object.destroy(vars);
    destroyGeometryGpuMemory(vars, m_boxMesh);
    for (VulkanImageAndView& texture : vars.textures)
        m_renderer.destroyTexture(texture);
    vars.textures.clear();
    destroyPipeline(vars, vars.sceneObjectPipeline);
    destroyPipeline(vars, vars.shadowPipeline);
    destroyPipeline(vars, vars.smokeParticlePipeline);
}
