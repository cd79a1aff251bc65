/*
 * Chooses the synchronisation-validation switch by the spec version the loader reports for the
 * Khronos layer. Also builds the environment entries that make the preloaded library plant a
 * hazard.
 */
#include "SynchronisationChecks.h"

#include <vulkan/vulkan.h>

#include <cstring>

namespace {
/// The first layer version that knows VK_KHRONOS_VALIDATION_VALIDATE_SYNC and calls VK_LAYER_ENABLES
/// deprecated; every earlier one honours VK_LAYER_ENABLES without a word.
constexpr uint32_t kLayerSettingsVersion = VK_MAKE_API_VERSION(0, 1, 4, 335);
} // namespace

uint32_t validationLayerVersion()
{
    uint32_t count = 0;
    // The first call only counts the layers; if it fails, 0 is returned as if the layer were
    // missing.
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return 0;
    std::vector<VkLayerProperties> layers(count);
    // Comparing with < VK_SUCCESS accepts VK_INCOMPLETE, a positive code; count then holds the
    // number of entries actually written.
    if (vkEnumerateInstanceLayerProperties(&count, layers.data()) < VK_SUCCESS) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(layers[i].layerName, "VK_LAYER_KHRONOS_validation") == 0) return layers[i].specVersion;
    }
    return 0;
}

EnvironmentVariable synchronisationChecksSwitch()
{
    if (validationLayerVersion() >= kLayerSettingsVersion) return {"VK_KHRONOS_VALIDATION_VALIDATE_SYNC", "true"};
    return {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"};
}

std::vector<std::string> plantedHazardEnvironment(const std::string& failingVulkan)
{
    return {"LD_PRELOAD=" + failingVulkan, plantedHazardSwitch()};
}

std::string plantedHazardSwitch()
{
    return "PLANT_SYNC_HAZARD=1";
}
