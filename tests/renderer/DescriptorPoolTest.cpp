// The descriptor pool against what the game's real start-up takes from it: the scene's objects, HUD
// elements and smoke systems are built as main builds them, every set they allocate is counted by
// descriptor type, and the totals are compared with the sizes the pool was created with. Not every
// driver enforces the per-type counts (lavapipe does not), so a pool that is too small would go
// unnoticed on the test machine and fail on a GPU that does.
//
// vkCreateDescriptorPool, vkCreateDescriptorSetLayout and vkAllocateDescriptorSets are wrapped in
// this program: the wrappers note what the renderer asks for and hand the calls on to the Vulkan
// loader, unless a test asks one allocation to fail (CallFailures.h).
#include "CallFailures.h"
#include "FatalError.h"
#include "HeadlessVulkan.h"

#include "Jolt/PhysicsWorld.h"
#include "Scene.h"
#include "Vulkan/Pipelines.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DescriptorCounts = std::map<VkDescriptorType, uint32_t>;

struct PoolRecord {
    uint32_t maxSets = 0;
    DescriptorCounts sizes;
};

std::map<VkDescriptorPool, PoolRecord> g_pools;
std::map<VkDescriptorSetLayout, DescriptorCounts> g_layouts;
/// Descriptors allocated from each pool, by type, and the number of sets.
std::map<VkDescriptorPool, DescriptorCounts> g_allocatedDescriptors;
std::map<VkDescriptorPool, uint32_t> g_allocatedSets;

