/*
 * Reads the fixed 128-byte start of a DDS file (four magic bytes, then a header whose size field
 * must be 124) and takes its dimensions, mip count and four-character code as little-endian
 * fields, adding the file's size on disk. blockLevelSize gives one level's bytes, so a caller can
 * sum a chain and compare it with that size.
 */
#include "DdsHeader.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace {

uint32_t read32(const std::array<unsigned char, 128>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

} // namespace

std::optional<DdsHeader> readDdsHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 128> bytes{};
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        return std::nullopt;
    }
    if (bytes[0] != 'D' || bytes[1] != 'D' || bytes[2] != 'S' || bytes[3] != ' ' || read32(bytes, 4) != 124) {
        return std::nullopt;
    }
    DdsHeader header;
    header.height = read32(bytes, 12);
    header.width = read32(bytes, 16);
    header.mipLevels = read32(bytes, 28);
    header.fourCC.assign(reinterpret_cast<const char*>(&bytes[84]), 4);
    header.fileSize = std::filesystem::file_size(path);
    return header;
}

uint64_t blockLevelSize(uint32_t width, uint32_t height, uint32_t bytesPerBlock)
{
    // Each dimension rounds up to whole 4 x 4 blocks: a 5 x 3 level is 2 x 1 blocks, 16 bytes at 8
    // per block.
    return static_cast<uint64_t>((width + 3) / 4) * ((height + 3) / 4) * bytesPerBlock;
}
