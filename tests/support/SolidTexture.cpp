/*
 * Builds a one-texel texture. The colour is packed into four bytes and copied into a host-coherent
 * staging buffer. A one-time command buffer then changes the image's layout, copies the texel in,
 * and changes the layout again for sampling. The submit is waited for with vkQueueWaitIdle before
 * the command buffer and staging buffer are freed, so the returned image can be sampled at once
 * and nothing from the upload stays alive.
 */
#include "SolidTexture.h"

#include "Vulkan/Buffers.h"
#include "Vulkan/Images.h"

#include <algorithm>

namespace {

// The first barrier starts from UNDEFINED, since the copy overwrites the only texel. The second
// makes the transfer write visible to fragment-shader reads.
void recordUpload(VkCommandBuffer cmd, VkBuffer staging, VkImage image)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);

    VkBufferImageCopy region{};
    // Buffer row length and image height are zero, which means tightly packed data at offset 0.
    // The extent covers the single texel.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {1, 1, 1};
    vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
}

} // namespace

VulkanImageAndView createSolidTexture(VulkanVars& vars, float r, float g, float b, float a, VkFormat format)
{
    // Clamping keeps out-of-range input from overflowing the byte, and the +0.5 rounds to nearest.
    // For example, 0.5 gives 128.0, which is 128; 1.2 clamps to 255; -1 clamps to 0.
    const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const uint8_t texel[4] = {byte(r), byte(g), byte(b), byte(a)};
    VulkanImageAndView texture = CreateDeviceLocalImageAndViewWithMemory(
        vars, 1, 1, format, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1, 0);
    VulkanBuffer staging =
        createAndUploadIntoHostCoherentBuffer(vars, texel, sizeof(texel), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);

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
    recordUpload(cmd, staging.buffer, texture.image);
    vkEndCommandBuffer(cmd);

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // No fence is used. Waiting for the queue to go idle is what allows the command buffer and
    // staging buffer to be freed on the next lines.
    vkQueueSubmit(vars.queue, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(vars.queue);
    vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &cmd);
    destroyBuffer(vars, staging);
    return texture;
}

void destroySolidTexture(VulkanVars& vars, VulkanImageAndView& texture)
{
    vkFreeMemory(vars.device, texture.memory, nullptr);
    vkDestroyImageView(vars.device, texture.view, nullptr);
    vkDestroyImage(vars.device, texture.image, nullptr);
    // Resetting leaves default-initialised handles in the record, so stale handles are not kept
    // after destruction.
    texture = VulkanImageAndView{};
}
