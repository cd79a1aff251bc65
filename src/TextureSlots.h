#pragma once
// The game's textures, one row per texture slot: a slot is the row's index in kTextureFiles, which is
// also its index in VulkanVars::textures (loadSceneTextures loads the rows in order). Each row holds
// the file below assets/textures/ and what the asset generator draws into it; the scene, the
// generator and the tests all read this table. Scene objects and HUD quads name their texture by
// slot, and the slots below are looked up here by file name, so a new texture goes in here and
// nowhere else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

/// What the asset generator draws into a texture, and so how the file is compressed.
enum class TextureArt : uint8_t {
    TREE_BARK_AND_NEEDLES, ///< the trees' texture; opaque
    GLYPH,                 ///< the characters of `text` for the HUD, on a transparent background
    GAME_OVER_PICTURE,     ///< "GAME OVER" on a translucent panel
    RESET_HINT_PICTURE,    ///< the hint to press R
    VIDEO_FRAME,           ///< frame `frame` of the video screen's loop; opaque
};

/// Opaque pictures are stored as BC1 (DXT1), the others as BC3 (DXT5), whose alpha they need.
constexpr bool textureArtIsOpaque(TextureArt art)
{
    return art == TextureArt::TREE_BARK_AND_NEEDLES || art == TextureArt::VIDEO_FRAME;
}

/// One texture slot.
struct TextureFile {
    char name[24]{}; ///< the file below assets/textures/, without ".dds"
    TextureArt art{};
    char text[8]{};  ///< a GLYPH's characters
    uint32_t frame = 0; ///< a VIDEO_FRAME's place in the loop, from 0
};

/// The video screen's frames (30 a second, three seconds, looping).
inline constexpr uint32_t kVideoFrameCount = 90;

/// Every texture but the video's frames, in slot order.
// clang-format off
inline constexpr TextureFile kStillTextures[] = {
    {"tree_texture2", TextureArt::TREE_BARK_AND_NEEDLES},
    {"0", TextureArt::GLYPH, "0"}, {"1", TextureArt::GLYPH, "1"}, {"2", TextureArt::GLYPH, "2"}, {"3", TextureArt::GLYPH, "3"},
    {"4", TextureArt::GLYPH, "4"}, {"5", TextureArt::GLYPH, "5"}, {"6", TextureArt::GLYPH, "6"}, {"7", TextureArt::GLYPH, "7"},
    {"8", TextureArt::GLYPH, "8"}, {"9", TextureArt::GLYPH, "9"},
    {"colon", TextureArt::GLYPH, ":"},
    {"dash", TextureArt::GLYPH, "-"},
    {"B", TextureArt::GLYPH, "B"}, {"E", TextureArt::GLYPH, "E"}, {"S", TextureArt::GLYPH, "S"}, {"T", TextureArt::GLYPH, "T"},
    {"gameover", TextureArt::GAME_OVER_PICTURE},
    {"reset_hint", TextureArt::RESET_HINT_PICTURE},
    {"dot", TextureArt::GLYPH, "."},
    {"plus", TextureArt::GLYPH, "+"},
};
// clang-format on

/// Every slot: the still textures, then the video's frames "video/frame_001" to "video/frame_090".
inline constexpr auto kTextureFiles = [] {
    std::array<TextureFile, std::size(kStillTextures) + kVideoFrameCount> files{};
    size_t slot = 0;
    for (const TextureFile& still : kStillTextures) {
        files[slot++] = still;
    }
    for (uint32_t frame = 0; frame < kVideoFrameCount; ++frame) {
        TextureFile& file = files[slot++];
        const std::string_view stem = "video/frame_";
        size_t c = 0;
        for (char letter : stem) {
            file.name[c++] = letter;
        }
        const uint32_t number = frame + 1; // the files count from 1, three digits
        file.name[c++] = static_cast<char>('0' + number / 100);
        file.name[c++] = static_cast<char>('0' + number / 10 % 10);
        file.name[c++] = static_cast<char>('0' + number % 10);
        file.art = TextureArt::VIDEO_FRAME;
        file.frame = frame;
    }
    return files;
}();

/// Every slot above.
inline constexpr uint32_t kTextureSlotCount = static_cast<uint32_t>(kTextureFiles.size());

/// The slot of the texture file `name`; a name with no row stops the build.
consteval uint32_t textureSlot(std::string_view name)
{
    for (uint32_t slot = 0; slot < kTextureSlotCount; ++slot) {
        if (std::string_view(kTextureFiles[slot].name) == name) {
            return slot;
        }
    }
    throw "no texture of that name in kTextureFiles";
}

/// True when the files of `names` have slots that follow one another in this order.
consteval bool texturesFollowOneAnother(std::initializer_list<std::string_view> names)
{
    uint32_t expected = textureSlot(*names.begin());
    for (std::string_view name : names) {
        if (textureSlot(name) != expected++) {
            return false;
        }
    }
    return true;
}

/// The trees' bark and leaves.
inline constexpr uint32_t kTreeTextureSlot = textureSlot("tree_texture2");
/// The HUD glyphs: the digits 0 to 9 in slots kDigitSlotBase to kDigitSlotBase + 9, then the signs and words.
inline constexpr uint32_t kDigitSlotBase = textureSlot("0");
static_assert(texturesFollowOneAnother({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}), "a digit's slot is 0's plus the digit");
inline constexpr uint32_t kColonSlot = textureSlot("colon");
inline constexpr uint32_t kDashSlot = textureSlot("dash");
/// The letters B, E, S and T of the best-lap label, in that order.
inline constexpr uint32_t kBestLetterSlotBase = textureSlot("B");
static_assert(texturesFollowOneAnother({"B", "E", "S", "T"}), "the best-lap label's letters follow one another");
inline constexpr uint32_t kGameOverSlot = textureSlot("gameover");
inline constexpr uint32_t kResetHintSlot = textureSlot("reset_hint");
inline constexpr uint32_t kDotSlot = textureSlot("dot");
inline constexpr uint32_t kPlusSlot = textureSlot("plus");
/// The video screen's frames: frame f (0 to kVideoFrameCount - 1) is slot kVideoSlotBase + f.
inline constexpr uint32_t kVideoSlotBase = textureSlot("video/frame_001");
static_assert(kVideoSlotBase + kVideoFrameCount == kTextureSlotCount, "the video's frames come last");
