// The device, render passes, shadow map and descriptor pool that initVulkan makes, on a headless
// lavapipe device with the validation layer watching.
#include "Vulkan/Buffers.h"
#include "Vulkan/FramePasses.h"
#include "Vulkan/Images.h"
#include "Vulkan/Setup.h"
#include "Vulkan/ShadowMap.h"

#include "HeadlessVulkan.h"
#include "SceneContent.h"

#include <gtest/gtest.h>

namespace {

class RenderTargets : public testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string& message : gpu.validationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    VulkanVars& vars() { return gpu.vars(); }

    HeadlessVulkan gpu;
};

TEST_F(RenderTargets, LavapipeGetsBothOptionalPathsWithTheirCommands)
{
    EXPECT_TRUE(vars().synchronization2Enabled);
    EXPECT_NE(vars().cmdPipelineBarrier2, nullptr);
    EXPECT_TRUE(vars().extendedDynamicState3Enabled);
    EXPECT_NE(vars().cmdSetPolygonMode, nullptr);
    EXPECT_NE(vars().cmdSetCullMode, nullptr);
    EXPECT_NE(vars().queue, VK_NULL_HANDLE);
    EXPECT_NE(vars().commandBuffer, VK_NULL_HANDLE);
}

TEST_F(RenderTargets, ExtensionAndLayerLookUpsAppendTheGivenNameOrSayWhy)
{
    const char* surface = "VK_KHR_surface";
    const char* missing = "VK_SKIDMIRE_missing";
    const char* swapchain = "VK_KHR_swapchain";
    std::vector<const char*> names;
    testing::internal::CaptureStdout();
    addInstanceExtensionToVectorIfSupported(surface, names);
    addInstanceExtensionToVectorIfSupported(missing, names);
    addValidationLayerNameToVectorIfSupported(missing, names); // silent
    EXPECT_TRUE(addDeviceExtensionToVectorIfSupported(swapchain, vars().physicalDevice, names));
    EXPECT_FALSE(addDeviceExtensionToVectorIfSupported(missing, vars().physicalDevice, names));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't add instance extension VK_SKIDMIRE_missing\n"
              "Couldn't add device extension VK_SKIDMIRE_missing\n");
    // The very pointers given are kept, not copies of the text.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], surface);
    EXPECT_EQ(names[1], swapchain);
}

TEST_F(RenderTargets, MainPassClearsToTheBackgroundColourExactly)
{
    // Pure colours survive the sRGB encoding unchanged: 0 and 1 map to 0 and 255.
    gpu.createRenderTargets(VK_FORMAT_B8G8R8A8_SRGB, {32, 16}, {{0.0f, 0.0f, 1.0f, 1.0f}});
    ASSERT_EQ(vars().clearValues.size(), 2u);
    EXPECT_EQ(vars().clearValues[1].depthStencil.depth, 1.0f);
    EXPECT_EQ(vars().depthFormat, VK_FORMAT_D32_SFLOAT);

    gpu.renderMainPass([&](VkCommandBuffer commandBuffer) {
        // The frame loop sets the dynamic polygon and cull modes right after beginning the pass.
        vars().cmdSetPolygonMode(commandBuffer, VK_POLYGON_MODE_LINE);
        vars().cmdSetCullMode(commandBuffer, VK_CULL_MODE_FRONT_BIT);
    });
    const std::vector<uint8_t> texels = gpu.readColorTarget();
    ASSERT_EQ(texels.size(), 32u * 16u * 4u);
    for (size_t i = 0; i < texels.size(); i += 4) {
        ASSERT_EQ(texels[i + 0], 255) << "texel " << i / 4; // B
        ASSERT_EQ(texels[i + 1], 0) << "texel " << i / 4;   // G
        ASSERT_EQ(texels[i + 2], 0) << "texel " << i / 4;   // R
        ASSERT_EQ(texels[i + 3], 255) << "texel " << i / 4; // A
    }
}

