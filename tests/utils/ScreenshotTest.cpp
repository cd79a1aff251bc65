// Screenshots of swapchain-like images into PPM files, each of their Vulkan steps made to fail in
// turn, and the memory-type finder they use.

#include "Utils.h"

#include "CallFailures.h"
#include "HeadlessVulkan.h"
#include "ScreenshotVulkanCalls.h"
#include "TempDir.h"
#include "Vulkan/Buffers.h"
#include "Vulkan/Diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stands in for a swapchain image: optimal tiling, transfer-source usage, filled with the given
// texel bytes and left in the presentation layout, as a presented frame leaves it.
class TestImage {
public:
    TestImage(HeadlessVulkan& gpu, VkFormat format, uint32_t width, uint32_t height, const std::vector<uint8_t>& texels)
        : m_gpu(gpu)
    {
        VulkanVars& v = gpu.vars();
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {width, height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(v.device, &info, nullptr, &m_image) != VK_SUCCESS) throw std::runtime_error("vkCreateImage");
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(v.device, m_image, &requirements);
        VkMemoryAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = getMemoryTypeIndex(v, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (vkAllocateMemory(v.device, &allocate, nullptr, &m_memory) != VK_SUCCESS) throw std::runtime_error("vkAllocateMemory");
        vkBindImageMemory(v.device, m_image, m_memory, 0);

        VulkanBuffer staging = createAndUploadIntoHostCoherentBuffer(v, texels.data(), texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        gpu.submitAndWait([&](VkCommandBuffer commands) {
            transition(commands, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {width, height, 1};
            vkCmdCopyBufferToImage(commands, staging.buffer, m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            transition(commands, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_WRITE_BIT, 0);
        });
        destroyBuffer(v, staging);
    }
    ~TestImage()
    {
        vkDeviceWaitIdle(m_gpu.vars().device);
        vkDestroyImage(m_gpu.vars().device, m_image, nullptr);
        vkFreeMemory(m_gpu.vars().device, m_memory, nullptr);
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    VkImage image() const { return m_image; }

private:
    void transition(VkCommandBuffer commands, VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess)
    {
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = srcAccess;
        barrier.dstAccessMask = dstAccess;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = m_image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &barrier);
    }

    HeadlessVulkan& m_gpu;
    VkImage m_image = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
};

class Screenshot : public testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(gpu.validationMessages().empty()) << gpu.validationMessages().front();
    }

    /// What one appSaveScreenshot call did.
    struct Attempt {
        bool saved;          ///< its result
        std::string printed; ///< everything it wrote to standard output
    };

    /// appSaveScreenshot with the test device.
    Attempt attempt(const std::string& name, const TestImage& image, int width, int height, VkFormat format)
    {
        const VulkanVars& v = gpu.vars();
        testing::internal::CaptureStdout();
        const bool saved = appSaveScreenshot(name, image.image(), width, height, format, v.device, v.physicalDevice, v.queue,
                                             v.queueFamilyIndex);
        return {saved, testing::internal::GetCapturedStdout()};
    }

    /// appSaveScreenshot with the test device; returns what it printed.
    std::string save(const std::string& name, const TestImage& image, int width, int height, VkFormat format)
    {
        return attempt(name, image, width, height, format).printed;
    }

    HeadlessVulkan gpu;
    TempDir dir;
};

// A 3 x 2 image whose every byte differs: pixel (x, y) holds 10 + 40y + 10x, then +1, +2, and 255.
// Three texels make rows of 12 bytes, which a linear image may pad: the file must not carry that.
constexpr uint32_t kWidth = 3;
constexpr uint32_t kHeight = 2;

std::vector<uint8_t> texels()
{
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t first = static_cast<uint8_t>(10 + 40 * y + 10 * x);
            bytes.insert(bytes.end(), {first, static_cast<uint8_t>(first + 1), static_cast<uint8_t>(first + 2), 255});
        }
    }
    return bytes;
}

} // namespace

