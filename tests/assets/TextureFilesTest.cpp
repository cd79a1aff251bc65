// Every texture the game loads (its texture table, TextureSlots.h) is a block-compressed DDS file in
// a format the loader accepts, with a full mip chain whose levels halve down to 1 x 1.

#include "DdsHeader.h"
#include "Vulkan/DdsLoader.h"
#include "LoadedModel.h"
#include "TextureSlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Expected {
    std::string path;
    std::string fourCC; // DXT1 (BC1) for opaque pictures, DXT5 (BC3) where alpha matters
};

std::vector<Expected> expectedTextures()
{
    std::vector<Expected> textures;
    for (const TextureFile& file : kTextureFiles) {
        textures.push_back({file.name, textureArtIsOpaque(file.art) ? "DXT1" : "DXT5"});
    }
    return textures;
}

TEST(TextureFiles, AllPresentWithFullHalvingMipChains)
{
    for (const Expected& expected : expectedTextures()) {
        SCOPED_TRACE(expected.path);
        const std::optional<DdsHeader> header = readDdsHeader(assetPath("textures/" + expected.path + ".dds"));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->fourCC, expected.fourCC);
        ASSERT_GT(header->width, 0u);
        ASSERT_GT(header->height, 0u);
        // The loader makes floor(log2(max(w, h))) + 1 levels and halves each dimension per level.
        const uint32_t levels = static_cast<uint32_t>(std::floor(std::log2(std::max(header->width, header->height)))) + 1;
        EXPECT_EQ(header->mipLevels, levels);
        const uint32_t bytesPerBlock = expected.fourCC == "DXT1" ? 8 : 16;
        uint64_t size = 128;
        uint32_t w = header->width, h = header->height;
        for (uint32_t level = 0; level < levels; ++level) {
            size += blockLevelSize(w, h, bytesPerBlock);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        EXPECT_EQ(w, 1u);
        EXPECT_EQ(h, 1u);
        EXPECT_EQ(header->fileSize, size) << "the file does not hold exactly the levels of a full chain";
    }
}

TEST(TextureFiles, TheGameReaderAcceptsEveryLevel)
{
    // Read through the renderer's own DDS reader, as texture loading does: the sRGB block format
    // of each file's family and every level's size halving down to 1 x 1.
    for (const Expected& expected : expectedTextures()) {
        SCOPED_TRACE(expected.path);
        const std::string path = assetPath("textures/" + expected.path + ".dds");
        const GfxDdsImageInfo first = GetDdsImageInfo(path.c_str());
        EXPECT_EQ(first.format, expected.fourCC == "DXT1" ? VK_FORMAT_BC1_RGB_SRGB_BLOCK : VK_FORMAT_BC3_SRGB_BLOCK);
        const uint32_t levels = static_cast<uint32_t>(std::floor(std::log2(std::max(first.width, first.height)))) + 1;
        uint32_t w = first.width, h = first.height;
        for (uint32_t level = 0; level < levels; ++level) {
            const GfxDdsImageInfo info = GetDdsImageLevelInfo(path.c_str(), level);
            ASSERT_EQ(info.width, w) << "level " << level;
            ASSERT_EQ(info.height, h) << "level " << level;
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
}

} // namespace
