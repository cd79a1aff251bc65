#pragma once
// Block-compressed DDS textures with full mip chains, compressed with libsquish.
//
// The files use the classic DDS header with a DXT1 or DXT5 FourCC (no DX10 extension), which the
// game's DDS reader maps to the BC1 and BC3 Vulkan formats. Each mip level halves both dimensions
// (rounding down, never below 1) until the 1 x 1 level.

#include "Image.h"

#include <filesystem>

namespace assets {

enum class BlockFormat {
    BC1, ///< DXT1: opaque colour, 8 bytes per 4 x 4 block
    BC3, ///< DXT5: colour with smooth alpha, 16 bytes per 4 x 4 block
};

/// The next smaller mip level: each dimension halved (never below 1), filtered in linear light
/// with colours weighted by their alpha so that transparent texels do not darken edges.
Image downsample(const Image& image);

/// Writes `image` and its whole mip chain to `path` (parent directories are created). Same image,
/// same bytes. Throws on a write failure.
void writeDds(const Image& image, BlockFormat format, const std::filesystem::path& path);

} // namespace assets
