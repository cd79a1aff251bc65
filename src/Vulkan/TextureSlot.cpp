#include "TextureSlot.h"

#include "Diagnostics.h"

const VulkanImageAndView& textureSlot(const VulkanVars& vars, long long slot)
{
    // A slot outside the list would make a descriptor write read past the list's end.
    if (slot < 0 || static_cast<unsigned long long>(slot) >= vars.textures.size()) {
        FATAL_ERROR("Texture slot " << slot << " does not exist: " << vars.textures.size() << " textures are loaded.");
    }
    return vars.textures[static_cast<size_t>(slot)];
}
