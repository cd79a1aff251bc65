#pragma once
// Vulkan entry points wrapped in this test program, to see and steer what the framework asks
// Vulkan for. Each wrapper records the call, may make it fail, and otherwise hands it on to the
// Vulkan loader. Pipeline handles are translated: the framework sees handle values chosen here,
// with the policy a test sets, while the loader and the layers below it see the real ones; this
// is how a driver that recycles the value of a destroyed pipeline is played without the
// validation layer's own handle wrapping hiding it.
//
// Wrapped: vkCreateImage, vkCreateShaderModule, vkDestroyShaderModule, vkCreateDescriptorSetLayout,
// vkCreatePipelineLayout, vkCreateGraphicsPipelines, vkDestroyPipeline, vkAcquireNextImageKHR,
// vkCmdBindPipeline. The four creating calls and the acquire fail when CallFailures.h asks for it
// (callfailures::failCall with the function's name). For the held work below also vkDeviceWaitIdle,
// vkQueueWaitIdle, vkWaitForFences, vkFreeMemory, vkDestroyBuffer and vkDestroyImage.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace interposed {

/// Which pipeline handle values the framework is given.
enum class PipelineHandleValues {
    FRESH,            ///< a value never given before, every time
    RECYCLED_LATEST,  ///< the value of the pipeline destroyed last, when there is one
};

/// "FreshHandleValues" or "RecycledHandleValues", for test names and messages.
const char* nameOf(PipelineHandleValues policy);
/// How GoogleTest prints a PipelineHandleValues parameter.
void PrintTo(PipelineHandleValues policy, std::ostream* out);

/// Chooses the policy for pipelines created from now on.
void setPipelineHandleValues(PipelineHandleValues policy);

/// Pipelines created and not yet destroyed.
size_t livePipelines();
/// Shader modules created and not yet destroyed.
size_t liveShaderModules();
/// The pipeline (as the framework sees it) of the last vkCmdBindPipeline.
VkPipeline lastBoundPipeline();
/// The mipLevels of every vkCreateImage since the last call, in order.
std::vector<uint32_t> takeImageMipLevels();

/// Plays the slowest device a program may meet: work already submitted with fence `finished`, whose
/// submission waits for the timeline semaphore `gate` to reach 1, goes on only once the program waits
/// for the device, a queue or a fence (the wrapped wait signals the gate from the host first; the
/// device needs VK_KHR_timeline_semaphore). Memory freed, or a buffer or image destroyed, while that
/// work has not finished is counted; the gate is then opened and the work waited for before the call
/// goes on, so that the driver never touches what was released.
void holdWorkUntilAWait(VkDevice device, VkSemaphore gate, VkFence finished);
/// Ends the hold: returns how many releases came while the held work had not finished.
size_t endHold();

} // namespace interposed