template <typename Function>
Function loader(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                                 const VkAllocationCallbacks* allocator, VkDescriptorPool* pool)
{
    static const auto create = loader<PFN_vkCreateDescriptorPool>("vkCreateDescriptorPool");
    const VkResult result = create(device, info, allocator, pool);
    if (result == VK_SUCCESS) {
        PoolRecord& record = g_pools[*pool];
        record.maxSets = info->maxSets;
        for (uint32_t i = 0; i < info->poolSizeCount; ++i) {
            record.sizes[info->pPoolSizes[i].type] += info->pPoolSizes[i].descriptorCount;
        }
    }
    return result;
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorSetLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                                                      const VkAllocationCallbacks* allocator,
                                                                      VkDescriptorSetLayout* layout)
{
    static const auto create = loader<PFN_vkCreateDescriptorSetLayout>("vkCreateDescriptorSetLayout");
    const VkResult result = create(device, info, allocator, layout);
    if (result == VK_SUCCESS) {
        DescriptorCounts& counts = g_layouts[*layout];
        for (uint32_t i = 0; i < info->bindingCount; ++i) {
            counts[info->pBindings[i].descriptorType] += info->pBindings[i].descriptorCount;
        }
    }
    return result;
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkAllocateDescriptorSets(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                                   VkDescriptorSet* sets)
{
    if (const auto failure = callfailures::failureOf("vkAllocateDescriptorSets")) {
        return *failure;
    }
    static const auto allocate = loader<PFN_vkAllocateDescriptorSets>("vkAllocateDescriptorSets");
    const VkResult result = allocate(device, info, sets);
    if (result == VK_SUCCESS) {
        g_allocatedSets[info->descriptorPool] += info->descriptorSetCount;
        for (uint32_t i = 0; i < info->descriptorSetCount; ++i) {
            for (const auto& [type, count] : g_layouts[info->pSetLayouts[i]]) {
                g_allocatedDescriptors[info->descriptorPool][type] += count;
            }
        }
    }
    return result;
}

namespace {

/// The renderer and the game's scene, built and torn down in main's order (no window: the
/// headless device stands in for initVulkan).
class GameStartUp : public testing::Test {
protected:
    void SetUp() override
    {
        renderer.createRenderTargets();
        VulkanVars& vars = renderer.vars();
        createAllPipelines(vars);
        vars.hudGeometries.push_back(getHUDRectGeometry(vars));
        testing::internal::CaptureStdout(); // every model and texture prints its "LOG:" line
        loadSceneMeshes(vars, scene);
        loadSceneTextures(vars);
        testing::internal::GetCapturedStdout();
    }

    /// The stages of main's start-up that allocate descriptor sets, in order.
    void buildScene()
    {
        VulkanVars& vars = renderer.vars();
        createSceneObjects(vars, scene);
        addStaticCollisionMeshes(physics, scene);
        createHudElements(vars, scene);
        createSmokeSystems(vars, scene);
        createCar(physics, scene);
        built = true;
    }

    void TearDown() override
    {
        VulkanVars& vars = renderer.vars();
        vkDeviceWaitIdle(vars.device);
        if (built) {
            destroySmokeSystems(vars, scene);
        }
        for (VulkanImageAndView& texture : vars.textures) {
            vkFreeMemory(vars.device, texture.memory, nullptr);
            vkDestroyImageView(vars.device, texture.view, nullptr);
            vkDestroyImage(vars.device, texture.image, nullptr);
        }
        destroyAllPipelines(vars);
        destroySceneMeshes(vars, scene);
        for (HUDGeometry& geometry : vars.hudGeometries) {
            destroyHUDGeometry(vars, geometry);
        }
        if (built) {
            destroySceneObjects(vars, scene);
        }
        callfailures::clear();
    }

    HeadlessVulkan renderer{false};
    PhysicsWorld physics;
    GameScene scene;
    bool built = false;
};

const char* typeName(VkDescriptorType type)
{
    switch (type) {
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: return "uniform buffer";
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: return "combined image sampler";
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: return "storage buffer";
    default: return "other";
    }
}

TEST_F(GameStartUp, TheSceneTakesNoMoreSetsOrDescriptorsOfAnyTypeThanThePoolHolds)
{
    const VkDescriptorPool pool = renderer.vars().descriptorPool;
    ASSERT_EQ(g_pools.count(pool), 1u) << "the pool was not made through vkCreateDescriptorPool";
    const uint32_t setsBefore = g_allocatedSets[pool];
    buildScene();

    const PoolRecord& capacity = g_pools[pool];
    const uint32_t sets = g_allocatedSets[pool] - setsBefore;
    std::ostringstream figures;
    figures << "sets " << sets << " of " << capacity.maxSets;
    EXPECT_LE(sets, capacity.maxSets);
    // Every kind of owner took its sets: two for each scene object, one for each HUD quad, and at
    // least one for each smoke system.
    size_t hudQuads = 0;
    for (const HudLayout& layout : kHudLayouts) {
        hudQuads += layout.quads.size();
    }
    const size_t smokeSystems = scene.wheelSmoke.size() + 1;
    EXPECT_GE(sets, kSceneObjectCount * 2 + hudQuads + smokeSystems) << figures.str();

    const DescriptorCounts& taken = g_allocatedDescriptors[pool];
    for (const auto& [type, count] : taken) {
        const auto size = capacity.sizes.find(type);
        const uint32_t available = size == capacity.sizes.end() ? 0 : size->second;
        figures << "; " << typeName(type) << " " << count << " of " << available;
        EXPECT_LE(count, available) << typeName(type) << " descriptors";
    }
    for (VkDescriptorType type : {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                  VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}) {
        EXPECT_GT(taken.count(type), 0u) << "no " << typeName(type) << " descriptors counted";
    }
    // And exactly what the tables add up to, the sum the pool is sized by: an owner whose share
    // (SceneObject.h, HUDElement.h, Particles.h) is not what it allocates shows here.
    const auto takenOf = [&](VkDescriptorType type) { return taken.count(type) ? taken.at(type) : 0u; };
    EXPECT_EQ(sets, kSceneDescriptors.sets) << "sets";
    EXPECT_EQ(takenOf(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER), kSceneDescriptors.uniformBuffers) << "uniform buffers";
    EXPECT_EQ(takenOf(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER), kSceneDescriptors.imageSamplers) << "image samplers";
    EXPECT_EQ(takenOf(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER), kSceneDescriptors.storageBuffers) << "storage buffers";
    std::cout << "Descriptor pool use of the whole scene: " << figures.str() << std::endl;
    RecordProperty("descriptor_pool_use", figures.str());
}

TEST_F(GameStartUp, AnAllocationThePoolRefusesEndsTheRunWithTwoLines)
{
    // The first set of the first scene object.
    callfailures::failCall("vkAllocateDescriptorSets", 1, VK_ERROR_OUT_OF_POOL_MEMORY);
    const FatalOutcome outcome = runCatchingFatal([&] { buildScene(); });
    EXPECT_EQ(outcome.message, "Allocating a new descriptor set from the given pool and of the given layout failed.");
    EXPECT_TRUE(std::regex_match(outcome.printed,
                                 std::regex("ERROR:   Vulkan operation was not successful with error code VK_ERROR_OUT_OF_POOL_MEMORY "
                                            "\\(in DescriptorSets\\.cpp at line #[0-9]+\\)\n"
                                            "ERROR:   Allocating a new descriptor set from the given pool and of the given layout "
                                            "failed\\. \\(in DescriptorSets\\.cpp at line #[0-9]+\\)\n")))
        << outcome.printed;
    // The scene stopped half-built: TearDown leaves its owners alone.
}

} // namespace
