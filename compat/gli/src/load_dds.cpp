// DDS reading. A DDS file is the magic "DDS ", a 124-byte header with a 32-byte pixel-format record
// inside it, optionally a 20-byte DX10 extension header (pixel-format FourCC "DX10"), then the
// texel data: for each array layer, for each cube face, every mip level from full size down, each
// tightly packed (block-compressed formats in 4 x 4 blocks). All fields are little-endian 32-bit.
//
// Every size is computed with overflow checks and compared with the file's length before a single
// texel byte is copied, so a truncated or inconsistent file is an empty texture and never a read
// beyond the end of the data.
#include <gli/gli.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace gli {
namespace {

constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr std::size_t kHeaderOffset = 4;
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kPixelFormatSize = 32;
constexpr std::size_t kDx10HeaderSize = 20;

// Header flags (dwFlags).
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_DEPTH = 0x800000;
// Pixel-format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
// Capabilities.
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;
// DX10 extension.
constexpr uint32_t DDS_DIMENSION_TEXTURE2D = 3;
constexpr uint32_t DDS_RESOURCE_MISC_TEXTURECUBE = 0x4;

// Vulkan and GPUs stop far below this; larger claims are treated as a corrupt header.
constexpr uint32_t kMaxDimension = 1u << 16;

constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

uint32_t readU32(const char* data, std::size_t offset)
{
    unsigned char b[4];
    std::memcpy(b, data + offset, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

/// How a format stores its texels: bytes per 4 x 4 block, or bytes per texel.
struct FormatLayout {
    format fmt = FORMAT_UNDEFINED;
    uint32_t blockBytes = 0; ///< non-zero for block-compressed formats
    uint32_t texelBytes = 0; ///< non-zero for uncompressed formats
};

FormatLayout block(format fmt, uint32_t bytes) { return {fmt, bytes, 0}; }
FormatLayout texels(format fmt, uint32_t bytes) { return {fmt, 0, bytes}; }

std::optional<FormatLayout> legacyFormat(const char* header)
{
    const uint32_t pfFlags = readU32(header, 76);
    if (pfFlags & DDPF_FOURCC) {
        const bool alpha = pfFlags & DDPF_ALPHAPIXELS;
        switch (readU32(header, 80)) {
        case fourCC('D', 'X', 'T', '1'):
            return block(alpha ? FORMAT_RGBA_DXT1_UNORM_BLOCK8 : FORMAT_RGB_DXT1_UNORM_BLOCK8, 8);
        case fourCC('D', 'X', 'T', '2'): // premultiplied alpha: the same blocks as DXT3
        case fourCC('D', 'X', 'T', '3'):
            return block(FORMAT_RGBA_DXT3_UNORM_BLOCK16, 16);
        case fourCC('D', 'X', 'T', '4'): // premultiplied alpha: the same blocks as DXT5
        case fourCC('D', 'X', 'T', '5'):
            return block(FORMAT_RGBA_DXT5_UNORM_BLOCK16, 16);
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'):
            return block(FORMAT_R_ATI1N_UNORM_BLOCK8, 8);
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'):
            return block(FORMAT_RG_ATI2N_UNORM_BLOCK16, 16);
        default:
            return std::nullopt;
        }
    }
    if (pfFlags & DDPF_RGB) {
        const uint32_t bits = readU32(header, 84);
        const uint32_t red = readU32(header, 88);
        const uint32_t green = readU32(header, 92);
        const uint32_t blue = readU32(header, 96);
        if (green != 0x0000FF00) {
            return std::nullopt;
        }
        if (bits == 32 && red == 0x000000FF && blue == 0x00FF0000) {
            return texels(FORMAT_RGBA8_UNORM_PACK8, 4);
        }
        if (bits == 32 && red == 0x00FF0000 && blue == 0x000000FF) {
            return texels(FORMAT_BGRA8_UNORM_PACK8, 4);
        }
        if (bits == 24 && red == 0x000000FF && blue == 0x00FF0000) {
            return texels(FORMAT_RGB8_UNORM_PACK8, 3);
        }
        if (bits == 24 && red == 0x00FF0000 && blue == 0x000000FF) {
            return texels(FORMAT_BGR8_UNORM_PACK8, 3);
        }
    }
    return std::nullopt;
}

std::optional<FormatLayout> dxgiFormat(uint32_t dxgi)
{
    switch (dxgi) {
    case 28: return texels(FORMAT_RGBA8_UNORM_PACK8, 4);       // R8G8B8A8_UNORM
    case 29: return texels(FORMAT_RGBA8_SRGB_PACK8, 4);        // R8G8B8A8_UNORM_SRGB
    case 71: return block(FORMAT_RGBA_DXT1_UNORM_BLOCK8, 8);   // BC1_UNORM
    case 72: return block(FORMAT_RGBA_DXT1_SRGB_BLOCK8, 8);    // BC1_UNORM_SRGB
    case 74: return block(FORMAT_RGBA_DXT3_UNORM_BLOCK16, 16); // BC2_UNORM
    case 75: return block(FORMAT_RGBA_DXT3_SRGB_BLOCK16, 16);  // BC2_UNORM_SRGB
    case 77: return block(FORMAT_RGBA_DXT5_UNORM_BLOCK16, 16); // BC3_UNORM
    case 78: return block(FORMAT_RGBA_DXT5_SRGB_BLOCK16, 16);  // BC3_UNORM_SRGB
    case 80: return block(FORMAT_R_ATI1N_UNORM_BLOCK8, 8);     // BC4_UNORM
    case 81: return block(FORMAT_R_ATI1N_SNORM_BLOCK8, 8);     // BC4_SNORM
    case 83: return block(FORMAT_RG_ATI2N_UNORM_BLOCK16, 16);  // BC5_UNORM
    case 84: return block(FORMAT_RG_ATI2N_SNORM_BLOCK16, 16);  // BC5_SNORM
    case 87: return texels(FORMAT_BGRA8_UNORM_PACK8, 4);       // B8G8R8A8_UNORM
    case 91: return texels(FORMAT_BGRA8_SRGB_PACK8, 4);        // B8G8R8A8_UNORM_SRGB
    case 95: return block(FORMAT_RGB_BP_UFLOAT_BLOCK16, 16);   // BC6H_UF16
    case 96: return block(FORMAT_RGB_BP_SFLOAT_BLOCK16, 16);   // BC6H_SF16
    case 98: return block(FORMAT_RGBA_BP_UNORM_BLOCK16, 16);   // BC7_UNORM
    case 99: return block(FORMAT_RGBA_BP_SRGB_BLOCK16, 16);    // BC7_UNORM_SRGB
    default: return std::nullopt;
    }
}

bool multiply(std::size_t a, std::size_t b, std::size_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::size_t a, std::size_t b, std::size_t& out) { return !__builtin_add_overflow(a, b, &out); }

/// Bytes of one level of the given size; false on overflow.
bool levelBytes(const FormatLayout& layout, uint32_t width, uint32_t height, std::size_t& out)
{
    if (layout.blockBytes != 0) {
        std::size_t blocks = 0;
        return multiply((width + 3) / 4, (height + 3) / 4, blocks) && multiply(blocks, layout.blockBytes, out);
    }
    std::size_t count = 0;
    return multiply(width, height, count) && multiply(count, layout.texelBytes, out);
}

} // namespace

texture load_dds(const char* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderOffset + kHeaderSize || readU32(data, 0) != kMagic) {
        return texture();
    }
    const char* header = data + kHeaderOffset;
    if (readU32(header, 0) != kHeaderSize || readU32(header, 72) != kPixelFormatSize) {
        return texture();
    }

    const uint32_t flags = readU32(header, 4);
    const uint32_t height = readU32(header, 8);
    const uint32_t width = readU32(header, 12);
    const uint32_t depth = readU32(header, 20);
    const uint32_t mipMapCount = readU32(header, 24);
    const uint32_t caps = readU32(header, 104);
    const uint32_t caps2 = readU32(header, 108);
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        return texture();
    }
    // Volume textures are outside what this reader offers.
    if ((caps2 & DDSCAPS2_VOLUME) || ((flags & DDSD_DEPTH) && depth > 1)) {
        return texture();
    }

