// Texture loading on lavapipe: every level of a DDS file lands in its mip level of a device-local
// image, through either barrier form, with the validation layer silent; and the failures end with
// the messages of the DDS readers and the asset search.
#include "PathUtils.h"
#include "Vulkan/Buffers.h"
#include "Vulkan/DdsLoader.h"
#include "Vulkan/Images.h"

#include "DdsWriter.h"
#include "FatalError.h"
#include "HeadlessVulkan.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- The memory-type rule for images, on hand-made tables ---------------------------------------

VkPhysicalDeviceMemoryProperties memoryTable(std::initializer_list<std::pair<VkMemoryPropertyFlags, VkDeviceSize>> types)
{
    // One heap per type, of the given size.
    VkPhysicalDeviceMemoryProperties properties{};
    // Each pair gets its own heap and its own memory type, and type i points at heap i; both
    // counts end equal to the number of pairs.
    for (const auto& [flags, heapSize] : types) {
        properties.memoryHeaps[properties.memoryHeapCount].size = heapSize;
        properties.memoryTypes[properties.memoryTypeCount].propertyFlags = flags;
        properties.memoryTypes[properties.memoryTypeCount++].heapIndex = properties.memoryHeapCount++;
    }
    return properties;
}

// The table has four types: 0 is device-local and host-visible on a 256 MiB heap, 1 is
// device-local on 8 GiB, 2 is host-only on 32 GiB, and 3 is device-local on another 8 GiB heap.
TEST(TextureMemoryRule, LargestDeviceLocalHeapWinsAndTiesGoToTheLowestIndex)
{
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // A small device-local window first, a large device-local heap, host memory larger still, and
    // a second device-local type on a heap as large as the second.
    const VkPhysicalDeviceMemoryProperties table =
        memoryTable({{local | host, 256u << 20}, {local, 8ull << 30}, {host, 32ull << 30}, {local, 8ull << 30}});
    // allowedBits follows memoryTypeBits: bit i permits memory type i. UINT32_MAX as the expected
    // value means no type qualifies.
    struct Case {
        uint32_t allowedBits;
        uint32_t expected;
    };
    const Case cases[] = {
        {0b1111, 1},          // the largest device-local heap; type 3 only ties it
        {0b1101, 3},          // type 1 not allowed: the other large heap
        {0b1001, 3},          // a strictly larger heap replaces the earlier choice
        {0b0001, 0},          // the small window is still device-local
        {0b0100, UINT32_MAX}, // host memory never qualifies, however large
        {0b0000, UINT32_MAX},
    };
    // Example for 0b1101: types 0, 2 and 3 are allowed. Type 2 is not device-local, and type 3's 8
    // GiB beats type 0's 256 MiB, so the answer is 3.
    for (const Case& c : cases) {
        // On failure the mask is printed in decimal, so 0b1101 shows as 13.
        EXPECT_EQ(chooseLargestDeviceLocalMemoryTypeIndex(table, c.allowedBits), c.expected) << "allowed " << c.allowedBits;
    }
}

