#pragma once
// Just enough of a DDS reader to check what the generator wrote: the header and the file size.

#include <cstdint>
#include <optional>
#include <string>

struct DdsHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 0;
    std::string fourCC;  ///< e.g. "DXT1"
    uint64_t fileSize = 0;
};

/// The header of the DDS file at `path`; empty when the file is missing or not a DDS file.
std::optional<DdsHeader> readDdsHeader(const std::string& path);

/// Bytes of one level of a block-compressed texture (8 or 16 bytes per 4 x 4 block).
uint64_t blockLevelSize(uint32_t width, uint32_t height, uint32_t bytesPerBlock);