TEST_F(RenderTargets, ShadowPassRunsOnTheFullMap)
{
    gpu.createRenderTargets();
    EXPECT_NE(vars().shadowMapSampler, VK_NULL_HANDLE);
    // The frame's own begin record: the whole map, cleared to the far plane.
    const VkRenderPassBeginInfo beginInfo = shadowPassBeginInfo(vars());
    EXPECT_EQ(beginInfo.renderPass, vars().shadowRenderPass);
    EXPECT_EQ(beginInfo.framebuffer, vars().shadowFramebuffer);
    EXPECT_EQ(beginInfo.renderArea.offset.x, 0);
    EXPECT_EQ(beginInfo.renderArea.offset.y, 0);
    EXPECT_EQ(beginInfo.renderArea.extent.width, kShadowMapSize);
    EXPECT_EQ(beginInfo.renderArea.extent.height, kShadowMapSize);
    ASSERT_EQ(beginInfo.clearValueCount, 1u);
    EXPECT_EQ(beginInfo.pClearValues[0].depthStencil.depth, 1.0f);
    EXPECT_EQ(beginInfo.pClearValues[0].depthStencil.stencil, 0u);
    gpu.submitAndWait([&](VkCommandBuffer commandBuffer) {
        // Twice, as two frames do: the second starts from the layout the first left.
        for (int frame = 0; frame < 2; ++frame) {
            vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
            vkCmdEndRenderPass(commandBuffer);
        }
    });
}

TEST_F(RenderTargets, TextureViewsCoverAllMipLevelsAndSixLayersForACube)
{
    struct Case {
        VkImageViewType type;
        uint32_t layers;
        VkImageCreateFlags flags;
    };
    const Case cases[] = {
        {VK_IMAGE_VIEW_TYPE_2D, 1, 0},
        {VK_IMAGE_VIEW_TYPE_CUBE, 6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT},
    };
    for (const Case& c : cases) {
        VkImageCreateInfo imageInfo{};
        imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        imageInfo.flags = c.flags;
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = VK_FORMAT_R8G8B8A8_SRGB;
        imageInfo.extent = {16, 16, 1};
        imageInfo.mipLevels = 5; // the full chain of 16 x 16
        imageInfo.arrayLayers = c.layers;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
        imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImage image = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateImage(vars().device, &imageInfo, nullptr, &image), VK_SUCCESS);
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(vars().device, image, &requirements);
        VkMemoryAllocateInfo allocateInfo{};
        allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocateInfo.allocationSize = requirements.size;
        allocateInfo.memoryTypeIndex = getMemoryTypeIndex(vars(), requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        VkDeviceMemory memory = VK_NULL_HANDLE;
        ASSERT_EQ(vkAllocateMemory(vars().device, &allocateInfo, nullptr, &memory), VK_SUCCESS);
        vkBindImageMemory(vars().device, image, memory, 0);

        // The validation layer rejects a cube view of other than six layers, or more layers than the image has.
        const VkImageView view = createImageViewForImage(vars().device, image, c.type, imageInfo.format);
        EXPECT_NE(view, VK_NULL_HANDLE) << "view type " << c.type;
        vkDestroyImageView(vars().device, view, nullptr);
        vkDestroyImage(vars().device, image, nullptr);
        vkFreeMemory(vars().device, memory, nullptr);
    }
}

// Set layouts shaped like the game's: scene object, shadow, HUD quad, particle compute, particle draw.
struct GameLayouts {
    explicit GameLayouts(VkDevice device) : device(device)
    {
        const VkDescriptorType UBO = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        const VkDescriptorType CIS = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        const VkDescriptorType SSBO = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        sceneObject = make({UBO, CIS, CIS});
        shadow = make({UBO});
        hud = make({CIS});
        particleCompute = make({UBO, SSBO, SSBO, SSBO});
        particleDraw = make({UBO, SSBO});
    }
    ~GameLayouts()
    {
        for (VkDescriptorSetLayout layout : {sceneObject, shadow, hud, particleCompute, particleDraw}) {
            vkDestroyDescriptorSetLayout(device, layout, nullptr);
        }
    }
    VkDescriptorSetLayout make(std::initializer_list<VkDescriptorType> types)
    {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (VkDescriptorType type : types) {
            VkDescriptorSetLayoutBinding binding{};
            binding.binding = static_cast<uint32_t>(bindings.size());
            binding.descriptorType = type;
            binding.descriptorCount = 1;
            binding.stageFlags = VK_SHADER_STAGE_ALL;
            bindings.push_back(binding);
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = static_cast<uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), VK_SUCCESS);
        return layout;
    }
    VkDevice device;
    VkDescriptorSetLayout sceneObject, shadow, hud, particleCompute, particleDraw;
};

