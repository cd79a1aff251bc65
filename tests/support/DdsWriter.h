#pragma once
// Writes small DDS files for tests: the header the description asks for, followed by texel bytes
// from a fixed pattern that differs per layer, face and level, so a test can tell which level landed
// where. The bytes are not meaningful pixels; nothing here decodes them.

#include <cstddef>
#include <cstdint>
#include <string>

/// Texel layouts the writer knows. The legacy header marks them with a FourCC or RGB bit masks; the
/// DX10 header with the DXGI format number in `DdsDescription::dxgiFormat`.
enum class DdsPixels {
    DXT1,       ///< FourCC "DXT1", no alpha flag
    DXT1_ALPHA, ///< FourCC "DXT1" with the alpha-pixels flag
    DXT3,
    DXT5,
    RGBA8,      ///< 32-bit uncompressed, R in the lowest byte
    BGR8,       ///< 24-bit uncompressed, B in the lowest byte
    DX10,       ///< FourCC "DX10" and the extension header carrying `dxgiFormat`
};

/// What to write. Defaults give a 4 x 4 DXT1 file with its full mip chain.
struct DdsDescription {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t levels = 0;       ///< mip levels stored; 0 = the full chain down to 1 x 1
    DdsPixels pixels = DdsPixels::DXT1;
    uint32_t dxgiFormat = 71;  ///< for DdsPixels::DX10: 71/72 BC1, 74/75 BC2, 77/78 BC3, 28 RGBA8, 98 BC7
    uint32_t arraySize = 1;    ///< DX10 only
    bool cube = false;         ///< six faces per layer (all-faces caps, or the DX10 cube flag)
};

/// Byte offsets of header fields in the file, for tests that corrupt a written file.
namespace dds_offset {
inline constexpr std::size_t kHeaderSize = 4;    ///< must be 124
inline constexpr std::size_t kHeight = 12;
inline constexpr std::size_t kWidth = 16;
inline constexpr std::size_t kMipMapCount = 28;
inline constexpr std::size_t kFourCC = 84;
inline constexpr std::size_t kDxgiFormat = 128; ///< DX10 files only
inline constexpr std::size_t kArraySize = 140;  ///< DX10 files only
inline constexpr std::size_t kLegacyData = 128; ///< first texel byte without the DX10 header
} // namespace dds_offset

/// Number of levels the description stores.
uint32_t ddsLevelCount(const DdsDescription& description);

/// Bytes of one level of one face.
std::size_t ddsLevelSize(const DdsDescription& description, uint32_t level);

/// The bytes the writer stores for one layer, face and level.
std::string ddsLevelBytes(const DdsDescription& description, uint32_t layer, uint32_t face, uint32_t level);

/// The whole file.
std::string makeDds(const DdsDescription& description);

/// Overwrites the little-endian 32-bit value at `offset` of a written file.
void pokeU32(std::string& file, std::size_t offset, uint32_t value);
