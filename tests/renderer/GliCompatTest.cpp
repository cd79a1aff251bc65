// The DDS reader behind <gli/gli.hpp>: what it makes of well-formed files of every layout it knows,
// and that damaged files give an empty texture without reading past their end (this suite runs
// under AddressSanitizer).
#include <gli/gli.hpp>

#include "BoundedCall.h"
#include "DdsWriter.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// The formats are numbered like Vulkan's, so the renderer can pass them on unchanged.
static_assert(gli::FORMAT_RGB_DXT1_UNORM_BLOCK8 == uint32_t(VK_FORMAT_BC1_RGB_UNORM_BLOCK));
static_assert(gli::FORMAT_RGBA_DXT1_SRGB_BLOCK8 == uint32_t(VK_FORMAT_BC1_RGBA_SRGB_BLOCK));
static_assert(gli::FORMAT_RGBA_DXT3_UNORM_BLOCK16 == uint32_t(VK_FORMAT_BC2_UNORM_BLOCK));
static_assert(gli::FORMAT_RGBA_DXT5_SRGB_BLOCK16 == uint32_t(VK_FORMAT_BC3_SRGB_BLOCK));
static_assert(gli::FORMAT_RGBA_BP_SRGB_BLOCK16 == uint32_t(VK_FORMAT_BC7_SRGB_BLOCK));
static_assert(gli::FORMAT_RGBA8_UNORM_PACK8 == uint32_t(VK_FORMAT_R8G8B8A8_UNORM));
static_assert(gli::FORMAT_BGR8_UNORM_PACK8 == uint32_t(VK_FORMAT_B8G8R8_UNORM));

/// Parses `file` from a heap block of exactly its size, so any read past the end is caught.
gli::texture loadExact(const std::string& file)
{
    // Copying into a block sized exactly to the file matters because a std::string keeps a
    // terminating null and may hold spare capacity, so a one-byte overrun on file.data() would not
    // reach an AddressSanitizer redzone; for an empty file this is a zero-length new[] and memcpy.
    std::unique_ptr<char[]> bytes(new char[file.size()]);
    std::memcpy(bytes.get(), file.data(), file.size());
    return gli::load_dds(bytes.get(), file.size());
}

// Fills only the fields a DX10-header file needs here; every other field keeps its DdsDescription
// default, and callers set arraySize or cube afterwards.
DdsDescription dx10(uint32_t dxgi, uint32_t width, uint32_t height)
{
    DdsDescription d;
    d.pixels = DdsPixels::DX10;
    d.dxgiFormat = dxgi;
    d.width = width;
    d.height = height;
    return d;
}

// One expected result per file; layers and faces also bound the data() loops below and give the
// first out-of-range index for the null checks.
struct WellFormed {
    const char* name;
    DdsDescription description;
    gli::format format;
    gli::target target;
    size_t layers;
    size_t faces;
};

