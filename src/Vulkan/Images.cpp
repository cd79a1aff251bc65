/*
 * Creates colour image views, binds dedicated memory to images and picks memory for device-local
 * textures. CreateDeviceLocalImageAndViewWithMemory ties the rest together. It creates the image
 * with the full mip count from getMipLevelCount, queries its memory requirements, picks the
 * device-local type on the largest heap, allocates and binds that memory, and only then makes the
 * view through createImageViewForImage. Vulkan fixes this order: requirements exist only once the
 * image does, and a view needs an image already bound to memory. Any failure along the way ends
 * the run instead of returning a partial result.
 */
#include "Images.h"

#include "Buffers.h"
#include "Diagnostics.h"

#include <algorithm>
#include <cmath>
#include <string>

// Fields not set here, such as flags and pNext, stay zero from the value-initialised struct.
VkImageViewCreateInfo imageViewCreateInfo(VkImage image, VkImageViewType type, VkFormat format, const VkImageSubresourceRange& range)
{
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = type;
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
    viewInfo.subresourceRange = range;
    return viewInfo;
}

VkDeviceMemory allocateAndBindImageMemory(VkDevice device, VkImage image, const VkMemoryRequirements& requirements,
                                          uint32_t memoryTypeIndex, const char* what, const char* file, int line)
{
    const VkDeviceMemory memory = allocateDeviceMemory(
        device, requirements, memoryTypeIndex, [&] { return std::string("Failed to allocate memory for ") + what + "!"; }, file,
        line);
    // The allocation is sized from this image's own requirements, so offset 0 meets their
    // alignment.
    requireSuccess(vkBindImageMemory(device, image, memory, 0), [&] { return std::string("Failed to bind memory to ") + what + "!"; },
                   file, line);
    return memory;
}

VkImageView createImageViewForImage(VkDevice device, VkImage image, VkImageViewType type, VkFormat format)
{
    // A 2D view of an image with several layers still covers layer 0 only; for example, a
    // six-layer image viewed as VK_IMAGE_VIEW_TYPE_2D shows just its first layer.
    const uint32_t layers = type == VK_IMAGE_VIEW_TYPE_CUBE ? 6 : 1;
    // Every descriptor write of the texture would hand the null view on.
    return createImageView(device, image, type, format, {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, layers},
                           "Failed to create an image view!");
}


uint32_t getMipLevelCount(uint32_t width, uint32_t height)
{
    // The 1u keeps log2 away from 0. For example, a 1000 x 1 image gives log2(1000) = 9.97,
    // floored to 9, so 10 levels (1000, 500, 250, 125, 62, 31, 15, 7, 3, 1).
    const uint32_t largest = std::max({width, height, 1u});
    return static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(largest)))) + 1;
}

uint32_t chooseLargestDeviceLocalMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                                 uint32_t memoryTypeBits)
{
    uint32_t chosen = UINT32_MAX;
    VkDeviceSize chosenHeapSize = 0;
    // The i < 32 bound keeps 1u << i defined for the 32-bit mask.
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < 32; ++i) {
        const VkMemoryType& type = memoryProperties.memoryTypes[i];
        if ((memoryTypeBits & (1u << i)) == 0 || (type.propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) == 0) {
            continue;
        }
        const VkDeviceSize heapSize = memoryProperties.memoryHeaps[type.heapIndex].size;
        // If types 1 and 3 sit on heaps of equal size, type 1 is taken first and type 3 does not
        // replace it.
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

    result.memory = allocateAndBindImageMemory(vars.device, result.image, requirements, memoryTypeIndex, "image");

    result.view = createImageViewForImage(vars.device, result.image, VK_IMAGE_VIEW_TYPE_2D, format);
    return result;
}
