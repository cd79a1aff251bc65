#pragma once
// One-colour textures for drawing tests that must recognise a texture in the picture: made with the
// game's own image and buffer functions, uploaded through a one-time command buffer on the game's
// command pool and queue, and left in the shader-read layout.

#include "Vulkan/VulkanVars.h"

/// A 1 x 1 texture (one mip level, so every level is defined) of colour (r, g, b, a), each 0 to 1,
/// in `format` (an 8-bit RGBA format: with an sRGB one the colour is taken as already encoded).
VulkanImageAndView createSolidTexture(VulkanVars& vars, float r, float g, float b, float a = 1.0f,
                                      VkFormat format = VK_FORMAT_R8G8B8A8_SRGB);

/// Releases a texture as the game releases its own (memory, view, image) and clears the record.
void destroySolidTexture(VulkanVars& vars, VulkanImageAndView& texture);
