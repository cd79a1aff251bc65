#pragma once
// Samplers: the renderer's two (the textures' default sampler and the shadow map's comparison
// sampler) differ only in the settings below.

#include <vulkan/vulkan.h>

/// What sets one sampler apart; every sampler filters its mip levels linearly, starts at level 0,
/// has no LOD bias and no anisotropy, and reads normalised coordinates.
struct SamplerSettings {
    VkFilter filter;                  ///< magnification and minification
    VkSamplerAddressMode addressMode; ///< along u, v and w
    bool compare;                     ///< a depth comparison (less) instead of the texel
    float maxLod;
    VkBorderColor borderColor;
};

/// The sampler of `settings`. A sampler the device refuses ends the run with its result line and
/// `failure`, placed where this is called.
VkSampler createSampler(VkDevice device, const SamplerSettings& settings, const char* failure,
                        const char* file = __builtin_FILE(), int line = __builtin_LINE());
