#pragma once
// What the program hands to a few Vulkan calls, written down for a test to read after the run: the
// render passes' attachments and dependencies, the semaphores of every submit and present, the
// buffers made, and the copies and barriers recorded into command buffers. Part of the library
// preloaded into the real game (FailingVulkan.cpp); the file is the one RECORD_VULKAN_CALLS names,
// and nothing is recorded without it.
//
// One line per call (per submit info for vkQueueSubmit), written whole with one write:
//
//   <function> <field>=<list> <field>=<list> ...
//
// each list being decimal numbers separated by commas (empty for none); handles are written as
// numbers. The fields of each function:
//
//   vkCreateRenderPass    finalLayouts (one per attachment), and one entry per dependency in each of
//                         srcSubpasses dstSubpasses srcStages dstStages srcAccess dstAccess flags
//   vkQueueSubmit         waits waitStages commandBuffers signals
//   vkQueuePresentKHR     waits swapchains images
//   vkCreateBuffer        buffer size usage (only when a buffer was made)
//   vkCmdCopyBuffer       commandBuffer source destination sizes (one per region)
//   vkCmdPipelineBarrier  commandBuffer srcStages dstStages memorySrcAccess memoryDstAccess buffers
//                         bufferSrcAccess bufferDstAccess imageSrcAccess imageDstAccess

#include <vulkan/vulkan.h>

namespace recorded {

/// Records the passes' attachments' final layouts and their dependencies.
void renderPass(const VkRenderPassCreateInfo& info);

/// Records each submit info's semaphores, wait stages and command buffers.
void submit(uint32_t count, const VkSubmitInfo* submits);

/// Records the present's wait semaphores, swapchains and image indices.
void present(const VkPresentInfoKHR& info);

/// Records a buffer that was made: its handle, size and usage.
void buffer(const VkBufferCreateInfo& info, VkBuffer buffer);

} // namespace recorded
