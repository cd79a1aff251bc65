#include "Settings.h"

#include "PathUtils.h"
#include "Vulkan/Diagnostics.h"

#include <INIReader.h>

#include <iostream>

void parseArgs(VulkanArgs& args)
{
    readSettingsFile(appFindFileInParentDir(kSettingsPath), args);
}

void readSettingsFile(const std::string& resolvedPath, VulkanArgs& args)
{
    // The reader would wait for ever on a FIFO and read /dev/zero until memory runs out: the file is
    // opened without waiting and read only when it is a regular file. Anything else is said and then
    // taken as a file that cannot be opened, so the game starts on the defaults.
    const AppOpenedFile file(resolvedPath, "settings file");
    if (!file.refusal().empty()) {
        REPORT_ERROR(file.refusal());
    }
    // INIReader reports -1 for a path it cannot open; a positive status names the first line that
    // failed to parse, and every line that did parse still counts.
    const INIReader reader(file.readerPath());
    if (reader.ParseError() < 0) {
        std::cout << "ERROR: Failed to load '" << kSettingsPath << "'. Using default values instead." << std::endl;
    }

    args.title = "Skidmire";
    // Integers keep their low 32 bits, as the unsigned fields hold them.
    args.width = static_cast<uint32_t>(reader.GetInteger("window", "width", 1000));
    args.height = static_cast<uint32_t>(reader.GetInteger("window", "height", 1000));
    args.fullscreen = reader.GetBoolean("window", "fullscreen", false);
    args.background_r = static_cast<float>(reader.GetReal("window", "background_r", 0.05));
    args.background_g = static_cast<float>(reader.GetReal("window", "background_g", 0.05));
    args.background_b = static_cast<float>(reader.GetReal("window", "background_b", 0.05));
    args.fov = static_cast<float>(reader.GetReal("camera", "fov", 60.0));
    args.near = static_cast<float>(reader.GetReal("camera", "near", 0.1));
    args.far = static_cast<float>(reader.GetReal("camera", "far", 100.0));
    args.aspect = static_cast<float>(args.width) / static_cast<float>(args.height);
}
