#pragma once
// The directional light's shadow map: the depth image every scene object is rendered into before
// the main pass, its depth-compare sampler, the render pass that writes it and that pass's
// framebuffer. initVulkan makes them after the descriptor pool and destroyVulkan releases them
// first; each destroying function keeps the record's (now dangling) handles and is called after
// the device has gone idle.

#include "VulkanVars.h"

#include <vulkan/vulkan.h>

#include <cstdint>

/// Edge length of the square shadow map in texels.
inline constexpr uint32_t kShadowMapSize = 2048;

/// Linear when D32 optimal tiling can filter linearly, nearest otherwise.
VkFilter chooseShadowMapFilter(VkFormatFeatureFlags optimalTilingFeatures);

/// The shadow map's image, memory, depth view and depth-compare sampler. Fatal when the image or
/// its memory cannot be made.
void createShadowMapImage(VulkanVars& vars);

/// Destroys the shadow map's sampler, view and image, then frees its memory.
void destroyShadowMapImage(VulkanVars& vars);

/// The depth-only render pass that writes the shadow map and leaves it ready to be sampled. Fatal
/// when it cannot be made.
void createShadowRenderPass(VulkanVars& vars);

/// Destroys the shadow render pass.
void destroyShadowRenderPass(VulkanVars& vars);

/// The shadow render pass's framebuffer on the shadow map view.
void createShadowFramebuffer(VulkanVars& vars);

/// Destroys the shadow render pass's framebuffer.
void destroyShadowFramebuffer(VulkanVars& vars);
