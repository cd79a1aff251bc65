#pragma once
// DDS images as the framework and the renderer see them: the texture as gli holds it and the size
// and sampling format of one of its mip levels. The read below checks a file without reporting, so
// each family of DDS loaders can report the outcome from its own source file.

#include <gli/gli.hpp>
#include <vulkan/vulkan.h>

#include <cstdint>

/// Size and sampling format of one mip level of a DDS file.
struct GfxDdsImageInfo {
    VkFormat format = VK_FORMAT_UNDEFINED; ///< the sRGB variant of the file's block format
    uint32_t width = 0;                    ///< texels
    uint32_t height = 0;                   ///< texels
};

/// A whole DDS file (all levels, sharing gli's reference-counted storage) and one level's info.
struct GfxDdsImage {
    gli::texture2d texture;
    GfxDdsImageInfo info;
};

/// How a DDS read ended; the checks run in this order.
enum class GfxDdsReadOutcome {
    LOADED,             ///< the image holds the texture and the level's info
    NOT_LOADED,         ///< missing, unreadable, corrupt or not a texture file
    LEVEL_MISSING,      ///< the file has no such mip level
    UNSUPPORTED_FORMAT, ///< not DXT1 (BC1), DXT3 (BC2) or DXT5 (BC3)
};

/// The sRGB format of a BC1 (with or without alpha), BC2 or BC3 format, UNORM or sRGB alike;
/// VK_FORMAT_UNDEFINED for every other format.
VkFormat gfxSrgbBlockFormatOf(gli::format format);

/// Reads the file at `path` (unchanged, no search) and describes mip level `level` into `image`.
/// Prints nothing and never throws; `image` is complete only when the outcome is LOADED.
GfxDdsReadOutcome gfxReadDdsImage(const char* path, uint32_t level, GfxDdsImage& image);
