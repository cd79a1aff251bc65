#pragma once
// The validation layer's synchronisation checks switched on for a program a test runs, with whichever
// Khronos layer the loader finds (VK_LAYER_PATH may point at another than the system's). Layers
// before 1.4.335 take the switch from VK_LAYER_ENABLES and ignore the layer's own settings variables;
// later ones take VK_KHRONOS_VALIDATION_VALIDATE_SYNC and answer the old switch with a
// VALIDATION-SETTINGS warning at vkCreateInstance. A switch the layer ignores would leave the checks
// off and every "no hazard" test passing for nothing, so the choice goes by the layer's version, and
// a hazard planted in the program under test (plantedHazardEnvironment) shows that the checks run.

#include <cstdint>
#include <string>
#include <vector>

/// One environment variable.
struct EnvironmentVariable {
    std::string name;
    std::string value;
    /// "NAME=value", as a program's environment or a shell command takes it.
    std::string assignment() const { return name + "=" + value; }
};

/// The version (VkLayerProperties::specVersion) of VK_LAYER_KHRONOS_validation as the loader finds
/// it, 0 when it is not installed.
uint32_t validationLayerVersion();

/// The variable that switches synchronisation validation on in that layer.
EnvironmentVariable synchronisationChecksSwitch();

/// What the preloaded driver library (`failingVulkan`, tests/support/FailingVulkan.cpp) needs to
/// plant a hazard in the first command buffer the program ends: two writes of one buffer with no
/// barrier between (PlantedHazard.h). The checks, when on, report it as kPlantedHazard.
std::vector<std::string> plantedHazardEnvironment(const std::string& failingVulkan);

/// The one variable of that environment that has the preloaded library plant the hazard, for a
/// program that gets the library some other way (through a script that preloads it for the program
/// alone, say).
std::string plantedHazardSwitch();

/// The message ID of the planted hazard.
constexpr const char* kPlantedHazard = "SYNC-HAZARD-WRITE-AFTER-WRITE";