TEST_F(Screenshot, WritesP6InRgbOrderForEachSwapchainFormat)
{
    struct FormatCase {
        VkFormat format;
        bool blueFirst; // stored B, G, R, A: the file swaps bytes 0 and 2
    };
    const FormatCase cases[] = {{VK_FORMAT_B8G8R8A8_UNORM, true},
                                {VK_FORMAT_B8G8R8A8_SRGB, true},
                                {VK_FORMAT_R8G8B8A8_UNORM, false},
                                {VK_FORMAT_R8G8B8A8_SRGB, false}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        TestImage image(gpu, c.format, kWidth, kHeight, texels());
        const std::string output = save((dir.path() / "shot").string(), image, kWidth, kHeight, c.format);

        // Stored bytes come out unconverted (an sRGB image gives its encoded bytes), rows top first.
        std::string expected = "P6\n3\n2\n255\n";
        const std::vector<uint8_t> stored = texels();
        for (size_t texel = 0; texel < stored.size(); texel += 4) {
            for (size_t channel : {size_t{0}, size_t{1}, size_t{2}}) {
                expected += static_cast<char>(stored[texel + (c.blueFirst ? 2 - channel : channel)]);
            }
        }
        EXPECT_EQ(readFile(dir.path() / "shot.ppm"), expected);

        // Every Vulkan step reports its result, then the plain line.
        const std::vector<std::string> printed = lines(output);
        ASSERT_EQ(printed.size(), 9u) << output;
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(printed[i].rfind("CHECK:   Vulkan operation returned status code: VK_SUCCESS (in Utils.cpp at line #", 0), 0u)
                << printed[i];
        }
        EXPECT_EQ(printed.back(), "Screenshot saved to disk");
    }
}

TEST_F(Screenshot, LeavesTheImageReadyToPresentAgain)
{
    // A second screenshot starts from the presentation layout again; the validation layer would
    // report a layout mismatch.
    TestImage image(gpu, VK_FORMAT_B8G8R8A8_SRGB, kWidth, kHeight, texels());
    save((dir.path() / "first").string(), image, kWidth, kHeight, VK_FORMAT_B8G8R8A8_SRGB);
    save((dir.path() / "second").string(), image, kWidth, kHeight, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(readFile(dir.path() / "first.ppm"), readFile(dir.path() / "second.ppm"));
}

TEST_F(Screenshot, TheHostReadsTheCopyAfterABarrierToItAndThePresentationLayoutTakesNoAccess)
{
    // Waiting for the copy's fence makes its writes available to the host, not visible: that takes a
    // barrier from the copy to the host's reads. Accesses of the presentation engine are none of the
    // queue's: the swapchain image leaves and re-enters its presentation layout with access 0.
    TestImage image(gpu, VK_FORMAT_B8G8R8A8_SRGB, kWidth, kHeight, texels());
    screenshotcalls::startTracking();
    save((dir.path() / "shot").string(), image, kWidth, kHeight, VK_FORMAT_B8G8R8A8_SRGB);
    using screenshotcalls::ImageTransition;
    constexpr VkPipelineStageFlags kTransfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
    const std::vector<ImageTransition> expected = {
        // the swapchain image to a copy source, the copy's image to a copy target
        {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kTransfer, 0, kTransfer, VK_ACCESS_TRANSFER_READ_BIT},
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kTransfer, 0, kTransfer, VK_ACCESS_TRANSFER_WRITE_BIT},
        // after the copy: its image to the host's reads, the swapchain image back to the presentation engine
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, kTransfer, VK_ACCESS_TRANSFER_WRITE_BIT,
         VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT},
        {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, kTransfer, VK_ACCESS_TRANSFER_READ_BIT, kTransfer, 0},
    };
    EXPECT_TRUE(screenshotcalls::imageTransitions() == expected);
}

