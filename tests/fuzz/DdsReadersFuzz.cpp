// The DDS readers the game and the framework use (compat/gli under both families of reading
// functions, DdsLoader's and Forgeline's), checked against what the file's own bytes say. The
// target reads the DDS header itself, from the published layout (the "DDS " magic, the 124-byte
// header with its pixel format, the DX10 extension), and works out the size of every level:
// - a texture gli returns has the header's size, level count, faces and layers, each level holds
//   the byte count its size and block format give, and its bytes are the file's bytes at the place
//   the layout puts them; a plain DXT1/DXT3/DXT5 file with all its bytes present is never refused;
// - each family's full read and level-info read of every level (and one past the last) succeeds
//   exactly when the texture exists, has the level and is of one of the game's block formats, and
//   then reports the level's width and height (halved per level, at least 1) and the sRGB format.
#include "FuzzSupport.h"

#include "Forgeline.h"
#include "Vulkan/DdsLoader.h"

#include <gli/gli.hpp>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const FuzzInputFile& input()
{
    static const FuzzInputFile file("input.dds");
    return file;
}

[[noreturn]] void wrong(const char* what, uint32_t level)
{
    std::fprintf(stderr, "DDS reading disagrees with the file's layout: %s (level %u)\n", what, level);
    std::abort();
}

uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

/// What the header says, as far as the game's formats need it.
struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    uint32_t faces = 1;
    uint32_t layers = 1;
    bool volume = false;
    bool partialCube = false;
    bool dx10 = false;
    /// Bytes per 4 x 4 block of the game's block formats (DXT1, DXT3, DXT5 or their DX10 codes); 0 for others.
    uint32_t blockBytes = 0;
    /// The sRGB format the readers must report; VK_FORMAT_UNDEFINED for a format they refuse.
    VkFormat sampled = VK_FORMAT_UNDEFINED;
    size_t dataOffset = 0;
};

bool readHeader(const uint8_t* data, size_t size, Header& header)
{
    constexpr size_t kHeaderEnd = 4 + 124;
    if (size < kHeaderEnd) {
        return false;
    }
    const auto field = [&](size_t offset) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = value << 8 | data[offset + static_cast<size_t>(i)];
        }
        return value;
    };
    // Offsets from the start of the file: the magic, then the header.
    constexpr size_t kFlags = 8, kHeight = 12, kWidth = 16, kDepth = 24, kMipMapCount = 28, kPixelFormatFlags = 80,
                     kFourCC = 84, kCaps = 108, kCaps2 = 112;
    header.width = field(kWidth);
    header.height = field(kHeight);
    const uint32_t flags = field(kFlags);
    const uint32_t caps2 = field(kCaps2);
    if (((flags & 0x20000) != 0 || (field(kCaps) & 0x400000) != 0) && field(kMipMapCount) > 0) {
        header.levels = field(kMipMapCount);
    }
    header.volume = (caps2 & 0x200000) != 0 || ((flags & 0x800000) != 0 && field(kDepth) > 1);
    const bool hasFourCC = (field(kPixelFormatFlags) & 0x4) != 0;
    const uint32_t code = hasFourCC ? field(kFourCC) : 0;
    header.dx10 = code == fourCC("DX10");
    header.dataOffset = kHeaderEnd;
    if (header.dx10) {
        if (size < kHeaderEnd + 20) {
            return false;
        }
        header.dataOffset += 20;
        header.layers = field(kHeaderEnd + 12);
        header.faces = (field(kHeaderEnd + 8) & 0x4) != 0 ? 6 : 1;
        switch (field(kHeaderEnd)) {
        case 71: case 72: header.blockBytes = 8; header.sampled = VK_FORMAT_BC1_RGBA_SRGB_BLOCK; break;
        case 74: case 75: header.blockBytes = 16; header.sampled = VK_FORMAT_BC2_SRGB_BLOCK; break;
        case 77: case 78: header.blockBytes = 16; header.sampled = VK_FORMAT_BC3_SRGB_BLOCK; break;
        default: break;
        }
        return true;
    }
    if ((caps2 & 0x200) != 0) {
        header.faces = 6;
        header.partialCube = (caps2 & 0xFC00) != 0xFC00;
    }
    const bool alpha = (field(kPixelFormatFlags) & 0x1) != 0;
    if (code == fourCC("DXT1")) {
        header.blockBytes = 8;
        header.sampled = alpha ? VK_FORMAT_BC1_RGBA_SRGB_BLOCK : VK_FORMAT_BC1_RGB_SRGB_BLOCK;
    } else if (code == fourCC("DXT2") || code == fourCC("DXT3")) {
        header.blockBytes = 16;
        header.sampled = VK_FORMAT_BC2_SRGB_BLOCK;
    } else if (code == fourCC("DXT4") || code == fourCC("DXT5")) {
        header.blockBytes = 16;
        header.sampled = VK_FORMAT_BC3_SRGB_BLOCK;
    }
    return true;
}

uint32_t levelSize(uint32_t size, uint32_t level)
{
    return std::max(size >> std::min(level, 31u), 1u);
}

/// Bytes of one level of a block format, from its size in texels.
size_t levelBytes(const Header& header, uint32_t level)
{
    const size_t blocksWide = (size_t{levelSize(header.width, level)} + 3) / 4;
    const size_t blocksHigh = (size_t{levelSize(header.height, level)} + 3) / 4;
    return blocksWide * blocksHigh * header.blockBytes;
}