TEST(GliCompat, ReadsEveryLayoutItKnows)
{
    // Designated initializers must follow DdsDescription's declaration order, so .levels always
    // sits between .height and .pixels.
    DdsDescription withAlpha{.width = 8, .height = 8, .pixels = DdsPixels::DXT1_ALPHA};
    DdsDescription dxt3{.width = 16, .height = 4, .pixels = DdsPixels::DXT3};
    DdsDescription dxt5{.width = 100, .height = 60, .pixels = DdsPixels::DXT5};
    DdsDescription rgba{.width = 5, .height = 3, .pixels = DdsPixels::RGBA8};
    DdsDescription bgr{.width = 3, .height = 7, .levels = 2, .pixels = DdsPixels::BGR8};
    // Seven levels of 256x256 end at 256 >> 6 = 4, i.e. 4x4, so the chain stops before 2x2 and 1x1
    // and the level count has to come from the header.
    DdsDescription partial{.width = 256, .height = 256, .levels = 7};
    DdsDescription cube{.width = 8, .height = 8, .cube = true};
    // The texture format each DXGI number here must yield is the one given for it in the table
    // below, e.g. this array must read as DXT5 UNORM.
    DdsDescription array = dx10(77, 8, 4);
    array.arraySize = 3;
    DdsDescription cubeArray = dx10(72, 4, 4);
    cubeArray.arraySize = 2;
    cubeArray.cube = true;

    // Legacy DXT1 without the alpha flag is expected as RGB, while BC1 through the DX10 header is
    // expected as RGBA, so the same block layout maps to two formats depending on the header.
    const WellFormed cases[] = {
        // name                 file                     format                               target              layers faces
        {"DXT1 1x1", {.width = 1, .height = 1}, gli::FORMAT_RGB_DXT1_UNORM_BLOCK8, gli::TARGET_2D, 1, 1},
        {"DXT1 alpha", withAlpha, gli::FORMAT_RGBA_DXT1_UNORM_BLOCK8, gli::TARGET_2D, 1, 1},
        {"DXT3", dxt3, gli::FORMAT_RGBA_DXT3_UNORM_BLOCK16, gli::TARGET_2D, 1, 1},
        {"DXT5 100x60", dxt5, gli::FORMAT_RGBA_DXT5_UNORM_BLOCK16, gli::TARGET_2D, 1, 1},
        {"RGBA8", rgba, gli::FORMAT_RGBA8_UNORM_PACK8, gli::TARGET_2D, 1, 1},
        {"BGR8, 2 levels", bgr, gli::FORMAT_BGR8_UNORM_PACK8, gli::TARGET_2D, 1, 1},
        {"DXT1 levels down to 4x4", partial, gli::FORMAT_RGB_DXT1_UNORM_BLOCK8, gli::TARGET_2D, 1, 1},
        {"DXT1 cube", cube, gli::FORMAT_RGB_DXT1_UNORM_BLOCK8, gli::TARGET_CUBE, 1, 6},
        {"BC1 UNORM", dx10(71, 256, 64), gli::FORMAT_RGBA_DXT1_UNORM_BLOCK8, gli::TARGET_2D, 1, 1},
        {"BC1 sRGB", dx10(72, 64, 256), gli::FORMAT_RGBA_DXT1_SRGB_BLOCK8, gli::TARGET_2D, 1, 1},
        {"BC2 UNORM", dx10(74, 4, 4), gli::FORMAT_RGBA_DXT3_UNORM_BLOCK16, gli::TARGET_2D, 1, 1},
        {"BC2 sRGB", dx10(75, 4, 4), gli::FORMAT_RGBA_DXT3_SRGB_BLOCK16, gli::TARGET_2D, 1, 1},
        {"BC3 sRGB", dx10(78, 2, 2), gli::FORMAT_RGBA_DXT5_SRGB_BLOCK16, gli::TARGET_2D, 1, 1},
        {"BC7", dx10(98, 4, 4), gli::FORMAT_RGBA_BP_UNORM_BLOCK16, gli::TARGET_2D, 1, 1},
        {"BC3 array of 3", array, gli::FORMAT_RGBA_DXT5_UNORM_BLOCK16, gli::TARGET_2D_ARRAY, 3, 1},
        {"BC1 sRGB cube array", cubeArray, gli::FORMAT_RGBA_DXT1_SRGB_BLOCK8, gli::TARGET_CUBE_ARRAY, 2, 6},
    };
    for (const WellFormed& c : cases) {
        SCOPED_TRACE(c.name);
        const DdsDescription& d = c.description;
        const gli::texture texture = loadExact(makeDds(d));
        ASSERT_FALSE(texture.empty());
        EXPECT_EQ(texture.format(), c.format);
        EXPECT_EQ(texture.target(), c.target);
        EXPECT_EQ(texture.layers(), c.layers);
        EXPECT_EQ(texture.faces(), c.faces);
        // ASSERT rather than EXPECT because the loops below index every level up to ddsLevelCount;
        // inside this loop a failure returns from the whole test, so later cases are skipped too.
        ASSERT_EQ(texture.levels(), ddsLevelCount(d));
        EXPECT_EQ(texture.max_level(), ddsLevelCount(d) - 1);
        for (uint32_t level = 0; level < ddsLevelCount(d); ++level) {
            const gli::extent3d extent = texture.extent(level);
            // Each level halves both sides with a floor of 1, e.g. BGR 3x7 at level 1 gives 1x3;
            // depth is always 1 for these layouts.
            EXPECT_EQ(extent, gli::extent3d(std::max(d.width >> level, 1u), std::max(d.height >> level, 1u), 1));
            // The size has to match before memcmp reads expected.size() bytes from the texture's
            // storage.
            ASSERT_EQ(texture.size(level), ddsLevelSize(d, level));
            for (uint32_t layer = 0; layer < c.layers; ++layer) {
                for (uint32_t face = 0; face < c.faces; ++face) {
                    const std::string expected = ddsLevelBytes(d, layer, face, level);
                    const void* bytes = texture.data(layer, face, level);
                    // A null pointer here would otherwise be handed to memcmp.
                    ASSERT_NE(bytes, nullptr);
                    EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0)
                        << "layer " << layer << " face " << face << " level " << level;
                }
            }
        }
        // Indices beyond the texture give nothing rather than a stray pointer.
        EXPECT_EQ(texture.data(c.layers, 0, 0), nullptr);
        EXPECT_EQ(texture.data(0, c.faces, 0), nullptr);
        EXPECT_EQ(texture.data(0, 0, ddsLevelCount(d)), nullptr);
        // One past the last level has size 0, not a garbage value.
        EXPECT_EQ(texture.size(ddsLevelCount(d)), 0u);
    }
}

