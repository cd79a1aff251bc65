// Both families of DDS readers: the renderer's (LoadDdsImageWithGli, reporting from DdsLoader) and
// the framework's (loadDdsImageWithGli, reporting from Forgeline). Same checks in the same order,
// the same messages, different source files, and the renderer's plain "0" line before an
// unsupported format.
#include "Forgeline.h"
#include "Vulkan/DdsLoader.h"

#include "DdsWriter.h"
#include "FatalError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// One reader family. It holds the source file name its ERROR lines must cite, its three entry
// points as std::function so both families run through the same loops, and whether it prints a "0"
// line before an unsupported-format error.
struct Family {
    const char* sourceFile;
    std::function<GfxDdsImage(const char*, uint32_t)> load;
    std::function<GfxDdsImageInfo(const char*, uint32_t)> levelInfo;
    std::function<GfxDdsImageInfo(const char*)> info;
    bool printsZeroBeforeUnsupportedFormat;
};

// Both tests run every case against each entry in turn.
const Family kFamilies[] = {
    {"DdsLoader.cpp", LoadDdsImageWithGli, GetDdsImageLevelInfo, GetDdsImageInfo, true},
    {"Forgeline.cpp", loadDdsImageWithGli, gfxGetDdsImageLevelInfo, gfxGetDdsImageInfo, false},
};

/// Runs `call`, which must end with a fatal error; returns the exception text and checks that the
/// output is `before` followed by exactly one ERROR line with that text, issued from `sourceFile`.
std::string expectFatal(const std::function<void()>& call, const std::string& sourceFile, const std::string& before = "")
{
    // Gives both the thrown message and everything printed to stdout during the call.
    const FatalOutcome outcome = runCatchingFatal(call);
    EXPECT_NE(outcome.message, "") << "no fatal error";
    const std::string& message = outcome.message;
    const std::string& out = outcome.printed;
    // For example, with no `before`, message "X" and DdsLoader.cpp, the output must start with
    // "ERROR:   X (in DdsLoader.cpp at line #".
    const std::string expectedStart = before + "ERROR:   " + message + " (in " + sourceFile + " at line #";
    EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart) << out;
    // std::min keeps substr from throwing when the output is shorter than the prefix; the check
    // above has already reported that mismatch.
    const std::string rest = out.substr(std::min(expectedStart.size(), out.size()));
    const size_t digits = rest.find_first_not_of("0123456789");
    // After the prefix there must be one or more digits and then exactly ")\n": "42)\n" passes,
    // while ")\n" (no digits), "42" (npos) or any further line fails.
    EXPECT_TRUE(digits > 0 && digits != std::string::npos && rest.substr(digits) == ")\n") << out;
    return message;
}

// A case that must load: the file to write, the level to request, and the expected format and
// dimensions of that level.
struct Success {
    const char* name;
    DdsDescription file;
    uint32_t level;
    VkFormat format;
    uint32_t width;
    uint32_t height;
};

TEST(DdsReading, DescribesTheRequestedLevelInItsSrgbFormat)
{
    DdsDescription cube{.width = 32, .height = 32, .pixels = DdsPixels::DXT5, .cube = true};
    DdsDescription array{.width = 64, .height = 16, .pixels = DdsPixels::DX10, .dxgiFormat = 74, .arraySize = 4};
    // Levels halve and round down, with a floor of 1. So 100x60 at level 3 goes 50x30, 25x15,
    // 12x7; 512x256 reaches 2x1 at level 8 and 1x1 at level 9. The UNORM rows expect sRGB formats
    // as well.
    const Success cases[] = {
        // name                           file                                                          level format                        width height
        {"no mip levels, level 0", {.width = 64, .height = 32, .levels = 1}, 0, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 64, 32},
        {"1x1", {.width = 1, .height = 1}, 0, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 1, 1},
        {"levels 0-9, level 9", {.width = 512, .height = 256}, 9, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 1, 1},
        {"levels 0-9, level 8", {.width = 512, .height = 256}, 8, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 2, 1},
        {"100x60, level 3", {.width = 100, .height = 60}, 3, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 12, 7},
        {"DXT1 with alpha", {.pixels = DdsPixels::DXT1_ALPHA}, 0, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 4, 4},
        {"DXT3", {.pixels = DdsPixels::DXT3}, 1, VK_FORMAT_BC2_SRGB_BLOCK, 2, 2},
        {"DXT5", {.pixels = DdsPixels::DXT5}, 2, VK_FORMAT_BC3_SRGB_BLOCK, 1, 1},
        {"BC1 UNORM", {.pixels = DdsPixels::DX10, .dxgiFormat = 71}, 0, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 4, 4},
        {"BC1 sRGB", {.pixels = DdsPixels::DX10, .dxgiFormat = 72}, 0, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 4, 4},
        {"BC2 sRGB", {.pixels = DdsPixels::DX10, .dxgiFormat = 75}, 0, VK_FORMAT_BC2_SRGB_BLOCK, 4, 4},
        {"BC3 UNORM", {.pixels = DdsPixels::DX10, .dxgiFormat = 77}, 0, VK_FORMAT_BC3_SRGB_BLOCK, 4, 4},
        {"BC3 sRGB", {.pixels = DdsPixels::DX10, .dxgiFormat = 78}, 0, VK_FORMAT_BC3_SRGB_BLOCK, 4, 4},
        {"cube map", cube, 1, VK_FORMAT_BC3_SRGB_BLOCK, 16, 16},
        {"array", array, 2, VK_FORMAT_BC2_SRGB_BLOCK, 16, 4},
    };
    // One directory for all cases; each case overwrites t.dds before reading it.
    TempDir dir;
    for (const Family& family : kFamilies) {
        for (const Success& c : cases) {
            SCOPED_TRACE(std::string(family.sourceFile) + ": " + c.name);
            const std::string path = dir.write("t.dds", makeDds(c.file)).string();
            // On success, none of the three calls may print anything.
            testing::internal::CaptureStdout();
            const GfxDdsImage image = family.load(path.c_str(), c.level);
            const GfxDdsImageInfo levelInfo = family.levelInfo(path.c_str(), c.level);
            const GfxDdsImageInfo info0 = family.info(path.c_str());
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(image.info.format, c.format);
            EXPECT_EQ(image.info.width, c.width);
            EXPECT_EQ(image.info.height, c.height);
            // The loaded texture keeps all of the file's levels, not only the requested one.
            EXPECT_EQ(image.texture.levels(), ddsLevelCount(c.file));
            EXPECT_EQ(levelInfo.format, c.format);
            EXPECT_EQ(levelInfo.width, c.width);
            EXPECT_EQ(levelInfo.height, c.height);
            // info takes no level and describes level 0, so its size is the file's own size.
            EXPECT_EQ(info0.format, c.format);
            EXPECT_EQ(info0.width, c.file.width);
            EXPECT_EQ(info0.height, c.file.height);
        }
    }
}

