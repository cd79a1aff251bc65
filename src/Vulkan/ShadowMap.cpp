/*
 * Creates and destroys the shadow map: a depth image with its memory, view and comparison sampler,
 * a render pass that clears and writes it, and a framebuffer that binds the view to that pass. All
 * handles live in VulkanVars. createShadowFramebuffer reads vars.shadowMapImageView and
 * vars.shadowRenderPass, so the image and the pass must be made first. The pass leaves the map in
 * a read-only depth layout so the scene shaders can sample it.
 */
#include "ShadowMap.h"

#include "Buffers.h"
#include "CreationCheck.h"
#include "Images.h"
#include "Samplers.h"

// Linear filtering only when the format supports it in optimal tiling. For example, flags with
// SAMPLED_IMAGE_FILTER_LINEAR give VK_FILTER_LINEAR, and flags of 0 give VK_FILTER_NEAREST. A
// linear sampler on a format without that feature is not allowed.
VkFilter chooseShadowMapFilter(VkFormatFeatureFlags optimalTilingFeatures)
{
    return (optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

void createShadowMapImage(VulkanVars& vars)
{
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    // The same format appears in the view, the format query and the render pass attachment; all
    // four must agree.
    imageInfo.format = VK_FORMAT_D32_SFLOAT;
    imageInfo.extent = VkExtent3D{kShadowMapSize, kShadowMapSize, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The shadow pass writes it as a depth attachment and the scene pass samples it, so it needs
    // both usages.
    imageInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    requireCreated(vkCreateImage(vars.device, &imageInfo, nullptr, &vars.shadowMapImage), vars.shadowMapImage,
                   "Failed to create the shadow map image!");

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vars.device, vars.shadowMapImage, &requirements);
    // Only the GPU touches the map, so device-local memory is enough.
    const uint32_t memoryTypeIndex = getMemoryTypeIndex(vars, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vars.shadowMapMemory = allocateAndBindImageMemory(vars.device, vars.shadowMapImage, requirements, memoryTypeIndex, "the shadow map");

    // The shadow framebuffer and every scene object's descriptor set use the view.
    vars.shadowMapImageView = createImageView(vars.device, vars.shadowMapImage, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT,
                                              {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1}, "Failed to create the shadow map view!");

    VkFormatProperties formatProperties{};
    vkGetPhysicalDeviceFormatProperties(vars.physicalDevice, VK_FORMAT_D32_SFLOAT, &formatProperties);
    const VkFilter filter = chooseShadowMapFilter(formatProperties.optimalTilingFeatures);

    // The scene shaders read the map as a depth comparison; samples outside it clamp to its edge.
    const SamplerSettings comparison{filter, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, true, 1.0f, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE};
    vars.shadowMapSampler = createSampler(vars.device, comparison, "Failed to create the shadow map sampler!");
}

void destroyShadowMapImage(VulkanVars& vars)
{
    vkDestroySampler(vars.device, vars.shadowMapSampler, nullptr);
    vkDestroyImageView(vars.device, vars.shadowMapImageView, nullptr);
    // The sampler and the view are destroyed before the image they refer to.
    vkDestroyImage(vars.device, vars.shadowMapImage, nullptr);
    vkFreeMemory(vars.device, vars.shadowMapMemory, nullptr);
}

void createShadowRenderPass(VulkanVars& vars)
{
    VkAttachmentDescription attachment{};
    attachment.format = VK_FORMAT_D32_SFLOAT;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // With UNDEFINED as the initial layout, the old contents are discarded; each pass begins from
    // the clear value given when the pass begins.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL; // ready to be sampled

    // Attachment 0 is the map, writable during the subpass. It moves to finalLayout only when the
    // pass ends.
    const VkAttachmentReference depthReference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    // Depth only: the shadow pass produces no colour.
    subpass.colorAttachmentCount = 0;
    subpass.pDepthStencilAttachment = &depthReference;

    // The first orders this frame's depth writes after the previous frame's shadow reads; the
    // second orders the main pass's reads after these writes. Both cover the whole map: a fragment
    // of the main pass samples the map anywhere, not at its own place, so a dependency limited to
    // one framebuffer region at a time would not order the texels it reads.
    VkSubpassDependency dependencies[2]{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    // Early fragment tests is where the clear and the first depth writes happen, so the wait on
    // earlier reads must end there.
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    // The last depth writes happen in late fragment tests, so the main pass's reads wait on that
    // stage.
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;

    VkRenderPassCreateInfo createInfo{};

    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    createInfo.attachmentCount = 1;
    createInfo.pAttachments = &attachment;
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    createInfo.dependencyCount = 2;
    createInfo.pDependencies = dependencies;
    // The shadow framebuffer and pipeline are made for this pass.
    requireCreated(vkCreateRenderPass(vars.device, &createInfo, nullptr, &vars.shadowRenderPass), vars.shadowRenderPass,
                   "Failed to create the shadow render pass!");
}

void destroyShadowRenderPass(VulkanVars& vars)
{
    vkDestroyRenderPass(vars.device, vars.shadowRenderPass, nullptr);
}

void createShadowFramebuffer(VulkanVars& vars)
{
    VkFramebufferCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    createInfo.renderPass = vars.shadowRenderPass;
    createInfo.attachmentCount = 1;
    // The attachment is the map's view, so width and height must equal the image's kShadowMapSize
    // extent.
    createInfo.pAttachments = &vars.shadowMapImageView;
    createInfo.width = kShadowMapSize;
    createInfo.height = kShadowMapSize;
    createInfo.layers = 1;
    // Every frame's shadow pass begins on it.
    requireCreated(vkCreateFramebuffer(vars.device, &createInfo, nullptr, &vars.shadowFramebuffer), vars.shadowFramebuffer,
                   "Failed to create the shadow framebuffer!");
}

void destroyShadowFramebuffer(VulkanVars& vars)
{
    // Destroys only the framebuffer; the view and the pass it uses are destroyed by their own
    // functions.
    vkDestroyFramebuffer(vars.device, vars.shadowFramebuffer, nullptr);
}