/// The texture gli returned, against the header.
void checkTexture(const gli::texture& texture, const Header& header, const uint8_t* data, size_t size)
{
    if (static_cast<uint32_t>(texture.extent(0).x) != header.width || static_cast<uint32_t>(texture.extent(0).y) != header.height) {
        wrong("the size of the texture is not the header's", 0);
    }
    if (texture.levels() != header.levels || texture.faces() != header.faces || texture.layers() != header.layers) {
        wrong("levels, faces or layers are not the header's", 0);
    }
    if (header.blockBytes == 0) {
        return; // a format the game does not use: its texel layout is not worked out here
    }
    size_t faceBytes = 0;
    for (uint32_t level = 0; level < header.levels; ++level) {
        faceBytes += levelBytes(header, level);
    }
    if (header.dataOffset + faceBytes * header.faces * header.layers > size) {
        wrong("a texture from a file too short for its levels", 0);
    }
    size_t offset = header.dataOffset;
    for (uint32_t layer = 0; layer < header.layers; ++layer) {
        for (uint32_t face = 0; face < header.faces; ++face) {
            for (uint32_t level = 0; level < header.levels; ++level) {
                const size_t bytes = levelBytes(header, level);
                if (texture.size(level) != bytes) {
                    wrong("a level's byte count is not what its size and format give", level);
                }
                const void* stored = texture.data(layer, face, level);
                if (stored == nullptr || std::memcmp(stored, data + offset, bytes) != 0) {
                    wrong("a level's bytes are not the file's", level);
                }
                offset += bytes;
            }
        }
    }
}

/// A file of the kind the game ships: one plain 2D texture of a game block format, sizes within
/// what the reader takes, every level's bytes present.
bool plainGameFile(const Header& header, size_t size)
{
    if (header.dx10 || header.faces != 1 || header.volume || header.blockBytes == 0 || header.width == 0 || header.height == 0 ||
        header.width > (1u << 16) || header.height > (1u << 16) ||
        header.levels > static_cast<uint32_t>(std::bit_width(std::max(header.width, header.height)))) {
        return false;
    }
    size_t bytes = 0;
    for (uint32_t level = 0; level < header.levels; ++level) {
        bytes += levelBytes(header, level);
    }
    return header.dataOffset + bytes <= size;
}

void checkInfo(bool accepted, const GfxDdsImageInfo& info, bool expected, const Header& header, uint32_t level, const char* what)
{
    if (accepted != expected) {
        wrong(what, level);
    }
    if (accepted && (info.format != header.sampled || info.width != levelSize(header.width, level) ||
                     info.height != levelSize(header.height, level))) {
        wrong(what, level);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = input().write(data, size).c_str();

    Header header;
    const bool hasHeader = readHeader(data, size, header);
    const gli::texture texture = gli::load(path);
    if (!texture.empty()) {
        if (!hasHeader) {
            wrong("a texture from a file without a DDS header", 0);
        }
        checkTexture(texture, header, data, size);
    } else if (hasHeader && data[0] == 'D' && data[1] == 'D' && data[2] == 'S' && data[3] == ' ' && plainGameFile(header, size)) {
        // Only the two size fields of the layout itself could still be wrong.
        const auto field = [&](size_t offset) { return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
                                                       uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24; };
        if (field(4) == 124 && field(76) == 32) {
            wrong("a plain DXT file with all its bytes is refused", 0);
        }
    }

    // Every level the file has, and the first one it lacks.
    const uint32_t levels = texture.empty() ? 1 : static_cast<uint32_t>(texture.levels()) + 1;
    for (uint32_t level = 0; level < levels; ++level) {
        const bool readable = !texture.empty() && level < texture.levels() && header.sampled != VK_FORMAT_UNDEFINED;
        GfxDdsImageInfo info;
        bool accepted = acceptedUnlessFatal([&] {
            const GfxDdsImage image = LoadDdsImageWithGli(path, level);
            info = image.info;
            touchEveryByte(image.texture.data(0, 0, level), image.texture.size(level));
        });
        checkInfo(accepted, info, readable, header, level, "LoadDdsImageWithGli");
        accepted = acceptedUnlessFatal([&] {
            const GfxDdsImage image = loadDdsImageWithGli(path, level);
            info = image.info;
            touchEveryByte(image.texture.data(0, 0, level), image.texture.size(level));
        });
        checkInfo(accepted, info, readable, header, level, "loadDdsImageWithGli");
        accepted = acceptedUnlessFatal([&] { info = GetDdsImageLevelInfo(path, level); });
        checkInfo(accepted, info, readable, header, level, "GetDdsImageLevelInfo");
        accepted = acceptedUnlessFatal([&] { info = gfxGetDdsImageLevelInfo(path, level); });
        checkInfo(accepted, info, readable, header, level, "gfxGetDdsImageLevelInfo");
    }
    const bool firstReadable = !texture.empty() && header.sampled != VK_FORMAT_UNDEFINED;
    GfxDdsImageInfo info;
    bool accepted = acceptedUnlessFatal([&] { info = GetDdsImageInfo(path); });
    checkInfo(accepted, info, firstReadable, header, 0, "GetDdsImageInfo");
    accepted = acceptedUnlessFatal([&] { info = gfxGetDdsImageInfo(path); });
    checkInfo(accepted, info, firstReadable, header, 0, "gfxGetDdsImageInfo");
    return 0;
}
