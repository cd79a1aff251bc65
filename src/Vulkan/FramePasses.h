#pragma once
// The begin records of the two render passes every frame records, first the shadow pass, then the
// main pass: made once here, so that the game's frame and the tests that draw as it does begin the
// passes alike.

#include "VulkanVars.h"

#include <vulkan/vulkan.h>

/// The shadow pass on shadowFramebuffer over the whole shadow map, cleared to depth 1 (stencil 0).
/// Needs shadowRenderPass and shadowFramebuffer of `vars`; valid for the whole run.
VkRenderPassBeginInfo shadowPassBeginInfo(const VulkanVars& vars);

/// The main pass over (0, 0) to `renderArea`, cleared with all of clearValues (colour, then depth).
/// The framebuffer is left null: set it to the acquired image's entry of framebuffers before each
/// begin. Points into clearValues, so valid while that list is not changed.
VkRenderPassBeginInfo mainPassBeginInfo(const VulkanVars& vars, VkExtent2D renderArea);
