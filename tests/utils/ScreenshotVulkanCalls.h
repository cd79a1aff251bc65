#pragma once
// The Vulkan entry points of a screenshot, wrapped in this test program: each can be made to fail
// on request (CallFailures.h, with the function's name) without reaching the driver, and every
// object they make and release is tracked, so that a test sees what a screenshot left alive. Any
// call that is not asked to fail is handed on to the Vulkan loader unchanged.
//
// Wrapped: vkCreateCommandPool, vkDestroyCommandPool, vkAllocateCommandBuffers,
// vkFreeCommandBuffers, vkBeginCommandBuffer, vkEndCommandBuffer, vkCreateImage, vkDestroyImage,
// vkAllocateMemory, vkFreeMemory, vkBindImageMemory, vkCreateFence, vkDestroyFence, vkQueueSubmit,
// vkWaitForFences, vkMapMemory; and vkCmdPipelineBarrier, whose image barriers are written down.

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

namespace screenshotcalls {

/// Starts tracking afresh: objects made from now on are the ones liveObjects lists.
void startTracking();

/// What was made since startTracking and is not released yet, one kind name each in the order
/// made: "command pool", "command buffer", "image", "memory", "fence".
std::vector<std::string> liveObjects();

/// One image barrier recorded since startTracking: its layouts, stages and access masks.
struct ImageTransition {
    VkImageLayout from;
    VkImageLayout to;
    VkPipelineStageFlags srcStages;
    VkAccessFlags srcAccess;
    VkPipelineStageFlags dstStages;
    VkAccessFlags dstAccess;
    bool operator==(const ImageTransition&) const = default;
};

/// The image barriers recorded since startTracking, in order.
std::vector<ImageTransition> imageTransitions();

/// Waits for the device, then releases every object liveObjects lists: the clean-up of a test in
/// which the code under test deliberately left them alive.
void releaseLiveObjects(VkDevice device);

} // namespace screenshotcalls
