#pragma once
// The renderer's DDS textures: reading a file's mip levels (the renderer's twin of the framework's
// DDS readers), filling staging buffers with level data, and loading a texture into a sampled image.

#include "GfxDdsImage.h"
#include "VulkanVars.h"

#include <cstdint>

// ---- Reading DDS files --------------------------------------------------------------------------
// Every call reads and parses the whole file again; nothing is cached. Failures are fatal errors.

/// Reads the DDS file at `path` (used unchanged, relative to the working directory) and describes
/// mip level `level` (0 = full size). Fatal when the file does not load, lacks the level, or is not
/// DXT1/DXT3/DXT5; before the unsupported-format error a plain line "0" is printed.
GfxDdsImage LoadDdsImageWithGli(const char* path, uint32_t level);

/// LoadDdsImageWithGli keeping only the level's info; the texture is released before returning.
GfxDdsImageInfo GetDdsImageLevelInfo(const char* path, uint32_t level);

/// GetDdsImageLevelInfo of level 0.
GfxDdsImageInfo GetDdsImageInfo(const char* path);
