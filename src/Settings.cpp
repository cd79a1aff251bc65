#include "Settings.h"

#include "PathUtils.h"
#include "Vulkan/Diagnostics.h"

#include <INIReader.h>

#include <cmath>
#include <iostream>

namespace {

constexpr float kDefaultFov = 60.0f;
constexpr float kDefaultNear = 0.1f;
constexpr float kDefaultFar = 100.0f;

// Names the refused camera setting and its value, then puts the default in its place.
void useDefaultCameraSetting(float& value, const char* key, const std::string& reason, float fallback)
{
    REPORT_WARNING("The camera setting " << key << " = " << value << " " << reason << "; using its default " << fallback
                                         << " instead.");
    value = fallback;
}

// The projection divides by tan(fov / 2) and by far - near: a field of view of 0 or 180 degrees,
// a near plane at or behind the eye, or a far plane not beyond the near one gives a blank or torn
// picture, and so does a value that is not a number or infinite. Such a value is refused by name;
// every other one is taken as written, however unusual (fov 170, near 0.001, far 1e6).
void refuseDegenerateCameraSettings(VulkanArgs& args)
{
    if (!std::isfinite(args.fov) || !(args.fov > 0.0f && args.fov < 180.0f)) {
        useDefaultCameraSetting(args.fov, "fov", "is not between 0 and 180 degrees", kDefaultFov);
    }
    if (!std::isfinite(args.near) || !(args.near > 0.0f)) {
        useDefaultCameraSetting(args.near, "near", "is not above 0", kDefaultNear);
    }
    if (!std::isfinite(args.far)) {
        useDefaultCameraSetting(args.far, "far", "is not a finite distance", kDefaultFar);
    }
    // A far plane not beyond the near one takes its default, and the near plane keeps the player's
    // value. When even the default far plane is not beyond it (near = 150, with far absent or
    // far = 120), the near plane is the value at fault and takes its default too: the pair is then
    // the default one. A far plane already at its default is not named, as it was not refused.
    if (!(args.far > args.near)) {
        if (args.far != kDefaultFar) {
            useDefaultCameraSetting(args.far, "far", DIAG_FORMAT("is not above near = " << args.near), kDefaultFar);
        }
        if (!(args.far > args.near)) {
            useDefaultCameraSetting(args.near, "near", DIAG_FORMAT("is not below far = " << args.far), kDefaultNear);
        }
    }
}

} // namespace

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
    args.fov = static_cast<float>(reader.GetReal("camera", "fov", kDefaultFov));
    args.near = static_cast<float>(reader.GetReal("camera", "near", kDefaultNear));
    args.far = static_cast<float>(reader.GetReal("camera", "far", kDefaultFar));
    refuseDegenerateCameraSettings(args);
    args.aspect = static_cast<float>(args.width) / static_cast<float>(args.height);
}
