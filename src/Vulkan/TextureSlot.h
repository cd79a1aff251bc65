#pragma once
// Looking up a loaded texture by its slot in VulkanVars::textures.

#include "VulkanVars.h"

/// The texture in slot `slot` of VulkanVars::textures. A slot outside the list (every slot, while the
/// list is empty) is fatal: "Texture slot <slot> does not exist: <count> textures are loaded."
const VulkanImageAndView& textureSlot(const VulkanVars& vars, long long slot);
