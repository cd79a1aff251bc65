#pragma once
// Images: colour views of images, and the device-local images with full mip chains that textures
// are loaded into (DdsLoader.h fills them).

#include "CreationCheck.h"
#include "VulkanVars.h"

#include <vulkan/vulkan.h>

#include <cstdint>

/// The create info of a view of `image` over `range`, with the component mapping R, G, B, A (the
/// identity: colour images read as they are, depth images as their depth).
VkImageViewCreateInfo imageViewCreateInfo(VkImage image, VkImageViewType type, VkFormat format, const VkImageSubresourceRange& range);

/// A view of `image` over `range` (imageViewCreateInfo). A view the device refuses ends the run with
/// its result line and `failure` (a text, or a callable that makes one), placed where this is called.
template <typename Failure>
VkImageView createImageView(VkDevice device, VkImage image, VkImageViewType type, VkFormat format,
                            const VkImageSubresourceRange& range, const Failure& failure, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE())
{
    const VkImageViewCreateInfo viewInfo = imageViewCreateInfo(image, type, format, range);
    VkImageView view = VK_NULL_HANDLE;
    requireCreated(vkCreateImageView(device, &viewInfo, nullptr, &view), view, failure, file, line);
    return view;
}

/// Memory for `image` in memory type `memoryTypeIndex` (`requirements` are the image's), bound at
/// offset 0. A refused allocation or bind ends the run with "Failed to allocate memory for <what>!"
/// or "Failed to bind memory to <what>!", placed where this is called.
VkDeviceMemory allocateAndBindImageMemory(VkDevice device, VkImage image, const VkMemoryRequirements& requirements,
                                          uint32_t memoryTypeIndex, const char* what, const char* file = __builtin_FILE(),
                                          int line = __builtin_LINE());

/// A colour view over all mip levels of `image`: six layers for a cube, one otherwise.
VkImageView createImageViewForImage(VkDevice device, VkImage image, VkImageViewType type, VkFormat format);

/// Mip levels of a full chain for a `width` x `height` image: floor(log2(max(width, height))) + 1
/// (1 for 1 x 1, 11 for 1024 x 600). A zero size counts as 1 x 1.
uint32_t getMipLevelCount(uint32_t width, uint32_t height);

/// Among the types allowed by `memoryTypeBits` that are device-local, the one on the largest heap;
/// a later type wins only with a strictly larger heap, so among equal heaps the lowest index wins.
/// UINT32_MAX when no type qualifies. (Buffers use the first-match rule of chooseMemoryTypeIndex.)
uint32_t chooseLargestDeviceLocalMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                                 uint32_t memoryTypeBits);

/// A 2D `width` x `height` image of `format` with the full mip chain, `arrayLayers` layers, optimal
/// tiling and `usage`, in a dedicated allocation on the largest device-local heap, and a 2D view of
/// its first layer over all levels. Every level starts in the undefined layout. Fatal when no
/// device-local memory type fits or the image or its memory cannot be made. The caller releases
/// the view, the image and the memory.
VulkanImageAndView CreateDeviceLocalImageAndViewWithMemory(VulkanVars& vars, uint32_t width, uint32_t height, VkFormat format,
                                                           VkImageUsageFlags usage, uint32_t arrayLayers, VkImageCreateFlags flags);
