#include "Images.h"

#include "CreationCheck.h"
#include "Diagnostics.h"

#include <algorithm>
#include <cmath>

VkImageView createImageViewForImage(VkDevice device, VkImage image, VkImageViewType type, VkFormat format)
{
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = type;
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
    viewInfo.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    viewInfo.subresourceRange.baseMipLevel = 0;
    viewInfo.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
    viewInfo.subresourceRange.baseArrayLayer = 0;
    viewInfo.subresourceRange.layerCount = type == VK_IMAGE_VIEW_TYPE_CUBE ? 6 : 1;
    VkImageView view = VK_NULL_HANDLE;
    // Every descriptor write of the texture would hand the null view on.
    requireCreated(vkCreateImageView(device, &viewInfo, nullptr, &view), view, "Failed to create an image view!");
    return view;
}


uint32_t getMipLevelCount(uint32_t width, uint32_t height)
{
    const uint32_t largest = std::max({width, height, 1u});
    return static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(largest)))) + 1;
}

uint32_t chooseLargestDeviceLocalMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                                 uint32_t memoryTypeBits)
{
    uint32_t chosen = UINT32_MAX;
    VkDeviceSize chosenHeapSize = 0;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < 32; ++i) {
        const VkMemoryType& type = memoryProperties.memoryTypes[i];
        if ((memoryTypeBits & (1u << i)) == 0 || (type.propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) == 0) {
            continue;
        }
        const VkDeviceSize heapSize = memoryProperties.memoryHeaps[type.heapIndex].size;
        if (chosen == UINT32_MAX || heapSize > chosenHeapSize) {
            chosen = i;
            chosenHeapSize = heapSize;
        }
    }
    return chosen;
}

VulkanImageAndView CreateDeviceLocalImageAndViewWithMemory(VulkanVars& vars, uint32_t width, uint32_t height, VkFormat format,
                                                           VkImageUsageFlags usage, uint32_t arrayLayers, VkImageCreateFlags flags)
{
    VulkanImageAndView result{};

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.flags = flags;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = VkExtent3D{width, height, 1};
    imageInfo.mipLevels = getMipLevelCount(width, height);
    imageInfo.arrayLayers = arrayLayers;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = usage;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The later steps would query and bind a null image; the texture cannot exist without it.
    requireCreated(vkCreateImage(vars.device, &imageInfo, nullptr, &result.image), result.image, "Failed to create image!");

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vars.device, result.image, &requirements);
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    vkGetPhysicalDeviceMemoryProperties(vars.physicalDevice, &memoryProperties);
    // Textures go where there is the most room; the first-match rule of the buffers could pick a
    // small device-local window that fills up long before all the textures are in.
    const uint32_t memoryTypeIndex = chooseLargestDeviceLocalMemoryTypeIndex(memoryProperties, requirements.memoryTypeBits);
    if (memoryTypeIndex == UINT32_MAX) {
        FATAL_ERROR("Failed to find suitable memory for image!");
    }

    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = memoryTypeIndex;
    requireCreated(vkAllocateMemory(vars.device, &allocateInfo, nullptr, &result.memory), result.memory,
                   "Failed to allocate memory for image!");
    requireSuccess(vkBindImageMemory(vars.device, result.image, result.memory, 0), "Failed to bind memory to image!");

    result.view = createImageViewForImage(vars.device, result.image, VK_IMAGE_VIEW_TYPE_2D, format);
    return result;
}