TEST_F(Screenshot, UnwritableFileIsReportedWithTheSystemsReason)
{
    // Each target fails at a different call: the open, or the write that a full device refuses
    // (buffered, it may show only at the close). The accepted row is a plain path beside them.
    struct TargetCase {
        const char* what;
        std::string name;  // given to appSaveScreenshot, which appends ".ppm"
        int error;         // the errno whose text ends the line; 0: the file is written
    };
    std::filesystem::create_directory(dir.path() / "in-the-way.ppm");
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.ppm");
    const TargetCase cases[] = {
        {"a missing directory", (dir.path() / "missing-directory" / "shot").string(), ENOENT},
        {"a directory of that name", (dir.path() / "in-the-way").string(), EISDIR},
        {"a device with no space left", (dir.path() / "full").string(), ENOSPC},
        {"a plain path", (dir.path() / "shot").string(), 0},
    };
    TestImage image(gpu, VK_FORMAT_B8G8R8A8_SRGB, kWidth, kHeight, texels());
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = save(c.name, image, kWidth, kHeight, VK_FORMAT_B8G8R8A8_SRGB);
        const std::string failure = "ERROR:   Failed to write the screenshot to '" + c.name + ".ppm'";
        if (c.error == 0) {
            EXPECT_EQ(lines(output).back(), "Screenshot saved to disk") << output;
            EXPECT_EQ(output.find(failure), std::string::npos) << output;
            // A valid P6 file: its header, then 3 bytes per pixel, the first pixel swapped into RGB.
            const std::string written = readFile(c.name + ".ppm");
            const std::string header = "P6\n3\n2\n255\n";
            ASSERT_EQ(written.size(), header.size() + kWidth * kHeight * 3);
            EXPECT_EQ(written.substr(0, header.size()), header);
            EXPECT_EQ(written.substr(header.size(), 3), (std::string{12, 11, 10}));
            continue;
        }
        EXPECT_EQ(output.find("Screenshot saved to disk"), std::string::npos) << output;
        // The reason stands on the same line, before the location.
        EXPECT_NE(output.find(failure + ": " + std::strerror(c.error) + " (in Utils.cpp at line #"), std::string::npos) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-directory"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "in-the-way.ppm"));
}

