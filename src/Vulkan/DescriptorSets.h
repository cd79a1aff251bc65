#pragma once
// Descriptor sets: allocating one set and pointing its bindings at uniform buffers and at image
// views with samplers. Sets come from VulkanVars::descriptorPool and are never freed one by one:
// they go with the pool. Every write is one descriptor per binding (array element 0); a buffer
// descriptor covers the whole buffer; an image descriptor is a combined image sampler. Writes take
// effect at once, so a set must not be rewritten while a submitted command buffer still uses it.

#include <vulkan/vulkan.h>

#include <cstdint>

/// One buffer descriptor of `type` at `binding` (array element 0), for vkUpdateDescriptorSets.
VkWriteDescriptorSet descriptorWrite(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                     const VkDescriptorBufferInfo* buffer);
/// One combined image sampler at `binding` (array element 0), for vkUpdateDescriptorSets.
VkWriteDescriptorSet descriptorWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorImageInfo* image);
/// The whole of `buffer`: offset 0, VK_WHOLE_SIZE.
VkDescriptorBufferInfo wholeBuffer(VkBuffer buffer);

/// One set of `layout` from `pool`; a failed allocation (an exhausted pool, say) is fatal.
VkDescriptorSet allocDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout);

/// Binding 0 = `uniformBuffer` (a uniform buffer).
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer uniformBuffer);

/// The scene object's main set: binding 0 = `uniformBuffer`; then, in one second update, binding 1 =
/// the texture (shader-read-only layout) and binding 2 = the shadow map (depth-stencil-read-only layout).
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer uniformBuffer, VkImageView textureView,
                        VkSampler textureSampler, VkImageView shadowMapView, VkSampler shadowMapSampler);

/// Bindings 0, 1 and 2 = the three buffers, each as a uniform buffer whatever its usage; binding 0
/// in one update, bindings 1 and 2 in a second.
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer0, VkBuffer buffer1, VkBuffer buffer2);

/// The three-buffer write, then binding 3 = `view` with `sampler` (shader-read-only layout).
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer0, VkBuffer buffer1, VkBuffer buffer2,
                        VkImageView view, VkSampler sampler);

/// A HUD quad's set: binding 0 = `view` with `sampler` (shader-read-only layout).
void writeHUDDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler);

/// Binding 1 only = `view` with `sampler` (shader-read-only layout): a scene object's new texture;
/// its uniform buffer and shadow map stay as they were.
void writeSceneObjectTextureDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler);
