/*
 * Copies the caller's filter and address mode into both filters and all three axes, fixes every
 * other sampler field, and ends the run through requireCreated if the device refuses the sampler.
 */
#include "Samplers.h"

#include "CreationCheck.h"

VkSampler createSampler(VkDevice device, const SamplerSettings& settings, const char* failure, const char* file, int line)
{
    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.magFilter = settings.filter;
    samplerInfo.minFilter = settings.filter;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = settings.addressMode;
    samplerInfo.addressModeV = settings.addressMode;
    samplerInfo.addressModeW = settings.addressMode;
    samplerInfo.mipLodBias = 0.0f;
    samplerInfo.anisotropyEnable = VK_FALSE;
    samplerInfo.compareEnable = settings.compare ? VK_TRUE : VK_FALSE;
    // Vulkan ignores compareOp while compareEnable is off, so NEVER there only fills the field; a
    // comparing sampler passes where the reference is less than the texel.
    samplerInfo.compareOp = settings.compare ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_NEVER;
    samplerInfo.minLod = 0.0f;
    samplerInfo.maxLod = settings.maxLod;
    samplerInfo.borderColor = settings.borderColor;
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    // Starts null, so requireCreated never sees a stale value if the call writes no handle.
    VkSampler sampler = VK_NULL_HANDLE;
    requireCreated(vkCreateSampler(device, &samplerInfo, nullptr, &sampler), sampler, failure, file, line);
    return sampler;
}
