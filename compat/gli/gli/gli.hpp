#pragma once
// A small DDS reader with the shape of gli's interface, for the part of gli this program uses:
// loading a file into a texture, viewing it as a 2D texture, and asking for its format, levels,
// extents and the bytes of one layer, face and level. Textures share their storage by reference
// count, so copies and views are cheap and the bytes live as long as the last of them.
//
// Only DDS files are read: the legacy header (DXT1 with and without alpha, DXT3, DXT5, ATI1/ATI2
// and 24/32-bit uncompressed RGB(A)) and the DX10 extension header (BC1 to BC7 and 8-bit RGBA,
// UNORM and sRGB, arrays and cube maps). Anything else, and every file whose sizes do not add up,
// loads as an empty texture.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gli {

/// Texel formats, numbered like the Vulkan formats of the same name (VK_FORMAT_BC1_RGB_UNORM_BLOCK
/// is 131 and so is FORMAT_RGB_DXT1_UNORM_BLOCK8), so a format converts to VkFormat by value.
enum format : uint32_t {
    FORMAT_UNDEFINED = 0,
    FORMAT_RGB8_UNORM_PACK8 = 23,
    FORMAT_RGB8_SRGB_PACK8 = 29,
    FORMAT_BGR8_UNORM_PACK8 = 30,
    FORMAT_BGR8_SRGB_PACK8 = 36,
    FORMAT_RGBA8_UNORM_PACK8 = 37,
    FORMAT_RGBA8_SRGB_PACK8 = 43,
    FORMAT_BGRA8_UNORM_PACK8 = 44,
    FORMAT_BGRA8_SRGB_PACK8 = 50,
    FORMAT_RGB_DXT1_UNORM_BLOCK8 = 131,
    FORMAT_RGB_DXT1_SRGB_BLOCK8 = 132,
    FORMAT_RGBA_DXT1_UNORM_BLOCK8 = 133,
    FORMAT_RGBA_DXT1_SRGB_BLOCK8 = 134,
    FORMAT_RGBA_DXT3_UNORM_BLOCK16 = 135,
    FORMAT_RGBA_DXT3_SRGB_BLOCK16 = 136,
    FORMAT_RGBA_DXT5_UNORM_BLOCK16 = 137,
    FORMAT_RGBA_DXT5_SRGB_BLOCK16 = 138,
    FORMAT_R_ATI1N_UNORM_BLOCK8 = 139,
    FORMAT_R_ATI1N_SNORM_BLOCK8 = 140,
    FORMAT_RG_ATI2N_UNORM_BLOCK16 = 141,
    FORMAT_RG_ATI2N_SNORM_BLOCK16 = 142,
    FORMAT_RGB_BP_UFLOAT_BLOCK16 = 143,
    FORMAT_RGB_BP_SFLOAT_BLOCK16 = 144,
    FORMAT_RGBA_BP_UNORM_BLOCK16 = 145,
    FORMAT_RGBA_BP_SRGB_BLOCK16 = 146,
};

/// What kind of texture a file holds.
enum target : uint32_t {
    TARGET_2D,
    TARGET_2D_ARRAY,
    TARGET_CUBE,
    TARGET_CUBE_ARRAY,
};

using extent2d = glm::ivec2; ///< width, height in texels
using extent3d = glm::ivec3; ///< width, height, depth in texels

namespace detail {
/// The bytes of a loaded texture and how they are laid out: for each layer, for each face, the
/// levels from 0 (full size) down, each tightly packed. Shared by every texture that views it.
struct storage {
    gli::format format = FORMAT_UNDEFINED;
    gli::target target = TARGET_2D;
    extent3d extent{0, 0, 0};               ///< size of level 0
    std::size_t layers = 0;
    std::size_t faces = 0;
    std::vector<std::size_t> levelOffsets;  ///< offset of each level within one face's chain
    std::vector<std::size_t> levelSizes;    ///< bytes of each level of one face
    std::size_t faceSize = 0;               ///< bytes of one face's whole chain
    std::vector<std::byte> bytes;
};
} // namespace detail

/// A texture of any target; default-constructed or failed loads are empty. Copies share storage.
class texture {
public:
    using size_type = std::size_t;
    using format_type = gli::format;
    using target_type = gli::target;

    /// An empty texture.
    texture() = default;

    /// True when the texture holds nothing (a failed load); every other query is then 0.
    bool empty() const { return !m_storage; }

    /// The texel format; FORMAT_UNDEFINED when empty.
    format_type format() const;
    /// The kind of texture.
    target_type target() const { return m_target; }

    size_type base_layer() const { return 0; }
    /// Highest array layer index (0 for a texture that is not an array).
    size_type max_layer() const { return empty() ? 0 : m_storage->layers - 1; }
    size_type layers() const { return empty() ? 0 : m_storage->layers; }
    size_type base_face() const { return 0; }
    /// Highest face index (5 for a cube map, 0 otherwise).
    size_type max_face() const { return empty() ? 0 : m_storage->faces - 1; }
    size_type faces() const { return empty() ? 0 : m_storage->faces; }
    size_type base_level() const { return 0; }
    /// Highest mip level index: levels() - 1.
    size_type max_level() const { return empty() ? 0 : m_storage->levelSizes.size() - 1; }
    size_type levels() const { return empty() ? 0 : m_storage->levelSizes.size(); }

    /// Extent of `level`: level 0 halved per level, never below 1. Zero when empty or out of range.
    extent3d extent(size_type level = 0) const;

    /// Bytes of all layers, faces and levels.
    size_type size() const { return empty() ? 0 : m_storage->bytes.size(); }
    /// Bytes of one level of one face of one layer; 0 when empty or out of range.
    size_type size(size_type level) const;

    /// All bytes; null when empty.
    void* data();
    const void* data() const;
    /// The bytes of one layer, face and level; null when the texture is empty or any index is out of range.
    void* data(size_type layer, size_type face, size_type level);
    const void* data(size_type layer, size_type face, size_type level) const;

protected:
    texture(std::shared_ptr<detail::storage> storage, target_type target)
        : m_storage(std::move(storage)), m_target(target) {}

    std::shared_ptr<detail::storage> m_storage;
    target_type m_target = TARGET_2D;

    friend texture load_dds(const char* data, std::size_t size);
};

/// A 2D view of a texture: the same storage (all layers, faces and levels), seen as a 2D texture.
class texture2d : public texture {
public:
    using extent_type = extent2d;

    texture2d() = default;
    /// Views `other`'s storage; empty when `other` is.
    explicit texture2d(const texture& other);

    /// Width and height of `level`.
    extent_type extent(size_type level = 0) const;
};

/// Reads the DDS file at `path`. A missing, unreadable, truncated or inconsistent file, or a file
/// of any other kind, gives an empty texture; nothing is thrown and nothing is printed.
texture load(const char* path);
texture load(const std::string& path);
/// Reads a DDS file that is already in memory; the same rules as load.
texture load_dds(const char* data, std::size_t size);
/// Reads the DDS file at `path`; the same rules as load.
texture load_dds(const char* path);

} // namespace gli