    std::size_t dataOffset = kHeaderOffset + kHeaderSize;
    std::optional<FormatLayout> layout;
    std::size_t layers = 1;
    std::size_t faces = 1;
    const bool dx10 = (readU32(header, 76) & DDPF_FOURCC) && readU32(header, 80) == fourCC('D', 'X', '1', '0');
    if (dx10) {
        if (size < dataOffset + kDx10HeaderSize) {
            return texture();
        }
        const char* extension = data + dataOffset;
        dataOffset += kDx10HeaderSize;
        layout = dxgiFormat(readU32(extension, 0));
        if (readU32(extension, 4) != DDS_DIMENSION_TEXTURE2D) {
            return texture();
        }
        layers = readU32(extension, 12);
        if (readU32(extension, 8) & DDS_RESOURCE_MISC_TEXTURECUBE) {
            faces = 6;
        }
    } else {
        layout = legacyFormat(header);
        if (caps2 & DDSCAPS2_CUBEMAP) {
            // Only complete cube maps: a partial one has no defined face order for the missing faces.
            if ((caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES) {
                return texture();
            }
            faces = 6;
        }
    }
    if (!layout || layers == 0) {
        return texture();
    }

    // The level count is the header's when it says it has mip levels; it may not exceed the full chain.
    uint32_t levels = 1;
    if (((flags & DDSD_MIPMAPCOUNT) || (caps & DDSCAPS_MIPMAP)) && mipMapCount > 0) {
        levels = mipMapCount;
    }
    const uint32_t fullChain = std::bit_width(std::max(width, height));
    if (levels > fullChain) {
        return texture();
    }

    auto storage = std::make_shared<detail::storage>();
    storage->format = layout->fmt;
    storage->target = faces == 6 ? (layers > 1 ? TARGET_CUBE_ARRAY : TARGET_CUBE) : (layers > 1 ? TARGET_2D_ARRAY : TARGET_2D);
    storage->extent = extent3d(int(width), int(height), 1);
    storage->layers = layers;
    storage->faces = faces;
    std::size_t faceSize = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        std::size_t bytes = 0;
        if (!levelBytes(*layout, std::max(width >> level, 1u), std::max(height >> level, 1u), bytes)) {
            return texture();
        }
        storage->levelOffsets.push_back(faceSize);
        storage->levelSizes.push_back(bytes);
        if (!add(faceSize, bytes, faceSize)) {
            return texture();
        }
    }
    storage->faceSize = faceSize;

