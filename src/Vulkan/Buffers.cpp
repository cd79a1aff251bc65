#include "Buffers.h"

#include "CreationCheck.h"
#include "Diagnostics.h"

#include <cstring>
#include <string>

uint32_t chooseMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties, uint32_t memoryTypeBits,
                               VkMemoryPropertyFlags properties)
{
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < 32; ++i) {
        const bool allowed = (memoryTypeBits & (1u << i)) != 0;
        // Any requested flag is enough: the first type sharing one wins, the heap plays no part.
        if (allowed && (memoryProperties.memoryTypes[i].propertyFlags & properties) != 0) {
            return i;
        }
    }
    return UINT32_MAX;
}

uint32_t getMemoryTypeIndex(VulkanVars& vars, VkMemoryRequirements requirements, VkMemoryPropertyFlags properties)
{
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    vkGetPhysicalDeviceMemoryProperties(vars.physicalDevice, &memoryProperties);
    const uint32_t index = chooseMemoryTypeIndex(memoryProperties, requirements.memoryTypeBits, properties);
    if (index == UINT32_MAX) {
        FATAL_ERROR("Couldn't allocate buffer with the specified memory properties");
    }
    return index;
}

VulkanBuffer createBuffer(VulkanVars& vars, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties)
{
    VulkanBuffer result;
    result.size = size;

    VkBufferCreateInfo bufferInfo{};

    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    bufferInfo.queueFamilyIndexCount = 1;
    bufferInfo.pQueueFamilyIndices = &vars.queueFamilyIndex;
    // A null buffer handed back would reach descriptor writes and copies as if it were made.
    requireCreated(vkCreateBuffer(vars.device, &bufferInfo, nullptr, &result.buffer), result.buffer,
                   [&] { return "Failed to create a buffer of " + std::to_string(size) + " bytes!"; });

    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(vars.device, result.buffer, &requirements);
    const uint32_t typeIndex = getMemoryTypeIndex(vars, requirements, properties);

    // The device's figure, which may exceed the requested size.
    result.memory = allocateDeviceMemory(vars.device, requirements, typeIndex, [&] {
        return "Failed to allocate memory for a buffer of " + std::to_string(size) + " bytes!";
    });
    requireSuccess(vkBindBufferMemory(vars.device, result.buffer, result.memory, 0), "Failed to bind memory to a buffer!");
    return result;
}

VulkanBuffer createHostCoherentBuffer(VulkanVars& vars, VkDeviceSize size, VkBufferUsageFlags usage)
{
    return createBuffer(vars, size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

void uploadIntoHostCoherentBuffer(VulkanVars& vars, VulkanBuffer& buffer, const void* data, size_t size)
{
    if (size > buffer.size) {
        REPORT_WARNING("Trying to upload more data than the buffer can handle!");
        size = static_cast<size_t>(buffer.size);
    }
    if (buffer.memory == VK_NULL_HANDLE) {
        // Mapping an absent buffer would hand Vulkan a null allocation.
        FATAL_ERROR("Failed to upload data to host coherent buffer!");
    }

    void* mapped = nullptr;
    const VkResult mappedResult = vkMapMemory(vars.device, buffer.memory, 0, buffer.size, 0, &mapped);
    if (mappedResult != VK_SUCCESS || mapped == nullptr) {
        if (mappedResult != VK_SUCCESS) {
            VK_REPORT_RESULT(mappedResult);
        }
        FATAL_ERROR("Failed to upload data to host coherent buffer!");
    }
    if (size > 0) {
        std::memcpy(mapped, data, size);
    }
    // Coherent memory: no flush needed before the device reads it.
    vkUnmapMemory(vars.device, buffer.memory);
}

VulkanBuffer createAndUploadIntoHostCoherentBuffer(VulkanVars& vars, const void* data, size_t size, VkBufferUsageFlags usage)
{
    VulkanBuffer buffer = createHostCoherentBuffer(vars, size, usage);
    uploadIntoHostCoherentBuffer(vars, buffer, data, size);
    return buffer;
}

void copyBuffer(VulkanVars& vars, VkBuffer source, VkBuffer destination, VkDeviceSize size)
{
    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = vars.commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    requireCreated(vkAllocateCommandBuffers(vars.device, &allocateInfo, &commandBuffer), commandBuffer,
                   "Failed to allocate the command buffer of a buffer copy!");

    VkCommandBufferBeginInfo beginInfo{};

    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // A command buffer that is not recording takes no commands, and one not ended cannot be submitted.
    requireSuccess(vkBeginCommandBuffer(commandBuffer, &beginInfo), "Failed to record a buffer copy!");

    VkBufferCopy region{};
    region.srcOffset = 0;
    region.dstOffset = 0;
    region.size = size;
    vkCmdCopyBuffer(commandBuffer, source, destination, 1, &region);
    // The host may read the destination once the wait below returns (the smoke's particle count
    // is read back so). The wait makes the copy's writes available, not visible to the host: this
    // barrier does that.
    VkMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0, nullptr, 0,
                         nullptr);

    requireSuccess(vkEndCommandBuffer(commandBuffer), "Failed to record a buffer copy!");

    VkSubmitInfo submitInfo{};

    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    // Unsubmitted, the destination would be used as if it held the data.
    requireSuccess(vkQueueSubmit(vars.queue, 1, &submitInfo, VK_NULL_HANDLE), "Failed to submit a buffer copy!");
    // Waiting for the whole queue keeps this simple; it also waits for any other submitted work.
    // After a failed wait the copy may still be running: the command buffer is deliberately not
    // freed (nor, since the run ends here, the caller's buffers), as the device may still read them.
    requireSuccess(vkQueueWaitIdle(vars.queue), "Failed to wait for a buffer copy!");

    vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &commandBuffer);
}

void destroyBuffer(VulkanVars& vars, VulkanBuffer& buffer)
{
    vkDestroyBuffer(vars.device, buffer.buffer, nullptr);
    vkFreeMemory(vars.device, buffer.memory, nullptr);
    buffer = VulkanBuffer{};
}
