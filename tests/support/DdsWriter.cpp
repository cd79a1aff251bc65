/*
 * Builds DDS files in memory for tests. layoutOf gives the block or texel size, the level
 * functions derive each mip level's byte count from it, and makeDds writes the magic, the 124-byte
 * header, the optional DX10 extension, then every layer, face and level in that nesting. A test
 * can recompute ddsLevelBytes to check where a level landed, and pokeU32 overwrites header fields
 * afterwards.
 */
#include "DdsWriter.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace {

struct Layout {
    uint32_t blockBytes; ///< per 4 x 4 block, 0 for uncompressed
    uint32_t texelBytes; ///< per texel, 0 for block-compressed
};

Layout layoutOf(const DdsDescription& d)
{
    switch (d.pixels) {
    case DdsPixels::DXT1:
    case DdsPixels::DXT1_ALPHA: return {8, 0};
    case DdsPixels::DXT3:
    case DdsPixels::DXT5: return {16, 0};
    case DdsPixels::RGBA8: return {0, 4};
    case DdsPixels::BGR8: return {0, 3};
    case DdsPixels::DX10:
        // DXGI numbers listed here take 8-byte blocks or 4-byte texels; any other number falls to
        // 16-byte blocks.
        switch (d.dxgiFormat) {
        case 71: case 72: case 80: case 81: return {8, 0};
        case 28: case 29: case 87: case 91: return {0, 4};
        default: return {16, 0};
        }
    }
    // Reached only for a value outside the enumerators, as every case returns.
    throw std::logic_error("unknown DdsPixels");
}

uint32_t fourCC(const char* code)
{
    // First character in the lowest byte, so appendU32 writes the code in reading order.
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

void appendU32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(char((value >> shift) & 0xFF));
    }
}

} // namespace

uint32_t ddsLevelCount(const DdsDescription& d)
{
    // bit_width gives the full chain: 4 x 4 gives 3 levels (4, 2, 1), and 5 x 3 also gives 3
    // (widths 5, 2, 1).
    return d.levels != 0 ? d.levels : uint32_t(std::bit_width(std::max(d.width, d.height)));
}

std::size_t ddsLevelSize(const DdsDescription& d, uint32_t level)
{
    const std::size_t w = std::max(d.width >> level, 1u);
    const std::size_t h = std::max(d.height >> level, 1u);
    const Layout layout = layoutOf(d);
    if (layout.blockBytes != 0) {
        // Blocks round up: a 5 x 5 DXT1 level is 2 x 2 blocks, 32 bytes, and a 1 x 1 level still
        // takes one 8-byte block.
        return ((w + 3) / 4) * ((h + 3) / 4) * layout.blockBytes;
    }
    return w * h * layout.texelBytes;
}

std::string ddsLevelBytes(const DdsDescription& d, uint32_t layer, uint32_t face, uint32_t level)
{
    std::string bytes(ddsLevelSize(d, level), '\0');
    // Example: layer 0, face 0, level 0 give seed 1, so the bytes start 7, 10, 13; level 1 gives
    // seed 14, starting at 98.
    const uint32_t seed = layer * 97 + face * 31 + level * 13 + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i >> 8 shifts each 256-byte stretch by one more, so the pattern does not repeat every
        // 256 bytes.
        bytes[i] = char((seed * 7 + i * 3 + (i >> 8)) & 0xFF);
    }
    return bytes;
}

std::string makeDds(const DdsDescription& d)
{
    constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000;
    constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000, DDSD_PITCH = 0x8;
    constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
    constexpr uint32_t DDSCAPS2_CUBEMAP_ALL = 0x200 | 0xFC00;
    constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;

    const Layout layout = layoutOf(d);
    const uint32_t levels = ddsLevelCount(d);
    const bool compressed = layout.blockBytes != 0;

    std::string out;
    appendU32(out, fourCC("DDS "));
    appendU32(out, 124);
    appendU32(out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT |
                       (compressed ? DDSD_LINEARSIZE : DDSD_PITCH));
    appendU32(out, d.height);
    appendU32(out, d.width);
    // Compressed files give level 0's total size, uncompressed ones the row pitch, e.g. 16 for a
    // 4-texel RGBA8 row.
    appendU32(out, compressed ? uint32_t(ddsLevelSize(d, 0)) : d.width * layout.texelBytes);
    appendU32(out, 0); // depth
    appendU32(out, levels);
    // The eleven reserved words, which bring the pixel format to offset 76.
    for (int i = 0; i < 11; ++i) {
        appendU32(out, 0);
    }
    // Pixel format.
    appendU32(out, 32);
    switch (d.pixels) {
    case DdsPixels::RGBA8:
        appendU32(out, DDPF_RGB | DDPF_ALPHAPIXELS);
        appendU32(out, 0);
        appendU32(out, 32);
        appendU32(out, 0x000000FF);
        appendU32(out, 0x0000FF00);
        appendU32(out, 0x00FF0000);
        appendU32(out, 0xFF000000);
        break;
    case DdsPixels::BGR8:
        appendU32(out, DDPF_RGB);
        appendU32(out, 0);
        appendU32(out, 24);
        appendU32(out, 0x00FF0000);
        appendU32(out, 0x0000FF00);
        appendU32(out, 0x000000FF);
        appendU32(out, 0);
        break;
    default: {
        const char* code = d.pixels == DdsPixels::DXT3 ? "DXT3"
                           : d.pixels == DdsPixels::DXT5 ? "DXT5"
                           : d.pixels == DdsPixels::DX10 ? "DX10"
                                                         : "DXT1";
        appendU32(out, DDPF_FOURCC | (d.pixels == DdsPixels::DXT1_ALPHA ? DDPF_ALPHAPIXELS : 0));
        appendU32(out, fourCC(code));
        for (int i = 0; i < 5; ++i) {
            appendU32(out, 0);
        }
    }
    }
    appendU32(out, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0) | (d.cube ? DDSCAPS_COMPLEX : 0));
    // Legacy cube files carry the six-face caps bits; DX10 files mark a cube in the extension
    // header instead.
    appendU32(out, d.cube && d.pixels != DdsPixels::DX10 ? DDSCAPS2_CUBEMAP_ALL : 0);
    appendU32(out, 0);
    appendU32(out, 0);
    appendU32(out, 0);
    // The 20-byte extension moves the first texel byte from 128 to 148.
    if (d.pixels == DdsPixels::DX10) {
        appendU32(out, d.dxgiFormat);
        appendU32(out, 3); // 2D texture
        appendU32(out, d.cube ? 0x4 : 0);
        appendU32(out, d.arraySize);
        appendU32(out, 0);
    }

    const uint32_t faces = d.cube ? 6 : 1;
    // Legacy files store one layer whatever arraySize says.
    const uint32_t layers = d.pixels == DdsPixels::DX10 ? d.arraySize : 1;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                out += ddsLevelBytes(d, layer, face, level);
            }
        }
    }
    return out;
}

void pokeU32(std::string& file, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // at() throws std::out_of_range past the end, after writing any bytes that fit.
        file.at(offset + i) = char((value >> (8 * i)) & 0xFF);
    }
}