    std::size_t faceCount = 0;
    std::size_t total = 0;
    std::size_t end = 0;
    if (!multiply(layers, faces, faceCount) || !multiply(faceCount, faceSize, total) || !add(dataOffset, total, end) ||
        end > size) {
        return texture();
    }
    // Bytes after the last level are ignored, as other readers do.
    storage->bytes.resize(total);
    std::memcpy(storage->bytes.data(), data + dataOffset, total);
    const target kind = storage->target;
    return texture(std::move(storage), kind);
}

texture load_dds(const char* path)
{
    if (path == nullptr) {
        return texture();
    }
    // Only a regular file is read: a FIFO would block the open and a device such as /dev/zero would
    // never end. The open does not wait, and the test is made on what was opened, so the file cannot
    // be swapped in between.
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return texture();
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return texture();
    }
    // C streams: a failing read reports an error instead of throwing.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(descriptor, "rb"), std::fclose);
    if (!file) {
        ::close(descriptor);
        return texture();
    }
    std::string content;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
        content.append(chunk, got);
    }
    if (std::ferror(file.get())) {
        return texture();
    }
    return load_dds(content.data(), content.size());
}

texture load(const char* path)
{
    return load_dds(path);
}

texture load(const std::string& path)
{
    return load_dds(path.c_str());
}

} // namespace gli
