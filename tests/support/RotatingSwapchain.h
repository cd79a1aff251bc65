#pragma once
// A presentation engine that hands a swapchain's images out in turn, for the real game started
// with ROTATE_SWAPCHAIN_IMAGES=1 through the preloaded library (FailingVulkan.cpp). Mesa's software
// presentation on X copies an image out while it is presented, so every acquire gets the same
// first image back, and whatever a program keeps per image is never seen to change hands. Here
// each acquire keeps one image back and hands out the one kept back before: two images at least
// take turns, an order any presentation engine may choose. The program sees a conformant acquire:
// the image it gets is free, and its semaphore (or fence) is signalled by the queue.

#include <vulkan/vulkan.h>

namespace swapchainrotation {

/// True when the environment asks for images in turn (read once, as the library is loaded).
bool requested();

/// vkAcquireNextImageKHR as described above; the driver's acquires run with the program's time-out
/// capped at a minute (holding an image back, they may not wait without end). Error results of the
/// driver's acquires and of the signalling submit are returned as they are.
VkResult acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout, VkSemaphore semaphore, VkFence fence,
                 uint32_t* index);

} // namespace swapchainrotation
