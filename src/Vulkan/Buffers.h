#pragma once
// Buffers and device memory: every buffer of the renderer (mesh streams, uniform blocks, particle
// storage, staging for texture uploads) is made, filled, copied and released through these
// functions, and the memory-type rule they choose allocations by. Each buffer owns one dedicated
// allocation; host-visible buffers are filled by map, copy, unmap.

#include "CreationCheck.h"
#include "VulkanVars.h"

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

/// The first memory type allowed by `memoryTypeBits` whose flags share any bit with `properties`
/// (the heap plays no part), from a memory-property table; UINT32_MAX when no type qualifies.
uint32_t chooseMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties, uint32_t memoryTypeBits,
                               VkMemoryPropertyFlags properties);

/// chooseMemoryTypeIndex on the device's table; fatal when nothing qualifies.
uint32_t getMemoryTypeIndex(VulkanVars& vars, VkMemoryRequirements requirements, VkMemoryPropertyFlags properties);

/// A dedicated allocation of `requirements.size` bytes (the device's figure) in memory type
/// `memoryTypeIndex`, for a buffer or an image. A refused allocation ends the run with its result
/// line and `failure` (a text, or a callable that makes one), both placed where this is called.
template <typename Failure>
VkDeviceMemory allocateDeviceMemory(VkDevice device, const VkMemoryRequirements& requirements, uint32_t memoryTypeIndex,
                                    const Failure& failure, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = memoryTypeIndex;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    requireCreated(vkAllocateMemory(device, &allocateInfo, nullptr, &memory), memory, failure, file, line);
    return memory;
}

/// A new buffer of `size` bytes (its upload capacity) bound to a fresh allocation; a buffer or
/// allocation the device refuses ends the run with its result line and a fatal line.
VulkanBuffer createBuffer(VulkanVars& vars, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties);

/// createBuffer with host-visible, host-coherent memory.
VulkanBuffer createHostCoherentBuffer(VulkanVars& vars, VkDeviceSize size, VkBufferUsageFlags usage);

/// Copies `size` bytes to the start of a host-visible buffer; more than its capacity is cut, with a warning.
void uploadIntoHostCoherentBuffer(VulkanVars& vars, VulkanBuffer& buffer, const void* data, size_t size);

/// createHostCoherentBuffer followed by uploadIntoHostCoherentBuffer.
VulkanBuffer createAndUploadIntoHostCoherentBuffer(VulkanVars& vars, const void* data, size_t size, VkBufferUsageFlags usage);

/// Copies the first `size` bytes of `source` to `destination` on the GPU; returns when the queue is idle,
/// with the copied bytes visible to the host's reads of a host-coherent destination.
/// A command buffer that cannot be had or a copy that cannot be submitted ends the run.
void copyBuffer(VulkanVars& vars, VkBuffer source, VkBuffer destination, VkDeviceSize size);

/// Destroys the buffer and frees its memory, then zeroes the record; harmless on an absent buffer.
void destroyBuffer(VulkanVars& vars, VulkanBuffer& buffer);
