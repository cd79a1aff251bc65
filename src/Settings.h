#pragma once
// The settings file assets/settings/settings.ini (sections [window] and [camera]).

#include "Vulkan/VulkanArgs.h"

#include <string>

/// Relative path of the settings file, as the asset look-up takes it and the error line prints it.
inline constexpr const char* kSettingsPath = "assets/settings/settings.ini";

/// Finds the settings file above the executable and reads it into `args`; every missing or
/// unreadable value takes its default. Never fails by itself (an ambiguous path is fatal).
void parseArgs(VulkanArgs& args);

/// Reads the settings from an already resolved path ("" when the look-up found nothing).
void readSettingsFile(const std::string& resolvedPath, VulkanArgs& args);