TEST(GliCompat, ViewsShareStorageThatLivesWithTheLastCopy)
{
    const DdsDescription d{.width = 8, .height = 8, .pixels = DdsPixels::DXT5};
    gli::texture2d view;
    {
        const gli::texture loaded = loadExact(makeDds(d));
        // Building a texture2d from the loaded texture is expected to share its bytes, which the
        // pointer equality on the next line checks.
        view = gli::texture2d(loaded);
        EXPECT_EQ(view.data(), loaded.data());
        EXPECT_EQ(view.target(), gli::TARGET_2D);
    }
    // The original is gone; the view still holds the bytes.
    EXPECT_EQ(view.extent(1), gli::extent2d(4, 4));
    const std::string level1 = ddsLevelBytes(d, 0, 0, 1);
    EXPECT_EQ(std::memcmp(view.data(0, 0, 1), level1.data(), level1.size()), 0);
}

TEST(GliCompat, LoadsFromPathsAndGivesEmptyTexturesForOtherFiles)
{
    TempDir dir;
    const DdsDescription d{.width = 4, .height = 2};
    const std::string dds = dir.write("t.dds", makeDds(d)).string();
    // Three levels matches the chain 4x2, 2x1, 1x1.
    EXPECT_EQ(gli::load(dds).levels(), 3u);
    // Exercises the const char* overload alongside the std::string one.
    EXPECT_EQ(gli::load(dds.c_str()).format(), gli::FORMAT_RGB_DXT1_UNORM_BLOCK8);

    const std::string text = dir.write("notes.dds", "just some text, not a texture\n").string();
    const std::string empty = dir.write("empty.dds", "").string();
    // Text that is not a texture, a zero-length file, a path that does not exist and a directory
    // must all give the same empty result.
    for (const std::string& path : {text, empty, (dir.path() / "missing.dds").string(), dir.path().string()}) {
        SCOPED_TRACE(path);
        const gli::texture2d texture(gli::load(path));
        EXPECT_TRUE(texture.empty());
        EXPECT_EQ(texture.format(), gli::FORMAT_UNDEFINED);
        EXPECT_EQ(texture.levels(), 0u);
        // max_level stays 0 on an empty texture rather than wrapping around from levels() - 1.
        EXPECT_EQ(texture.max_level(), 0u);
        EXPECT_EQ(texture.extent(0), gli::extent2d(0, 0));
        EXPECT_EQ(texture.data(0, 0, 0), nullptr);
    }
}

TEST(GliCompat, FilesThatAreNoRegularFilesAreEmptyTexturesUnread)
{
    // A FIFO that nothing writes to would block the open, /dev/zero and /dev/urandom would never end.
    TempDir dir;
    const std::filesystem::path dds = dir.write("t.dds", makeDds(DdsDescription{.width = 4, .height = 2}));
    const std::filesystem::path fifo = dir.path() / "fifo.dds";
    // Without the FIFO the first path would test nothing, so the test stops here if mkfifo fails.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Makes a symlink in the temp directory and returns its path as a string, so every case goes
    // through a link with a .dds name.
    const auto link = [&](const char* name, const std::filesystem::path& target) {
        std::filesystem::create_symlink(target, dir.path() / name);
        return (dir.path() / name).string();
    };
    for (const std::string& path : {fifo.string(), link("zero.dds", "/dev/zero"), link("urandom.dds", "/dev/urandom")}) {
        // In a child with a time limit: a reader that opened the file would never come back.
        const std::optional<std::string> levels = callInChildWithin(
            std::chrono::seconds(30), [&] { return std::to_string(gli::texture2d(gli::load(path)).levels()); });
        ASSERT_TRUE(levels.has_value()) << path << ": the reader did not come back";
        EXPECT_EQ(*levels, "0") << path;
    }
    // A link to a regular file is that file.
    EXPECT_EQ(gli::load(link("linked.dds", dds)).levels(), 3u);
}

