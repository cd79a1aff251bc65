/*
 * Holds one device, buffer and memory in file-level globals: deviceMade fills them, beforeEnd
 * records the two fills into a command buffer once, and the vkDestroyDevice defined here releases
 * them before handing the call on. Every Vulkan call made here is looked up with dlsym(RTLD_NEXT),
 * so it reaches the next library in lookup order and not this library's own definitions.
 */
#include "PlantedHazard.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// Read once as the library loads; only whether the variable exists counts, not its value.
const bool g_requested = std::getenv("PLANT_SYNC_HAZARD") != nullptr;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

VkDevice g_device = VK_NULL_HANDLE;
VkBuffer g_buffer = VK_NULL_HANDLE;
VkDeviceMemory g_memory = VK_NULL_HANDLE;
// Set by the first fill and never cleared, so the fills happen at most once per process.
bool g_planted = false;

void release()
{
    static const auto destroyBuffer = next<PFN_vkDestroyBuffer>("vkDestroyBuffer");
    static const auto freeMemory = next<PFN_vkFreeMemory>("vkFreeMemory");
    destroyBuffer(g_device, g_buffer, nullptr);
    freeMemory(g_device, g_memory, nullptr);
    g_buffer = VK_NULL_HANDLE;
    g_memory = VK_NULL_HANDLE;
}

} // namespace

namespace planted {

void deviceMade(VkDevice device)
{
    // Only one device at a time gets a buffer; once vkDestroyDevice clears g_device, a later
    // device gets a new one.
    if (!g_requested || g_device != VK_NULL_HANDLE) return;
    static const auto createBuffer = next<PFN_vkCreateBuffer>("vkCreateBuffer");
    static const auto requirementsOf = next<PFN_vkGetBufferMemoryRequirements>("vkGetBufferMemoryRequirements");
    static const auto allocate = next<PFN_vkAllocateMemory>("vkAllocateMemory");
    static const auto bind = next<PFN_vkBindBufferMemory>("vkBindBufferMemory");
    g_device = device;
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = 256;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (createBuffer(device, &bufferInfo, nullptr, &g_buffer) != VK_SUCCESS) return;
    VkMemoryRequirements requirements{};
    requirementsOf(device, g_buffer, &requirements);
    VkMemoryAllocateInfo memoryInfo{};
    memoryInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    memoryInfo.allocationSize = requirements.size;
    // Any memory type the buffer takes will do: nothing ever reads it.
    while (memoryInfo.memoryTypeIndex < 32 && (requirements.memoryTypeBits & (1u << memoryInfo.memoryTypeIndex)) == 0) {
        // Stops at the lowest bit the buffer accepts; memoryTypeBits 0b0110 leaves memoryTypeIndex
        // at 1.
        ++memoryInfo.memoryTypeIndex;
    }
    if (allocate(device, &memoryInfo, nullptr, &g_memory) != VK_SUCCESS || bind(device, g_buffer, g_memory, 0) != VK_SUCCESS) {
        // g_device stays set, so no other device gets a buffer, and beforeEnd sees no memory and
        // plants nothing.
        release();
    }
}

void beforeEnd(VkCommandBuffer commandBuffer)
{
    // No memory means deviceMade never ran, failed, or the buffer was already released.
    if (g_memory == VK_NULL_HANDLE || g_planted) return;
    static const auto fill = next<PFN_vkCmdFillBuffer>("vkCmdFillBuffer");
    g_planted = true;
    // Both fills write the same whole range, the first ones and then twos, with nothing ordering
    // them.
    fill(commandBuffer, g_buffer, 0, VK_WHOLE_SIZE, 1);
    fill(commandBuffer, g_buffer, 0, VK_WHOLE_SIZE, 2);
}

} // namespace planted

extern "C" {

VKAPI_ATTR void VKAPI_CALL vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator)
{
    static const auto forward = next<PFN_vkDestroyDevice>("vkDestroyDevice");
    // Frees the buffer and its memory first, while their device still exists.
    if (device != VK_NULL_HANDLE && device == g_device) {
        if (g_buffer != VK_NULL_HANDLE) release();
        g_device = VK_NULL_HANDLE;
    }
    forward(device, allocator);
}

} // extern "C"
