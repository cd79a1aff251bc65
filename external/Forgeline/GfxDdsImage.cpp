/*
 * Loads a DDS file through gli as a 2D texture, then checks that it loaded, that the requested mip
 * level exists and that its block format has an sRGB BC1, BC2 or BC3 form, filling in the level's
 * size and sampling format along the way.
 */
#include "GfxDdsImage.h"

VkFormat gfxSrgbBlockFormatOf(gli::format format)
{
    // gli numbers its formats like Vulkan, so the file's format compares directly with VkFormat values.
    switch (static_cast<VkFormat>(format)) {
    // Each UNORM and sRGB pair falls through to the same sRGB result, so BC3 UNORM and BC3 sRGB
    // both give BC3 sRGB.
    case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGB_SRGB_BLOCK: return VK_FORMAT_BC1_RGB_SRGB_BLOCK;
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK: return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK: return VK_FORMAT_BC2_SRGB_BLOCK;
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK: return VK_FORMAT_BC3_SRGB_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
    }
}

GfxDdsReadOutcome gfxReadDdsImage(const char* path, uint32_t level, GfxDdsImage& image)
{
    image.texture = gli::texture2d(gli::load(path));
    if (image.texture.empty()) {
        return GfxDdsReadOutcome::NOT_LOADED;
    }
    // A missing level is reported before an unsupported format.
    if (level > image.texture.max_level()) {
        return GfxDdsReadOutcome::LEVEL_MISSING;
    }
    const gli::texture2d::extent_type extent = image.texture.extent(level);
    image.info.width = static_cast<uint32_t>(extent.x);
    image.info.height = static_cast<uint32_t>(extent.y);
    // On UNSUPPORTED_FORMAT the width and height stay written, while the format is left UNDEFINED.
    image.info.format = gfxSrgbBlockFormatOf(image.texture.format());
    if (image.info.format == VK_FORMAT_UNDEFINED) {
        return GfxDdsReadOutcome::UNSUPPORTED_FORMAT;
    }
    return GfxDdsReadOutcome::LOADED;
}
