/*
 * Turns an RGBA Image into a DDS file of DXT1 or DXT5 blocks with a mip chain down to 1 x 1.
 * writeDds compresses the current level through compress (libsquish), then shrinks it with
 * downsample, keeping every level's blocks in memory. Only after that does it write the magic, the
 * 124-byte header and the levels, largest first. downsample averages in linear light, using a
 * decode table built on first use and linearToSrgb to encode back. Each header field is a
 * little-endian 32-bit word written by put32.
 */
#include "DdsWriter.h"

#include <squish.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace assets {
namespace {

// sRGB transfer functions; mip levels are averaged in linear light so they keep their brightness.
const std::array<float, 256>& srgbToLinearTable()
{
    // Built once on the first call, as a function-local static, so later calls share the same 256
    // entries. The index is an sRGB byte and the value is its linear intensity in 0..1.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            // This is the sRGB decode: a straight segment near black and a 2.4 power curve above
            // it. For example, byte 128 gives c ≈ 0.502, then ((0.502 + 0.055) / 1.055)^2.4 ≈
            // 0.216.
            t[static_cast<size_t>(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

float linearToSrgb(float c)
{
    // Clamping first keeps float rounding in the averaged colour from pushing the value outside
    // 0..1 before the power curve.
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

void put32(std::ofstream& out, uint32_t value)
{
    // The least significant byte goes first, so the file is little-endian whatever the host's byte
    // order. For example, 124 is written as 7C 00 00 00.
    const char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                           static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
    out.write(bytes, 4);
}

constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    // The first character goes in the low byte, so once put32 writes it the four characters appear
    // in the file in the order given. The unsigned char casts stop high-bit characters from
    // sign-extending.
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) | (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) | (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// Header flags and capabilities of a mipmapped, compressed 2D texture.
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPixelFormat = 0x1000,
                   kFlagMipMapCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr uint32_t kPixelFormatFourCC = 0x4;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;

std::vector<uint8_t> compress(const Image& image, BlockFormat format)
{
    // Any format other than BC1 is written as DXT5.
    const int flags = (format == BlockFormat::BC1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
    // The pixels are copied so that forcing alpha below does not alter the caller's image.
    std::vector<uint8_t> rgba = image.pixels();
    if (format == BlockFormat::BC1) {
        // Opaque: keep squish away from DXT1's one-bit-alpha block mode.
        for (size_t i = 3; i < rgba.size(); i += 4) {
            rgba[i] = 255;
        }
    }
    // squish sizes the buffer in whole 4 x 4 blocks. For example, a 10 x 6 level needs 3 x 2
    // blocks, which is 48 bytes as DXT1, and a 1 x 1 level still takes one full block.
    std::vector<uint8_t> blocks(static_cast<size_t>(squish::GetStorageRequirements(image.width(), image.height(), flags)));
    squish::CompressImage(rgba.data(), image.width(), image.height(), blocks.data(), flags);
    return blocks;
}

} // namespace

// Each output texel averages a rectangle of source texels. With an odd size the rectangles differ:
// width 5 becomes 2, where x = 0 covers columns 0..1 and x = 1 covers columns 2..4.
Image downsample(const Image& image)
{
    const int width = std::max(1, image.width() / 2);
    const int height = std::max(1, image.height() / 2);
    const std::array<float, 256>& toLinear = srgbToLinearTable();
    const std::vector<uint8_t>& source = image.pixels();
    Image result(width, height);
    for (int y = 0; y < height; ++y) {
        const int y0 = y * image.height() / height;
        // The max keeps every rectangle at least one row (or column) deep, so count is never zero
        // in the division below.
        const int y1 = std::max(y0 + 1, (y + 1) * image.height() / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width() / width;
            const int x1 = std::max(x0 + 1, (x + 1) * image.width() / width);
            float r = 0, g = 0, b = 0, a = 0;
            int count = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const size_t i = (static_cast<size_t>(sy) * static_cast<size_t>(image.width()) + static_cast<size_t>(sx)) * 4;
                    const float alpha = static_cast<float>(source[i + 3]) / 255.0f;
                    // Colour is weighted by alpha so that transparent texels add no colour to the
                    // average.
                    r += toLinear[source[i]] * alpha;
                    g += toLinear[source[i + 1]] * alpha;
                    b += toLinear[source[i + 2]] * alpha;
                    a += alpha;
                    ++count;
                }
            }
            // Alpha is the plain mean of the rectangle, and the colour is the alpha-weighted mean
            // converted back to sRGB. A fully transparent rectangle gives transparent black.
            glm::vec4 colour{0.0f, 0.0f, 0.0f, a / static_cast<float>(count)};
            if (a > 0.0f) {
                colour.r = linearToSrgb(r / a);
                colour.g = linearToSrgb(g / a);
                colour.b = linearToSrgb(b / a);
            }
            result.set(x, y, colour);
        }
    }
    return result;
}

// The loop ends because each downsample halves both sizes down to 1. For example, 256 x 64 yields
// 9 levels: 256 x 64, 128 x 32, …, 2 x 1, 1 x 1.
void writeDds(const Image& image, BlockFormat format, const std::filesystem::path& path)
{
    std::vector<std::vector<uint8_t>> levels;
    Image level = image;
    while (true) {
        levels.push_back(compress(level, format));
        if (level.width() == 1 && level.height() == 1) {
            break;
        }
        level = downsample(level);
    }

    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write("DDS ", 4);
    // The header size counts the header itself but not the 4-byte magic written above.
    put32(out, 124);
    put32(out, kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | kFlagMipMapCount | kFlagLinearSize);
    put32(out, static_cast<uint32_t>(image.height()));
    put32(out, static_cast<uint32_t>(image.width()));
    // The linear size is the byte count of the top level only.
    put32(out, static_cast<uint32_t>(levels.front().size()));
    put32(out, 0); // depth
    put32(out, static_cast<uint32_t>(levels.size()));
    // These are the eleven reserved header words.
    for (int i = 0; i < 11; ++i) {
        put32(out, 0);
    }
    put32(out, 32); // pixel format record size
    put32(out, kPixelFormatFourCC);
    put32(out, format == BlockFormat::BC1 ? fourCC('D', 'X', 'T', '1') : fourCC('D', 'X', 'T', '5'));
    for (int i = 0; i < 5; ++i) {
        put32(out, 0); // bit count and masks: unused for compressed data
    }
    put32(out, kCapsTexture | kCapsComplex | kCapsMipMap);
    for (int i = 0; i < 4; ++i) {
        put32(out, 0); // caps 2 to 4 and the reserved word
    }
    for (const std::vector<uint8_t>& blocks : levels) {
        out.write(reinterpret_cast<const char*>(blocks.data()), static_cast<std::streamsize>(blocks.size()));
    }
    out.close();
    // The check comes after close so that a failure while flushing buffered data is caught too. A
    // file that failed to open also leaves the stream failed and ends up here.
    if (!out) {
        throw std::runtime_error("Could not write " + path.string());
    }
}

} // namespace assets