TEST_F(Screenshot, OfAnImageNotHandedOverTheGivenSizeIsTaken)
{
    // The library knows no size of an image it was not handed: what the caller says is copied,
    // one pixel wide or high as well.
    struct SizeCase {
        uint32_t width;
        uint32_t height;
    };
    for (const SizeCase& c : {SizeCase{2, 1}, SizeCase{1, 4}, SizeCase{5, 1}, SizeCase{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Pixel i holds the bytes i, 100 + i, 200 + i (red, green, blue), stored as R, G, B, A.
        std::vector<uint8_t> stored;
        std::string pixels;
        for (uint32_t i = 0; i < c.width * c.height; ++i) {
            stored.insert(stored.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i), static_cast<uint8_t>(200 + i), 255});
            pixels += {static_cast<char>(i), static_cast<char>(100 + i), static_cast<char>(200 + i)};
        }
        TestImage image(gpu, VK_FORMAT_R8G8B8A8_UNORM, c.width, c.height, stored);
        const Attempt shot = attempt((dir.path() / "shot").string(), image, static_cast<int>(c.width), static_cast<int>(c.height),
                                     VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_TRUE(shot.saved) << shot.printed;
        EXPECT_EQ(readFile(dir.path() / "shot.ppm"),
                  "P6\n" + std::to_string(c.width) + "\n" + std::to_string(c.height) + "\n255\n" + pixels);
    }
}

TEST_F(Screenshot, AFailedStepIsAFailureAndNothingTheDeviceMayStillUseIsFreed)
{
    // Each row fails one Vulkan call of the screenshot for real, before the driver sees it. Up to
    // the submission nothing can be running yet, so everything made so far is released; once the
    // copy is submitted, a failed wait leaves it all to the device (the copy may still run). The
    // first row fails nothing.
    const std::vector<std::string> everything = {"command pool", "command buffer", "image", "memory", "fence"};
    struct StepCase {
        const char* function;               // the call that fails; "" for none
        VkResult result;                    // what it returns
        std::string step;                   // how the failure line names the step
        std::vector<std::string> leftAlive; // what the screenshot leaves alive afterwards
    };
    const StepCase cases[] = {
        {"", VK_SUCCESS, "", {}},
        {"vkCreateCommandPool", VK_ERROR_OUT_OF_HOST_MEMORY, "the command pool of its copy could not be created", {}},
        {"vkAllocateCommandBuffers", VK_ERROR_OUT_OF_DEVICE_MEMORY, "the command buffer of its copy could not be allocated", {}},
        {"vkBeginCommandBuffer", VK_ERROR_OUT_OF_HOST_MEMORY, "its copy could not be recorded", {}},
        {"vkCreateImage", VK_ERROR_OUT_OF_DEVICE_MEMORY, "the image to copy into could not be created", {}},
        {"vkAllocateMemory", VK_ERROR_OUT_OF_DEVICE_MEMORY, "the memory of the image to copy into could not be allocated", {}},
        {"vkBindImageMemory", VK_ERROR_OUT_OF_DEVICE_MEMORY, "the memory of the image to copy into could not be bound", {}},
        {"vkEndCommandBuffer", VK_ERROR_OUT_OF_DEVICE_MEMORY, "its copy could not be recorded", {}},
        {"vkCreateFence", VK_ERROR_OUT_OF_HOST_MEMORY, "the fence of its copy could not be created", {}},
        {"vkQueueSubmit", VK_ERROR_DEVICE_LOST, "its copy could not be submitted", {}},
        {"vkWaitForFences", VK_ERROR_DEVICE_LOST,
         "the wait for its copy failed; the copy's command buffer, fence and image are left to the device", everything},
        {"vkWaitForFences", VK_ERROR_OUT_OF_DEVICE_MEMORY,
         "the wait for its copy failed; the copy's command buffer, fence and image are left to the device", everything},
        {"vkMapMemory", VK_ERROR_MEMORY_MAP_FAILED, "the copied image could not be mapped", {}},
    };
    TestImage image(gpu, VK_FORMAT_B8G8R8A8_SRGB, kWidth, kHeight, texels());
    const VkDevice device = gpu.vars().device;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(*c.function != '\0' ? c.function : "nothing fails");
        const std::filesystem::path file = dir.path() / "shot.ppm";
        std::filesystem::remove(file);
        screenshotcalls::startTracking();
        if (*c.function != '\0') callfailures::failCall(c.function, 1, c.result);
        const Attempt shot = attempt((dir.path() / "shot").string(), image, kWidth, kHeight, VK_FORMAT_B8G8R8A8_SRGB);
        callfailures::clear();
        EXPECT_EQ(screenshotcalls::liveObjects(), c.leftAlive);
        screenshotcalls::releaseLiveObjects(device);

        const std::vector<std::string> printed = lines(shot.printed);
        ASSERT_GE(printed.size(), 1u);
        if (c.step.empty()) {
            EXPECT_TRUE(shot.saved) << shot.printed;
            EXPECT_EQ(printed.back(), "Screenshot saved to disk");
            EXPECT_TRUE(std::filesystem::exists(file));
            continue;
        }
        EXPECT_FALSE(shot.saved) << shot.printed;
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(shot.printed.find("Screenshot saved to disk"), std::string::npos) << shot.printed;
        // The call's result line, then the screenshot's failure, and nothing after them.
        ASSERT_GE(printed.size(), 2u) << shot.printed;
        const std::string resultLine = "ERROR:   Vulkan operation was not successful with error code " +
                                       std::string(to_string(c.result)) + " (in Utils.cpp at line #";
        EXPECT_EQ(printed[printed.size() - 2].rfind(resultLine, 0), 0u) << shot.printed;
        const std::string failureLine = "ERROR:   Failed to save the screenshot to '" + file.string() + "': " + c.step +
                                        " (in Utils.cpp at line #";
        EXPECT_EQ(printed.back().rfind(failureLine, 0), 0u) << shot.printed;
    }
    // The image is whole and presentable after every row: one more screenshot is exact.
    const Attempt last = attempt((dir.path() / "after").string(), image, kWidth, kHeight, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_TRUE(last.saved) << last.printed;
    EXPECT_EQ(readFile(dir.path() / "after.ppm").substr(11, 3), (std::string{12, 11, 10}));
}

TEST(FindMemoryType, LowestTypeWithAllFlags)
{
    HeadlessVulkan gpu;
    const VkPhysicalDevice device = gpu.vars().physicalDevice;
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(device, &properties);
    const VkMemoryPropertyFlags hostReadable = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

    const uint32_t any = findMemoryType(~0u, device, hostReadable);
    ASSERT_LT(any, properties.memoryTypeCount);
    EXPECT_EQ(properties.memoryTypes[any].propertyFlags & hostReadable, hostReadable);
    // Filtering that type out moves on to a later one, or to none.
    const uint32_t later = ~((2u << any) - 1);
    bool anotherExists = false;
    for (uint32_t i = any + 1; i < properties.memoryTypeCount; ++i) {
        anotherExists |= (properties.memoryTypes[i].propertyFlags & hostReadable) == hostReadable;
    }
    if (anotherExists) {
        EXPECT_GT(findMemoryType(later, device, hostReadable), any);
    }

    // No allowed type at all: the program stops.
    testing::internal::CaptureStdout();
    EXPECT_THROW(findMemoryType(0, device, hostReadable), std::runtime_error);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("ERROR:   ERROR: Couldn't find suitable memory. (in Utils.cpp at line #", 0), 0u) << output;
}
