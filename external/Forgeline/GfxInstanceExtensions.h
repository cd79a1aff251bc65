#pragma once
// The instance extensions that Forgeline's debug utilities need. Header-only so the game's
// instance creation can ask for them without linking the whole framework.

#include <cstdint>

/// The instance extensions Forgeline needs: its debug messenger's entry points come from
/// VK_EXT_debug_utils.
inline const char* const gfxRequiredInstanceExtensions[] = {"VK_EXT_debug_utils"};

/// Stores the number of required instance extensions in `count` and returns the first name.
inline const char* const* gfxGetRequiredInstanceExtensions(uint32_t* count)
{
    *count = static_cast<uint32_t>(sizeof(gfxRequiredInstanceExtensions) / sizeof(gfxRequiredInstanceExtensions[0]));
    return gfxRequiredInstanceExtensions;
}
