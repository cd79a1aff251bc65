#include "CarVisuals.h"

#include "PathUtils.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/Setup.h"

#include <string>

namespace {

VulkanImageAndView makeTexture(VulkanVars& vars)
{
    VulkanImageAndView texture;
    VkImageCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {1, 1, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    vkCreateImage(vars.device, &info, nullptr, &texture.image);
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(vars.device, texture.image, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = getMemoryTypeIndex(vars, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkAllocateMemory(vars.device, &allocation, nullptr, &texture.memory);
    vkBindImageMemory(vars.device, texture.image, texture.memory, 0);
    texture.view = createImageViewForImage(vars.device, texture.image, VK_IMAGE_VIEW_TYPE_2D, info.format);
    return texture;
}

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
    vars.textures.push_back(makeTexture(vars));
    m_boxMesh = createAndUploadIntoGpuMemory(vars, createBoxGeometry(0.5f, 0.3f, 1.0f));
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
    car.reset();
    for (ParticleSystem& system : smoke)
        system.destroy(vars);
    for (SceneObject& object : objects)
        object.destroy(vars);
    destroyGeometryGpuMemory(vars, m_boxMesh);
    for (VulkanImageAndView& texture : vars.textures) {
        vkDestroyImageView(vars.device, texture.view, nullptr);
        vkDestroyImage(vars.device, texture.image, nullptr);
        vkFreeMemory(vars.device, texture.memory, nullptr);
    }
    vars.textures.clear();
    destroyPipeline(vars, vars.sceneObjectPipeline);
    destroyPipeline(vars, vars.shadowPipeline);
    destroyPipeline(vars, vars.smokeParticlePipeline);
}
