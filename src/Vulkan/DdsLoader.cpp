#include "DdsLoader.h"

#include "Buffers.h"
#include "CreationCheck.h"
#include "Diagnostics.h"
#include "Forgeline.h"
#include "Images.h"
#include "PathUtils.h"

#include <fstream>
#include <iostream>
#include <vector>

// ---- Reading DDS files --------------------------------------------------------------------------

namespace {

// gli and the stream below would read a FIFO or /dev/zero for ever: anything but a regular file is
// refused before it is opened.
std::string textureFileRefusal(const char* path)
{
    return path != nullptr ? appNonRegularFileRefusal(path, "texture file") : std::string();
}

} // namespace

GfxDdsImage LoadDdsImageWithGli(const char* path, uint32_t level)
{
    if (const std::string refusal = textureFileRefusal(path); !refusal.empty()) {
        REPORT_ERROR(refusal);
        FATAL_ERROR("Unable to load DDS image file from path[" << path << "]");
    }
    GfxDdsImage image;
    switch (gfxReadDdsImage(path, level, image)) {
    case GfxDdsReadOutcome::LOADED:
        break;
    case GfxDdsReadOutcome::NOT_LOADED:
        FATAL_ERROR("Unable to load DDS image file from path[" << path << "]");
    case GfxDdsReadOutcome::LEVEL_MISSING:
        FATAL_ERROR("The specificed level[" << level << "] is not available in the DDS image file at path[" << path
                                            << "]. Your are probably trying to load a level > 0 from a file which does "
                                               "not contain mipmap levels.");
    case GfxDdsReadOutcome::UNSUPPORTED_FORMAT:
        std::cout << 0 << std::endl;
        FATAL_ERROR("Unable to load DDS image file [" << path << "] due to an unsupported format.");
    }
    return image;
}

GfxDdsImageInfo GetDdsImageLevelInfo(const char* path, uint32_t level)
{
    return LoadDdsImageWithGli(path, level).info;
}

GfxDdsImageInfo GetDdsImageInfo(const char* path)
{
    return GetDdsImageLevelInfo(path, 0);
}

// ---- Staging DDS levels -------------------------------------------------------------------------