// damage edits the serialized bytes in place after makeDds has produced a valid file.
struct Corruption {
    const char* name;
    DdsDescription description;
    std::function<void(std::string&)> damage;
};

TEST(GliCompat, DamagedFilesAreEmptyTextures)
{
    const DdsDescription dxt1{.width = 16, .height = 16};
    const DdsDescription bc3 = dx10(77, 16, 8);
    DdsDescription bc1Array = dx10(71, 8, 8);
    bc1Array.arraySize = 2;
    // Each factory captures its argument by value, so every case's closure keeps its own size,
    // byte count or offset and value.
    auto truncateTo = [](size_t size) { return [size](std::string& f) { f.resize(size); }; };
    auto cutLast = [](size_t bytes) { return [bytes](std::string& f) { f.resize(f.size() - bytes); }; };
    auto poke = [](size_t offset, uint32_t value) { return [=](std::string& f) { pokeU32(f, offset, value); }; };

    // Damage to the size fields is worked out from the 16x16 DXT1 file, whose full chain has 5
    // levels (16, 8, 4, 2, 1), so a level count of 6 is one beyond it. Width 32 makes level 0
    // claim 8x4 blocks of 8 bytes, 256 bytes, against the 128 the file holds. 65536 by 65536 would
    // need 16384 x 16384 blocks x 8 = 2 GiB for level 0 alone. The header cut at 127 is one byte
    // short of the 4-byte magic plus 124-byte header.
    const Corruption cases[] = {
        {"no bytes", dxt1, truncateTo(0)},
        {"magic only", dxt1, truncateTo(4)},
        {"header cut short", dxt1, truncateTo(127)},
        {"DX10 header cut short", bc3, truncateTo(140)},
        {"no texel data", dxt1, truncateTo(dds_offset::kLegacyData)},
        {"last level one byte short", dxt1, cutLast(1)},
        {"last array layer missing", bc1Array, cutLast(ddsLevelSize(bc1Array, 0) + ddsLevelSize(bc1Array, 1))},
        {"wrong magic", dxt1, poke(0, 0x20534443)},
        {"wrong header size", dxt1, poke(dds_offset::kHeaderSize, 128)},
        {"zero width", dxt1, poke(dds_offset::kWidth, 0)},
        {"zero height", dxt1, poke(dds_offset::kHeight, 0)},
        {"huge width", dxt1, poke(dds_offset::kWidth, 0xFFFFFFFF)},
        {"huge both", dxt1, [](std::string& f) { pokeU32(f, dds_offset::kWidth, 65536); pokeU32(f, dds_offset::kHeight, 65536); }},
        {"width larger than the data", dxt1, poke(dds_offset::kWidth, 32)},
        {"more levels than the chain has", dxt1, poke(dds_offset::kMipMapCount, 6)},
        {"absurd level count", dxt1, poke(dds_offset::kMipMapCount, 0xFFFFFFFF)},
        {"unknown FourCC", dxt1, poke(dds_offset::kFourCC, 0x44434241)},
        {"unknown DXGI format", bc3, poke(dds_offset::kDxgiFormat, 12345)},
        {"array of zero", bc3, poke(dds_offset::kArraySize, 0)},
        {"absurd array size", bc3, poke(dds_offset::kArraySize, 0xFFFFFFFF)},
        {"absurd cube array", bc3, [](std::string& f) { pokeU32(f, dds_offset::kArraySize, 0x80000000); pokeU32(f, 136, 0x4); }},
        {"partial cube map", dxt1, poke(112, 0x200 | 0x400)},
        {"volume texture", dxt1, poke(112, 0x200000)},
        {"DX10 texture 3D", bc3, poke(132, 4)},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = makeDds(c.description);
        // Damage is applied before parsing, and the check below only asks for an empty texture, so
        // passing also means AddressSanitizer saw no read past the exact-size block.
        c.damage(file);
        EXPECT_TRUE(loadExact(file).empty());
    }
}

} // namespace
