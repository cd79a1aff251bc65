/*
 * Builds a sampled 4 x 4 sRGB image filled with one opaque colour and blocks until fragment
 * shaders can read it. The texels go into a host-coherent staging buffer. One one-time command
 * buffer moves the image from undefined to transfer-destination layout, copies the buffer in, and
 * moves it to shader-read-only layout. The queue is then waited idle so the staging buffer and
 * command buffer can be freed before returning, and the caller owns the image, view and memory.
 */
#pragma once
// A 4 x 4 texture of one colour, ready to sample, for drawing tests that must recognise the texture
// in the picture. Released like the game's textures: free the memory, destroy view and image.

#include "Vulkan/Setup.h"

#include <algorithm>
#include <array>
#include <cstdint>

inline VulkanImageAndView createSolidTexture(VulkanVars& vars, float r, float g, float b)
{
    constexpr uint32_t kSize = 4;
    constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_SRGB;
    // Channels are clamped to [0, 1] and rounded to the nearest byte, for example 0.5 gives 127.5
    // + 0.5, stored as 128, and 1.2 clamps to 255; the format is sRGB, so sampling decodes these
    // bytes to linear values.
    const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    std::array<uint8_t, kSize * kSize * 4> texels{};
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = byte(r);
        texels[i + 1] = byte(g);
        texels[i + 2] = byte(b);
        texels[i + 3] = 255;
    }

    VulkanImageAndView texture;
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = kFormat;
    imageInfo.extent = {kSize, kSize, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    vkCreateImage(vars.device, &imageInfo, nullptr, &texture.image);

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vars.device, texture.image, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    // Only device-local memory is asked for, so the texels arrive through a staging buffer and a
    // copy rather than a mapping.
    allocation.memoryTypeIndex = getMemoryTypeIndex(vars, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkAllocateMemory(vars.device, &allocation, nullptr, &texture.memory);
    vkBindImageMemory(vars.device, texture.image, texture.memory, 0);
    texture.view = createImageViewForImage(vars.device, texture.image, VK_IMAGE_VIEW_TYPE_2D, kFormat);

    VulkanBuffer staging =
        createAndUploadIntoHostCoherentBuffer(vars, texels.data(), texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);

    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = vars.commandPool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(vars.device, &commandInfo, &cmd);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);

    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // An undefined old layout lets the contents be discarded, since nothing has written them yet,
    // and the transfer waits on no earlier stage.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);

    // Buffer offset, row length and image height stay zero, so the buffer is read from its start
    // as tightly packed 4 x 4 texels.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {kSize, kSize, 1};
    vkCmdCopyBufferToImage(cmd, staging.buffer, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

    // The same barrier is reused so that fragment-shader reads wait for the copy's writes.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    vkEndCommandBuffer(cmd);

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    vkQueueSubmit(vars.queue, 1, &submit, VK_NULL_HANDLE);
    // The whole queue must be idle before the command buffer and staging buffer are freed just
    // below.
    vkQueueWaitIdle(vars.queue);
    vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &cmd);
    destroyBuffer(vars, staging);
    return texture;
}