VulkanBuffer loadDdsImageFaceLevelIntoHostCoherentBuffer(VulkanVars& vars, const char* path, uint32_t face, uint32_t level)
{
    if (const std::string refusal = textureFileRefusal(path); !refusal.empty()) {
        REPORT_ERROR(refusal);
        FATAL_ERROR("Unable to load file[" << path << "].");
    }
    {
        std::ifstream file(path, std::ios::binary);
        if (!file.is_open()) {
            FATAL_ERROR("Unable to load file[" << path << "].");
        }
        REPORT_LOG("Loading DDS image file from path[" << path << "]...");
    }

    GfxDdsImage image = LoadDdsImageWithGli(path, level);
    if (face > image.texture.max_face()) {
        FATAL_ERROR("The specified face[" << face << "] is not available in the DDS image file at path[" << path << "].");
    }
    const void* bytes = image.texture.data(0, face, level);
    const size_t size = image.texture.size(level);

    VulkanBuffer buffer =
        createHostCoherentBuffer(vars, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    uploadIntoHostCoherentBuffer(vars, buffer, bytes, size);
    return buffer;
}

VulkanBuffer loadDdsImageLevelIntoHostCoherentBuffer(VulkanVars& vars, const char* path, uint32_t level)
{
    return loadDdsImageFaceLevelIntoHostCoherentBuffer(vars, path, 0, level);
}

// ---- Textures -----------------------------------------------------------------------------------

namespace {

constexpr VkImageSubresourceRange oneColorLevel(uint32_t level)
{
    return VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
}

// One layout change of one mip level, in both barrier forms: the synchronization2 one where the
// device has it, the original one otherwise.
struct LayoutChange {
    VkImageLayout from;
    VkImageLayout to;
    VkPipelineStageFlags2 srcStage2;
    VkAccessFlags2 srcAccess2;
    VkPipelineStageFlags2 dstStage2;
    VkAccessFlags2 dstAccess2;
    VkPipelineStageFlags srcStage;
    VkAccessFlags srcAccess;
    VkPipelineStageFlags dstStage;
    VkAccessFlags dstAccess;
};

void recordLayoutChange(const VulkanVars& vars, VkCommandBuffer commandBuffer, VkImage image, uint32_t level,
                        const LayoutChange& change)
{
    if (vars.synchronization2Enabled) {
        VkImageMemoryBarrier2 barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
        barrier.srcStageMask = change.srcStage2;
        barrier.srcAccessMask = change.srcAccess2;
        barrier.dstStageMask = change.dstStage2;
        barrier.dstAccessMask = change.dstAccess2;
        barrier.oldLayout = change.from;
        barrier.newLayout = change.to;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = oneColorLevel(level);
        VkDependencyInfo dependency{};
        dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
        dependency.imageMemoryBarrierCount = 1;
        dependency.pImageMemoryBarriers = &barrier;
        vars.cmdPipelineBarrier2(commandBuffer, &dependency);
        return;
    }
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = change.srcAccess;
    barrier.dstAccessMask = change.dstAccess;
    barrier.oldLayout = change.from;
    barrier.newLayout = change.to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = oneColorLevel(level);
    vkCmdPipelineBarrier(commandBuffer, change.srcStage, change.dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Before the copy: nothing to wait for (the level's old contents are discarded), the copy's writes
// wait for the layout change.
constexpr LayoutChange kBeforeCopy{
    VK_IMAGE_LAYOUT_UNDEFINED,         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
    VK_PIPELINE_STAGE_2_NONE,          VK_ACCESS_2_NONE,
    VK_PIPELINE_STAGE_2_COPY_BIT,      VK_ACCESS_2_TRANSFER_WRITE_BIT,
    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
    VK_PIPELINE_STAGE_TRANSFER_BIT,    VK_ACCESS_TRANSFER_WRITE_BIT,
};

// After the copy: into the layout the descriptor sets declare. No later stage is made to wait
// here; the fence wait at the end of loadImage orders the upload before any use of the texture.
constexpr LayoutChange kAfterCopy{
    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
    VK_PIPELINE_STAGE_2_COPY_BIT,         VK_ACCESS_2_TRANSFER_WRITE_BIT,
    VK_PIPELINE_STAGE_2_NONE,             VK_ACCESS_2_NONE,
    VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_ACCESS_TRANSFER_WRITE_BIT,
    VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
};

// What loadImage has made so far. A fatal error part-way (a file short of levels, a level of the
// wrong size, a failing allocation) leaves the function through this record's destructor, which
// releases it all: the game ends there anyway, but code that catches the error keeps running and
// must not keep a half-built texture alive. A finished texture is handed out with release().
struct TextureUnderConstruction {
    VulkanVars& vars;
    VulkanImageAndView texture{};
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    std::vector<VulkanBuffer> stagingBuffers;

    TextureUnderConstruction(VulkanVars& vars, VulkanImageAndView texture) : vars(vars), texture(texture) {}
    TextureUnderConstruction(const TextureUnderConstruction&) = delete;
    TextureUnderConstruction& operator=(const TextureUnderConstruction&) = delete;

    /// After a failed wait for the upload the device may still be copying into the image from the
    /// staging buffers: they, the image and the command buffer are left as they are, never freed
    /// (waiting for the device instead could fail or block the same way), as the run ends anyway.
    void leaveToTheDevice()
    {
        commandBuffer = VK_NULL_HANDLE;
        stagingBuffers.clear();
        texture = VulkanImageAndView{};
    }

    /// The texture, now owned by the caller; what is left to release here is nothing.
    VulkanImageAndView release()
    {
        const VulkanImageAndView finished = texture;
        texture = VulkanImageAndView{};
        return finished;
    }

    ~TextureUnderConstruction()
    {
        // Never submitted, or already waited for: the GPU uses none of it.
        if (commandBuffer != VK_NULL_HANDLE) {
            vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &commandBuffer);
        }
        for (VulkanBuffer& staging : stagingBuffers) {
            destroyBuffer(vars, staging);
        }
        if (texture.image != VK_NULL_HANDLE) {
            vkDestroyImageView(vars.device, texture.view, nullptr);
            vkDestroyImage(vars.device, texture.image, nullptr);
            vkFreeMemory(vars.device, texture.memory, nullptr);
        }
    }
};

} // namespace

VulkanImageAndView loadImage(VulkanVars& vars, std::string name)
{
    const std::string found = appFindTextureFile(name);
    const char* path = found.c_str();

    const GfxDdsImageInfo level0 = GetDdsImageLevelInfo(path, 0);
    constexpr VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // A file may claim any size the reader accepts; creating an image larger than the device can
    // make is not allowed at all (nothing reports it, the driver's behaviour is undefined).
    VkImageFormatProperties limits{};
    const VkResult supported = vkGetPhysicalDeviceImageFormatProperties(vars.physicalDevice, level0.format, VK_IMAGE_TYPE_2D,
                                                                        VK_IMAGE_TILING_OPTIMAL, usage, 0, &limits);
    requireSuccess(supported, [&] {
        return "The texture [" + found + "] has the format " + vk::to_string(static_cast<vk::Format>(level0.format)) + " (" +
               std::to_string(level0.format) + "), which the device does not support for sampled images.";
    });
    if (level0.width > limits.maxExtent.width || level0.height > limits.maxExtent.height ||
        getMipLevelCount(level0.width, level0.height) > limits.maxMipLevels) {
        FATAL_ERROR("The texture [" << path << "] of " << level0.width << " x " << level0.height
                                    << " texels is larger than the device can make an image.");
    }
    TextureUnderConstruction built(vars, CreateDeviceLocalImageAndViewWithMemory(vars, level0.width, level0.height, level0.format,
                                                                                  usage, 1, 0));
    const VulkanImageAndView& texture = built.texture;

    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = vars.commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer& commandBuffer = built.commandBuffer;
    // Recording into a null command buffer would crash; there is no texture without one.
    requireCreated(vkAllocateCommandBuffers(vars.device, &allocateInfo, &commandBuffer), commandBuffer,
                   [&] { return "Failed to allocate a command buffer for texture [" + found + "]!"; });
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // Commands recorded into a buffer that is not recording, or one left unended, are never run.
    requireSuccess(vkBeginCommandBuffer(commandBuffer, &beginInfo), "Failed to record a texture upload!");

    // The staging buffers must outlive the copies: they are released after the fence wait.
    std::vector<VulkanBuffer>& stagingBuffers = built.stagingBuffers;
    const uint32_t levelCount = getMipLevelCount(level0.width, level0.height);
    const GfxDdsImageInfo first = gfxGetDdsImageInfo(path);
    uint32_t expectedWidth = first.width;
    uint32_t expectedHeight = first.height;
    for (uint32_t level = 0; level < levelCount; ++level) {
        // A file short of levels ends here with the missing-level error.
        const GfxDdsImageInfo info = gfxGetDdsImageLevelInfo(path, level);
        if (info.width != expectedWidth || info.height != expectedHeight) {
            FATAL_ERROR("gfxGetDdsImageLevelInfo for level " << level << " returned an image with width=" << info.width
                                                             << ", height=" << info.height << " instead of the expected width="
                                                             << expectedWidth << ", height=" << expectedHeight << ".");
        }

        stagingBuffers.push_back(loadDdsImageFaceLevelIntoHostCoherentBuffer(vars, path, 0, level));
        recordLayoutChange(vars, commandBuffer, texture.image, level, kBeforeCopy);
        VkBufferImageCopy region{};
        region.bufferOffset = 0;
        region.bufferRowLength = 0; // tightly packed
        region.bufferImageHeight = 0;
        region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        region.imageOffset = VkOffset3D{0, 0, 0};
        region.imageExtent = VkExtent3D{expectedWidth, expectedHeight, 1};
        vkCmdCopyBufferToImage(commandBuffer, stagingBuffers.back().buffer, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               1, &region);
        recordLayoutChange(vars, commandBuffer, texture.image, level, kAfterCopy);

        expectedWidth = expectedWidth > 1 ? expectedWidth >> 1 : 1;
        expectedHeight = expectedHeight > 1 ? expectedHeight >> 1 : 1;
    }
    requireSuccess(vkEndCommandBuffer(commandBuffer), "Failed to record a texture upload!");

    // One submission and one wait per texture, not per level.
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    VK_CHECK(vkCreateFence(vars.device, &fenceInfo, nullptr, &fence));
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    const VkResult submitted = vkQueueSubmit(vars.queue, 1, &submitInfo, fence);
    if (submitted < 0) {
        // Released here, as the rest is on the fatal error's way out: nothing ever waits on it.
        vkDestroyFence(vars.device, fence, nullptr);
        fence = VK_NULL_HANDLE;
    }
    // A texture whose upload never ran would be sampled from undefined memory.
    requireSuccess(submitted, [&] { return "Failed to submit the upload of texture [" + found + "]!"; });
    // A fence that was never submitted would never signal: waiting on it would hang the start-up.
    // Without a fence at all, waiting for the queue keeps the staging buffers alive long enough.
    const VkResult waited = fence != VK_NULL_HANDLE ? vkWaitForFences(vars.device, 1, &fence, VK_TRUE, UINT64_MAX)
                                                    : vkQueueWaitIdle(vars.queue);
    if (waited != VK_SUCCESS) {
        // The fence is kept as well: the submission may still signal it.
        built.leaveToTheDevice();
        VK_CHECK(waited);
        FATAL_ERROR("Failed to wait for the upload of texture [" << path << "]!");
    }
    vkDestroyFence(vars.device, fence, nullptr);
    vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &commandBuffer);
    commandBuffer = VK_NULL_HANDLE;

    for (VulkanBuffer& staging : stagingBuffers) {
        destroyBuffer(vars, staging);
    }
    stagingBuffers.clear();
    return built.release();
}
