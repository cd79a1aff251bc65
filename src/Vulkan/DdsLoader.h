#pragma once
// The renderer's DDS textures: reading a file's mip levels (the renderer's twin of the framework's
// DDS readers), filling staging buffers with level data, and loading a texture into a sampled image.

#include "GfxDdsImage.h"
#include "VulkanVars.h"

#include <cstdint>
#include <string>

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

// ---- Staging DDS levels -------------------------------------------------------------------------

/// A new host-coherent buffer (transfer source and destination) holding the bytes of layer 0, face
/// `face`, level `level` of the DDS file at `path` exactly as stored (compressed blocks, tightly
/// packed); its size is that level's size in bytes. Prints "Loading DDS image file from path[...]...".
/// Fatal when the file cannot be opened, fails the checks of LoadDdsImageWithGli, or has no such
/// face. The caller destroys the buffer with destroyBuffer.
VulkanBuffer loadDdsImageFaceLevelIntoHostCoherentBuffer(VulkanVars& vars, const char* path, uint32_t face, uint32_t level);

/// loadDdsImageFaceLevelIntoHostCoherentBuffer of face 0.
VulkanBuffer loadDdsImageLevelIntoHostCoherentBuffer(VulkanVars& vars, const char* path, uint32_t level);

// ---- Textures -----------------------------------------------------------------------------------

/// Finds the DDS file `name` (relative, for example "assets/textures/dot.dds") from the executable's
/// directory upwards and loads it into a new device-local image with its full mip chain, sampled in
/// the file's sRGB block format; every level is uploaded through its own staging buffer, all in one
/// submission that is waited for. On return every level is in SHADER_READ_ONLY_OPTIMAL. Needs
/// device, physicalDevice, queue, commandPool and the synchronization2 fields of `vars`; not while
/// the frame's command buffer is being recorded. Fatal when the file is not found, fails a check of
/// the DDS readers, or lacks a level of the full chain. The caller destroys view and image and
/// frees the memory.
VulkanImageAndView loadImage(VulkanVars& vars, std::string name);