// A case that must end in a fatal error, whose expected text is built from `message` and the
// file's path.
struct Failure {
    const char* name;
    std::string file;   ///< content; empty means the file does not exist
    uint32_t level;
    std::string message; ///< "%" stands for the path
    bool unsupportedFormat;
};

// Replaces only the first '%' with the path; each template here holds exactly one.
std::string withPath(std::string text, const std::string& path)
{
    return text.replace(text.find('%'), 1, path);
}

TEST(DdsReading, FailuresAreFatalInTheFixedOrder)
{
    // Ends at "path[", because the path and the rest of the sentence are appended per case below.
    const std::string noLevel = "The specificed level[%] is not available in the DDS image file at path[";
    const std::string unsupported = "Unable to load DDS image file [%] due to an unsupported format.";
    const std::string unloadable = "Unable to load DDS image file from path[%]";
    const DdsDescription bc7{.pixels = DdsPixels::DX10, .dxgiFormat = 98};
    // Rows whose message is a level number use the missing-level text; the others give a template.
    const Failure cases[] = {
        {"no mip levels, level 1", makeDds({.width = 64, .height = 64, .levels = 1}), 1, "1", false},
        {"levels 0-9, level 10", makeDds({.width = 512, .height = 256}), 10, "10", false},
        {"uncompressed RGBA", makeDds({.pixels = DdsPixels::RGBA8}), 0, unsupported, true},
        {"uncompressed BGR", makeDds({.pixels = DdsPixels::BGR8}), 0, unsupported, true},
        {"BC7", makeDds(bc7), 0, unsupported, true},
        // Short of levels and of an unsupported format: the missing level is reported.
        {"uncompressed, missing level", makeDds({.levels = 1, .pixels = DdsPixels::RGBA8}), 1, "1", false},
        {"missing file", "", 0, unloadable, false},
        {"not a texture", "P6\n4 4\n255\n", 0, unloadable, false},
        {"truncated", makeDds({.width = 8, .height = 8}).substr(0, 150), 0, unloadable, false},
    };
    TempDir dir;
    for (const Family& family : kFamilies) {
        for (const Failure& c : cases) {
            SCOPED_TRACE(std::string(family.sourceFile) + ": " + c.name);
            const std::string path =
                c.file.empty() ? (dir.path() / "absent.dds").string() : dir.write("t.dds", c.file).string();
            std::string expected;
            // Level numbers here have at most two characters, while every template is longer, so
            // length tells the two apart.
            if (c.message.size() <= 2) { // a level number: the missing-level message
                // For level "10" and path p, this gives "...level[10] is not available in the DDS
                // image file at path[p]. Your are probably...".
                expected = withPath(noLevel, c.message) + path +
                           "]. Your are probably trying to load a level > 0 from a file which does not contain "
                           "mipmap levels.";
            } else {
                expected = withPath(c.message, path);
            }
            // Only the renderer's family, and only for an unsupported format, prints "0" before
            // the ERROR line.
            const std::string before = c.unsupportedFormat && family.printsZeroBeforeUnsupportedFormat ? "0\n" : "";
            // load and levelInfo must each fail in the same way with the same text.
            for (int call = 0; call < 2; ++call) {
                const std::string message = expectFatal(
                    [&] {
                        if (call == 0) {
                            family.load(path.c_str(), c.level);
                        } else {
                            family.levelInfo(path.c_str(), c.level);
                        }
                    },
                    family.sourceFile, before);
                EXPECT_EQ(message, expected);
            }
            // info asks for no level, so only level-0 cases are expected to fail through it; for
            // the others it would read level 0.
            if (c.level == 0) {
                EXPECT_EQ(expectFatal([&] { family.info(path.c_str()); }, family.sourceFile, before), expected);
            }
        }
    }
}

} // namespace