TEST(TextureMemoryRule, MipLevelCountIsTheFullChain)
{
    // The expected count is floor(log2(max(w, h))) + 1. For 100 x 60 the larger side is 100 and
    // floor(log2 100) is 6, giving 7; for 1 x 300 it is 8 + 1 = 9. A 0 x 0 size still counts as
    // one level.
    const uint32_t cases[][3] = {{1, 1, 1}, {1024, 1024, 11}, {1024, 600, 11}, {256, 64, 9}, {100, 60, 7}, {1, 300, 9}, {0, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(getMipLevelCount(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
    }
}

// ---- Loading textures on a real device ----------------------------------------------------------

/// Forwards to the device's vkCmdPipelineBarrier2 and keeps what it was given.
struct RecordedBarrier {
    // The parts of each image barrier that the test later checks, copied out as the call passes
    // through.
    VkImageLayout oldLayout;
    VkImageLayout newLayout;
    VkPipelineStageFlags2 srcStage;
    VkAccessFlags2 srcAccess;
    VkPipelineStageFlags2 dstStage;
    VkAccessFlags2 dstAccess;
    // The barrier's baseMipLevel; the shape check below requires levelCount to be 1.
    uint32_t level;
};
// The device's own vkCmdPipelineBarrier2, saved by the test before the recorder is swapped in, so
// every call can be forwarded.
PFN_vkCmdPipelineBarrier2KHR g_realBarrier2 = nullptr;
// Barriers in call order, cleared before each loadImage call so indices map to levels.
std::vector<RecordedBarrier> g_barriers2;
// Shape problems collect across every case of the test and are checked only once, at its end.
std::vector<std::string> g_barrier2Problems;

// Has the PFN_vkCmdPipelineBarrier2KHR signature, so it can stand in vars().cmdPipelineBarrier2.
VKAPI_ATTR void VKAPI_CALL recordingBarrier2(VkCommandBuffer commandBuffer, const VkDependencyInfo* dependency)
{
    // Each call must carry exactly one image barrier and nothing else.
    if (dependency->imageMemoryBarrierCount != 1 || dependency->memoryBarrierCount != 0 ||
        dependency->bufferMemoryBarrierCount != 0 || dependency->dependencyFlags != 0) {
        g_barrier2Problems.push_back("not exactly one image barrier");
    }
    // Every barrier is still recorded when the shape is wrong, so the count check later also
    // reflects it.
    for (uint32_t i = 0; i < dependency->imageMemoryBarrierCount; ++i) {
        const VkImageMemoryBarrier2& b = dependency->pImageMemoryBarriers[i];
        const VkImageSubresourceRange& r = b.subresourceRange;
        if (r.aspectMask != VK_IMAGE_ASPECT_COLOR_BIT || r.levelCount != 1 || r.baseArrayLayer != 0 || r.layerCount != 1 ||
            b.srcQueueFamilyIndex != VK_QUEUE_FAMILY_IGNORED || b.dstQueueFamilyIndex != VK_QUEUE_FAMILY_IGNORED) {
            g_barrier2Problems.push_back("barrier does not cover exactly one colour level");
        }
        g_barriers2.push_back({b.oldLayout, b.newLayout, b.srcStageMask, b.srcAccessMask, b.dstStageMask, b.dstAccessMask, r.baseMipLevel});
    }
    // Forwarding makes the real layout transitions happen; without it the image would never reach
    // the layouts the copy and readLevel rely on.
    g_realBarrier2(commandBuffer, dependency);
}

// Each test gets its own headless device, a temporary asset directory inside the executable's
// directory, and a list of the textures it loaded.
class TextureLoading : public testing::Test {
protected:
    void TearDown() override
    {
        // Textures pushed by a test are freed here, even when an assertion ended the test early.
        for (VulkanImageAndView& texture : textures) {
            vkDestroyImageView(vars().device, texture.view, nullptr);
            vkDestroyImage(vars().device, texture.image, nullptr);
            vkFreeMemory(vars().device, texture.memory, nullptr);
        }
        vkDeviceWaitIdle(vars().device);
        // Validation messages are read only after the textures are destroyed, so anything reported
        // during destruction also fails the test. Each message becomes its own non-fatal failure.
        for (const std::string& message : gpu.validationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    // Returns the device's variables by reference, so tests can switch synchronization2Enabled and
    // cmdPipelineBarrier2 in place.
    VulkanVars& vars() { return gpu.vars(); }

    /// Writes `file` next to the test executable; returns the name loadImage searches for.
    std::string writeAsset(const std::string& file, const std::string& content)
    {
        assets.write(file, content);
        // The returned name is the temporary directory's own name plus the file name, which is
        // relative to the executable's directory.
        return (assets.path().filename() / file).string();
    }

    // The absolute path, as it appears in the loader's log and error lines.
    std::string assetPath(const std::string& file) { return (assets.path() / file).string(); }

    /// Copies mip level `level` of a loaded texture back into host memory (the image is left in the
    /// shader-read layout again).
    std::string readLevel(const VulkanImageAndView& texture, uint32_t level, uint32_t width, uint32_t height, size_t size)
    {
        // Sized to exactly one level's bytes; the copy below is its only writer.
        VulkanBuffer readBack = createHostCoherentBuffer(vars(), size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        // submitAndWait records, submits and waits, so the buffer holds the copied level once it
        // returns.
        gpu.submitAndWait([&](VkCommandBuffer commandBuffer) {
            // Classic barriers are called directly here, never through vars().cmdPipelineBarrier2,
            // so reading back adds nothing to g_barriers2.
            VkImageMemoryBarrier toSource{};
            toSource.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            toSource.srcAccessMask = 0;
            toSource.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
            toSource.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            toSource.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            toSource.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            toSource.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            toSource.image = texture.image;
            // One mip level of array layer 0 only. For the cube map that is face 0.
            toSource.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
            vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                                 nullptr, 1, &toSource);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
            // The extent is the level's texel size, which the caller clamps to at least 1 in each
            // dimension.
            region.imageExtent = {width, height, 1};
            vkCmdCopyImageToBuffer(commandBuffer, texture.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readBack.buffer, 1, &region);
            // The copy keeps the image, the subresource range and the queue families; only the
            // access masks and layouts are reversed.
            VkImageMemoryBarrier back = toSource;
            back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
            back.dstAccessMask = 0;
            back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            back.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            // Nothing later in this submission waits on the restored layout, hence bottom of pipe
            // with no destination access.
            vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                                 0, nullptr, 1, &back);
        });
        // A string is used as the byte buffer so it compares directly with ddsLevelBytes.
        std::string bytes(size, '\0');
        void* mapped = nullptr;
        // The buffer is host-coherent, so the mapped bytes need no invalidate before they are
        // read.
        EXPECT_EQ(vkMapMemory(vars().device, readBack.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
        std::memcpy(bytes.data(), mapped, size);
        vkUnmapMemory(vars().device, readBack.memory);
        destroyBuffer(vars(), readBack);
        return bytes;
    }

    // The device is declared first, so it is destroyed after the temporary directory and the
    // texture list.
    HeadlessVulkan gpu;
    // Lives inside the executable's directory so that writeAsset can return a name relative to it.
    TempDir assets{appGetExecutableDir()};
    std::vector<VulkanImageAndView> textures;
};

/// The lines of `text`.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    // Splits on newlines. A trailing newline adds no empty last entry, and empty text gives no
    // lines.
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

/// True when `line` is the staging log line for `path`.
bool isStagingLine(const std::string& line, const std::string& path)
{
    // Only the prefix is fixed because the source line number varies; the line must also close
    // with ')'.
    const std::string start = "LOG:     Loading DDS image file from path[" + path + "]... (in DdsLoader.cpp at line #";
    // rfind(start, 0) == 0 is a starts-with test. Since start is not empty, line.back() is only
    // reached on a non-empty line.
    return line.rfind(start, 0) == 0 && line.back() == ')';
}

struct TextureCase {
    const char* name;
    DdsDescription file;
};

// Loads every case twice, first with synchronization2 barriers and then with classic ones. All
// loaded textures stay alive until TearDown.
TEST_F(TextureLoading, EveryLevelOfTheFileLandsInItsMipLevelWithEitherBarrierForm)
{
    // The real function is saved only after confirming the device enabled synchronization2.
    ASSERT_TRUE(vars().synchronization2Enabled) << "lavapipe offers synchronization2";
    g_realBarrier2 = vars().cmdPipelineBarrier2;

    const TextureCase cases[] = {
        {"1x1, one level", {.width = 1, .height = 1}},
        {"256x64, 9 levels", {.width = 256, .height = 64, .pixels = DdsPixels::DXT5}},
        {"100x60, 7 levels", {.width = 100, .height = 60, .pixels = DdsPixels::DXT1_ALPHA}},
        {"DXT3", {.width = 16, .height = 16, .pixels = DdsPixels::DXT3}},
        {"BC1 UNORM", {.width = 32, .height = 8, .pixels = DdsPixels::DX10, .dxgiFormat = 71}},
        {"BC3 sRGB", {.width = 8, .height = 32, .pixels = DdsPixels::DX10, .dxgiFormat = 78}},
        {"cube map: face 0", {.width = 8, .height = 8, .cube = true}},
    };
    for (const bool synchronization2 : {true, false}) {
        for (const TextureCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (synchronization2 ? ", synchronization2" : ", classic barriers"));
            // The expected level count; for the 1 x 1 case it is a single level.
            const uint32_t levels = ddsLevelCount(c.file);
            // Every case overwrites the same file name, so each load reads only the current case's
            // data.
            const std::string name = writeAsset("texture.dds", makeDds(c.file));
            const std::string path = assetPath("texture.dds");

            // The recorder is installed even on the classic pass, so any stray call to it would be
            // caught.
            vars().synchronization2Enabled = synchronization2;
            vars().cmdPipelineBarrier2 = recordingBarrier2; // must stay unused for classic barriers
            g_barriers2.clear();
            // Stdout is captured so that loadImage's log lines can be counted and matched.
            testing::internal::CaptureStdout();
            textures.push_back(loadImage(vars(), name));
            const std::vector<std::string> output = lines(testing::internal::GetCapturedStdout());
            // Restored right after loading, before any assertion can leave the function with the
            // recorder still installed.
            vars().synchronization2Enabled = true;
            vars().cmdPipelineBarrier2 = g_realBarrier2;

            // One staging log line per level, nothing else.
            ASSERT_EQ(output.size(), levels);
            for (const std::string& line : output) {
                EXPECT_TRUE(isStagingLine(line, path)) << line;
            }

            const VulkanImageAndView& texture = textures.back();
            ASSERT_NE(texture.image, VK_NULL_HANDLE);
            ASSERT_NE(texture.view, VK_NULL_HANDLE);
            ASSERT_NE(texture.memory, VK_NULL_HANDLE);
            for (uint32_t level = 0; level < levels; ++level) {
                // For example, 100 x 60 at level 6 gives 100 >> 6 = 1 and 60 >> 6 = 0, which is
                // clamped to 1.
                const uint32_t width = std::max(c.file.width >> level, 1u);
                const uint32_t height = std::max(c.file.height >> level, 1u);
                // Only face 0 is compared, which matches what readLevel copies, including for the
                // cube map.
                EXPECT_EQ(readLevel(texture, level, width, height, ddsLevelSize(c.file, level)), ddsLevelBytes(c.file, 0, 0, level))
                    << "level " << level;
            }

            // The classic path must never reach the synchronization2 hook.
            if (!synchronization2) {
                EXPECT_TRUE(g_barriers2.empty());
                continue;
            }
            // Two barriers per level, in level order: to transfer-destination before the copy,
            // then to shader-read after it.
            ASSERT_EQ(g_barriers2.size(), 2 * levels);
            for (uint32_t level = 0; level < levels; ++level) {
                const RecordedBarrier& a = g_barriers2[2 * level];
                const RecordedBarrier& b = g_barriers2[2 * level + 1];
                EXPECT_EQ(a.level, level);
                EXPECT_EQ(a.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
                EXPECT_EQ(a.newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                EXPECT_EQ(a.srcStage, VK_PIPELINE_STAGE_2_NONE);
                EXPECT_EQ(a.srcAccess, VK_ACCESS_2_NONE);
                EXPECT_EQ(a.dstStage, VK_PIPELINE_STAGE_2_COPY_BIT);
                EXPECT_EQ(a.dstAccess, VK_ACCESS_2_TRANSFER_WRITE_BIT);
                EXPECT_EQ(b.level, level);
                EXPECT_EQ(b.oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                EXPECT_EQ(b.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
                EXPECT_EQ(b.srcStage, VK_PIPELINE_STAGE_2_COPY_BIT);
                EXPECT_EQ(b.srcAccess, VK_ACCESS_2_TRANSFER_WRITE_BIT);
                EXPECT_EQ(b.dstStage, VK_PIPELINE_STAGE_2_NONE);
                EXPECT_EQ(b.dstAccess, VK_ACCESS_2_NONE);
            }
        }
    }
    // The streamed front() is evaluated only when the expectation fails, which means the list is
    // not empty.
    EXPECT_TRUE(g_barrier2Problems.empty()) << g_barrier2Problems.front();
}

TEST_F(TextureLoading, StagingBuffersHoldOneFaceOfOneLevel)
{
    // A six-face cube map of DXT5 blocks, 16 x 16 texels per face.
    const DdsDescription cube{.width = 16, .height = 16, .pixels = DdsPixels::DXT5, .cube = true};
    // 256 x 256 in the default pixel format. Level 0 is 64 x 64 blocks of 8 bytes, or 32768 bytes;
    // level 1 is 32 x 32 blocks, or 8192 bytes.
    const DdsDescription square{.width = 256, .height = 256};
    writeAsset("cube.dds", makeDds(cube));
    writeAsset("square.dds", makeDds(square));
    struct Case {
        std::string path;
        uint32_t face;
        uint32_t level;
        std::string expected;
    };
    const Case cases[] = {
        {assetPath("cube.dds"), 3, 1, ddsLevelBytes(cube, 0, 3, 1)},
        {assetPath("cube.dds"), 5, 4, ddsLevelBytes(cube, 0, 5, 4)},
        {assetPath("square.dds"), 0, 0, ddsLevelBytes(square, 0, 0, 0)}, // 32768 bytes of DXT1 blocks
        {assetPath("square.dds"), 0, 1, ddsLevelBytes(square, 0, 0, 1)}, // 8192
    };
    // Pins the sizes so that the byte comparison below covers real data.
    EXPECT_EQ(cases[2].expected.size(), 32768u);
    EXPECT_EQ(cases[3].expected.size(), 8192u);
    // One capture spans all four calls, and each staging call must print exactly one line.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        // Face 0 goes through the level-only loader, and every other face through the
        // face-and-level loader.
        VulkanBuffer buffer = c.face == 0 ? loadDdsImageLevelIntoHostCoherentBuffer(vars(), c.path.c_str(), c.level)
                                          : loadDdsImageFaceLevelIntoHostCoherentBuffer(vars(), c.path.c_str(), c.face, c.level);
        // The staging buffer's size is exactly the level's byte count.
        EXPECT_EQ(buffer.size, c.expected.size());
        std::string bytes(c.expected.size(), '\0');
        void* mapped = nullptr;
        ASSERT_EQ(vkMapMemory(vars().device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
        std::memcpy(bytes.data(), mapped, bytes.size());
        vkUnmapMemory(vars().device, buffer.memory);
        EXPECT_EQ(bytes, c.expected) << c.path << " face " << c.face << " level " << c.level;
        destroyBuffer(vars(), buffer);
    }
    EXPECT_EQ(lines(testing::internal::GetCapturedStdout()).size(), 4u);
}

/// Runs `call`, which must end with a fatal error; returns everything it printed.
std::string fatalOutput(const std::function<void()>& call, std::string& message)
{
    // An empty outcome message means the call returned without a fatal error.
    const FatalOutcome outcome = runCatchingFatal(call);
    EXPECT_NE(outcome.message, "") << "no fatal error";
    // The message is assigned even when there was no fatal error, so a caller never keeps a stale
    // message from a previous call.
    message = outcome.message;
    return outcome.printed;
}

/// `line` is the ERROR line of `message` issued from `sourceFile`.
void expectErrorLine(const std::string& line, const std::string& message, const std::string& sourceFile)
{
    // The expected line is "ERROR:" padded with spaces, the message, then the source file; the
    // line number after "#" is not checked.
    const std::string start = "ERROR:   " + message + " (in " + sourceFile + " at line #";
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    EXPECT_EQ(line.back(), ')') << line;
}

TEST_F(TextureLoading, FailuresBeforeTheImageExistsAreFatalWithTheReadersMessages)
{
    // Never written, and relative, so the asset search itself fails.
    const std::string absent = (assets.path().filename() / "absent.dds").string();
    // The default size in an uncompressed RGBA8 layout, which the loader refuses.
    const std::string uncompressed = writeAsset("rgba.dds", makeDds({.pixels = DdsPixels::RGBA8}));
    const std::string notDds = writeAsset("text.dds", "not a texture");
    // A well-formed file wider than the device can make an image: refused before any image exists
    // (the fixture's validation layer would report the attempt).
    VkPhysicalDeviceProperties device{};
    vkGetPhysicalDeviceProperties(vars().physicalDevice, &device);
    // Just past the device's 2D limit, so creating the image would be invalid.
    const uint32_t tooWide = device.limits.maxImageDimension2D + 4;
    const std::string wide = writeAsset("wide.dds", makeDds({.width = tooWide, .height = 4}));
    struct Case {
        std::string name;
        std::vector<std::string> before; ///< plain lines before the ERROR line
        std::string message;
        const char* sourceFile;
    };
    const Case cases[] = {
        {absent, {}, "Could not find texture file: " + absent, "PathUtils.h"},
        {uncompressed, {"0"}, "Unable to load DDS image file [" + assetPath("rgba.dds") + "] due to an unsupported format.", "DdsLoader.cpp"},
        {notDds, {}, "Unable to load DDS image file from path[" + assetPath("text.dds") + "]", "DdsLoader.cpp"},
        {wide, {}, "The texture [" + assetPath("wide.dds") + "] of " + std::to_string(tooWide) +
                       " x 4 texels is larger than the device can make an image.", "DdsLoader.cpp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // loadImage's result is discarded. A fatal error returns no texture, so nothing is added
        // to textures.
        const std::vector<std::string> output = lines(fatalOutput([&] { loadImage(vars(), c.name); }, message));
        EXPECT_EQ(message, c.message);
        // Exactly the expected plain lines, followed by one ERROR line.
        ASSERT_EQ(output.size(), c.before.size() + 1);
        for (size_t i = 0; i < c.before.size(); ++i) {
            EXPECT_EQ(output[i], c.before[i]);
        }
        expectErrorLine(output.back(), c.message, c.sourceFile);
    }

    // The staging loader opens the file itself first.
    std::string message;
    // An absolute path to a file that was never written, given straight to the staging loader
    // without any asset search.
    const std::string missing = assetPath("absent.dds");
    const std::vector<std::string> output =
        lines(fatalOutput([&] { loadDdsImageLevelIntoHostCoherentBuffer(vars(), missing.c_str(), 0); }, message));
    // This message is the loader's own open failure, not the search's "Could not find" message.
    EXPECT_EQ(message, "Unable to load file[" + missing + "].");
    ASSERT_EQ(output.size(), 1u);
    expectErrorLine(output[0], message, "DdsLoader.cpp");
}

// A file short of levels stops loadImage after it has made the image and staged the earlier
// levels. The fatal error releases all of that on its way out: the validation layer watches the
// device, and anything left alive when it is destroyed fails the test.
TEST(TextureLoadingStoppedPartWay, MissingLevelStopsAfterTheEarlierLevelsWereStagedAndReleasesThem)
{
    // A standalone device, not the fixture's: this test has no TearDown check.
    HeadlessVulkan gpu(true);
    TempDir assets(appGetExecutableDir());
    // 256 x 256 with only the levels down to 4 x 4: 7 of the 9.
    assets.write("short.dds", makeDds({.width = 256, .height = 256, .levels = 7}));
    // The absolute path, as printed in the staging lines and in the message.
    const std::string path = (assets.path() / "short.dds").string();
    std::string message;
    const std::vector<std::string> output =
        lines(fatalOutput([&] { loadImage(gpu.vars(), (assets.path().filename() / "short.dds").string()); }, message));
    // Levels 0 to 6 exist, so level 7 is the first one missing. The message text is matched
    // exactly, including its spelling.
    EXPECT_EQ(message, "The specificed level[7] is not available in the DDS image file at path[" + path +
                           "]. Your are probably trying to load a level > 0 from a file which does not contain mipmap levels.");
    // Seven staging lines for levels 0 to 6, then the ERROR line.
    ASSERT_EQ(output.size(), 8u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(isStagingLine(output[i], path)) << output[i];
    }
    // This error comes from Forgeline.cpp, not from the DDS reader.
    expectErrorLine(output[7], message, "Forgeline.cpp");

    // A face the file does not have.
    assets.write("plain.dds", makeDds({.width = 8, .height = 8}));
    const std::string plain = (assets.path() / "plain.dds").string();
    const std::vector<std::string> faceOutput =
        lines(fatalOutput([&] { loadDdsImageFaceLevelIntoHostCoherentBuffer(gpu.vars(), plain.c_str(), 1, 0); }, message));
    EXPECT_EQ(message, "The specified face[1] is not available in the DDS image file at path[" + plain + "].");
    // The first line is printed before the error but not checked here; the second is the ERROR
    // line.
    ASSERT_EQ(faceOutput.size(), 2u);
    expectErrorLine(faceOutput[1], message, "DdsLoader.cpp");
}

} // namespace