VkResult allocate(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout)
{
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    return vkAllocateDescriptorSets(device, &info, &set);
}

TEST_F(RenderTargets, DescriptorPoolHoldsEverySetTheSceneAllocates)
{
    gpu.createRenderTargets();
    const GameLayouts layouts(vars().device);
    const VkDevice device = vars().device;
    const VkDescriptorPool pool = vars().descriptorPool;

    // The owners the game's tables name, each with the sets of its kind.
    for (size_t object = 0; object < kSceneObjectCount; ++object) {
        ASSERT_EQ(allocate(device, pool, layouts.sceneObject), VK_SUCCESS) << "scene object " << object;
        ASSERT_EQ(allocate(device, pool, layouts.shadow), VK_SUCCESS) << "shadow set " << object;
    }
    for (size_t quad = 0; quad < kHudQuadCount; ++quad) {
        ASSERT_EQ(allocate(device, pool, layouts.hud), VK_SUCCESS) << "HUD quad " << quad;
    }
    for (size_t system = 0; system < kSmokeSystemCount; ++system) {
        for (int pair = 0; pair < 2; ++pair) {
            ASSERT_EQ(allocate(device, pool, layouts.particleCompute), VK_SUCCESS) << "particle system " << system;
            ASSERT_EQ(allocate(device, pool, layouts.particleDraw), VK_SUCCESS) << "particle system " << system;
        }
    }
    // The sets the scene leaves fit even with the hungriest layouts.
    for (uint32_t spare = 0; spare < kDescriptorPoolMaxSets - kSceneDescriptors.sets; ++spare) {
        ASSERT_EQ(allocate(device, pool, spare % 2 ? layouts.sceneObject : layouts.particleCompute), VK_SUCCESS) << "spare " << spare;
    }
}

// Not every driver enforces the per-type counts (lavapipe does not), so the same demand is also
// checked against the counts the pool is created with.
TEST(DescriptorPoolSizes, CoverTheSceneAndTheSpareSets)
{
    // The game's scene as its tables add it up, and the same with one more read-out of four quads
    // and one more scene object: the pool follows what it is given.
    struct Scene {
        const char* what;
        DescriptorBudget budget;
    };
    const Scene scenes[] = {
        {"the game's scene", kSceneDescriptors},
        {"a scene with four more HUD quads and one more object",
         kSceneDescriptors + 4 * kHudQuadDescriptors + 1 * kSceneObjectDescriptors},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        struct Demand {
            VkDescriptorType type;
            uint32_t scene;    // what the scene's own sets take
            uint32_t perSpare; // the most one set of any game layout takes
        };
        const Demand demands[] = {
            {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, scene.budget.uniformBuffers, 1},          // every layout but the HUD's has one
            {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, scene.budget.imageSamplers, 2},   // texture and shadow map
            {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, scene.budget.storageBuffers, 3},          // the smoke's compute set
        };
        ASSERT_LE(scene.budget.sets, kDescriptorPoolMaxSets);
        const uint32_t spareSets = kDescriptorPoolMaxSets - scene.budget.sets;
        const std::array<VkDescriptorPoolSize, 3> sizes = descriptorPoolSizes(scene.budget);
        for (const Demand& demand : demands) {
            uint32_t available = 0;
            for (const VkDescriptorPoolSize& size : sizes) {
                available += size.type == demand.type ? size.descriptorCount : 0;
            }
            EXPECT_GE(available, demand.scene + spareSets * demand.perSpare) << "descriptor type " << demand.type;
        }
    }
}

} // namespace
