// A driver that fails on request, for starting the real game with LD_PRELOAD pointing here. The
// Vulkan calls below are interposed in front of the loader; each hands its call on unchanged unless
// the environment asks for it to fail:
//
//   FAIL_VULKAN_CALL=<function>:<n>     the n-th call (counting from 1) of that function returns
//                                       VK_ERROR_OUT_OF_DEVICE_MEMORY without reaching the driver,
//                                       its output handles left null (see CallFailures.h)
//   HIDE_DEVICE_EXTENSION=<name>        vkEnumerateDeviceExtensionProperties leaves that extension out
//
// Only calls the program makes through the loader's exported symbols are seen; layers and the
// driver talk to each other through their own dispatch tables.
#include "CallFailures.h"

#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The request is read once, as the library is loaded, before the program makes any call.
const bool g_requested = [] {
    const char* request = std::getenv("FAIL_VULKAN_CALL");
    return request != nullptr && callfailures::failCallAsRequested(request);
}();

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// One wrapper per function: count, fail the requested call, otherwise hand on to the loader.
#define FAILING_CALL(name, failedOutputs, ...)                                                  \
    if (const auto failure = callfailures::failureOf(#name)) {                                  \
        failedOutputs;                                                                          \
        return *failure;                                                                        \
    }                                                                                           \
    static const auto forward = next<PFN_##name>(#name);                                        \
    return forward(__VA_ARGS__)

#define NO_OUTPUTS static_cast<void>(0)

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* info, const VkAllocationCallbacks* allocator,
                                             VkImage* image)
{
    FAILING_CALL(vkCreateImage, *image = VK_NULL_HANDLE, device, info, allocator, image);
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceImageFormatProperties(VkPhysicalDevice physicalDevice, VkFormat format,
                                                                        VkImageType type, VkImageTiling tiling,
                                                                        VkImageUsageFlags usage, VkImageCreateFlags flags,
                                                                        VkImageFormatProperties* properties)
{
    FAILING_CALL(vkGetPhysicalDeviceImageFormatProperties, *properties = VkImageFormatProperties{}, physicalDevice, format, type, tiling,
                 usage, flags, properties);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImageView(VkDevice device, const VkImageViewCreateInfo* info,
                                                 const VkAllocationCallbacks* allocator, VkImageView* view)
{
    FAILING_CALL(vkCreateImageView, *view = VK_NULL_HANDLE, device, info, allocator, view);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateBuffer(VkDevice device, const VkBufferCreateInfo* info, const VkAllocationCallbacks* allocator,
                                              VkBuffer* buffer)
{
    FAILING_CALL(vkCreateBuffer, *buffer = VK_NULL_HANDLE, device, info, allocator, buffer);
}

VKAPI_ATTR VkResult VKAPI_CALL vkBindBufferMemory(VkDevice device, VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
{
    FAILING_CALL(vkBindBufferMemory, NO_OUTPUTS, device, buffer, memory, offset);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkDeviceMemory* memory)
{
    FAILING_CALL(vkAllocateMemory, *memory = VK_NULL_HANDLE, device, info, allocator, memory);
}

VKAPI_ATTR VkResult VKAPI_CALL vkBindImageMemory(VkDevice device, VkImage image, VkDeviceMemory memory, VkDeviceSize offset)
{
    FAILING_CALL(vkBindImageMemory, NO_OUTPUTS, device, image, memory, offset);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateSampler(VkDevice device, const VkSamplerCreateInfo* info, const VkAllocationCallbacks* allocator,
                                               VkSampler* sampler)
{
    FAILING_CALL(vkCreateSampler, *sampler = VK_NULL_HANDLE, device, info, allocator, sampler);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkCommandPool* pool)
{
    FAILING_CALL(vkCreateCommandPool, *pool = VK_NULL_HANDLE, device, info, allocator, pool);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateCommandBuffers(VkDevice device, const VkCommandBufferAllocateInfo* info,
                                                        VkCommandBuffer* buffers)
{
    FAILING_CALL(vkAllocateCommandBuffers, std::fill_n(buffers, info->commandBufferCount, VK_NULL_HANDLE), device, info, buffers);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFence(VkDevice device, const VkFenceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                             VkFence* fence)
{
    FAILING_CALL(vkCreateFence, *fence = VK_NULL_HANDLE, device, info, allocator, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    FAILING_CALL(vkQueueSubmit, NO_OUTPUTS, queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkDescriptorPool* pool)
{
    FAILING_CALL(vkCreateDescriptorPool, *pool = VK_NULL_HANDLE, device, info, allocator, pool);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateDescriptorSets(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                        VkDescriptorSet* sets)
{
    FAILING_CALL(vkAllocateDescriptorSets, std::fill_n(sets, info->descriptorSetCount, VK_NULL_HANDLE), device, info, sets);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                  const VkAllocationCallbacks* allocator, VkRenderPass* pass)
{
    FAILING_CALL(vkCreateRenderPass, *pass = VK_NULL_HANDLE, device, info, allocator, pass);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkFramebuffer* framebuffer)
{
    FAILING_CALL(vkCreateFramebuffer, *framebuffer = VK_NULL_HANDLE, device, info, allocator, framebuffer);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorSetLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                                           const VkAllocationCallbacks* allocator, VkDescriptorSetLayout* layout)
{
    FAILING_CALL(vkCreateDescriptorSetLayout, *layout = VK_NULL_HANDLE, device, info, allocator, layout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkPipelineLayout* layout)
{
    FAILING_CALL(vkCreatePipelineLayout, *layout = VK_NULL_HANDLE, device, info, allocator, layout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                         const VkGraphicsPipelineCreateInfo* infos,
                                                         const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
    FAILING_CALL(vkCreateGraphicsPipelines, std::fill_n(pipelines, count, VK_NULL_HANDLE), device, cache, count, infos, allocator,
                 pipelines);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateComputePipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                        const VkComputePipelineCreateInfo* infos,
                                                        const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
    FAILING_CALL(vkCreateComputePipelines, std::fill_n(pipelines, count, VK_NULL_HANDLE), device, cache, count, infos, allocator,
                 pipelines);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator, VkShaderModule* module)
{
    FAILING_CALL(vkCreateShaderModule, *module = VK_NULL_HANDLE, device, info, allocator, module);
}

VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateDeviceExtensionProperties(VkPhysicalDevice physicalDevice, const char* layerName,
                                                                    uint32_t* count, VkExtensionProperties* properties)
{
    static const auto forward = next<PFN_vkEnumerateDeviceExtensionProperties>("vkEnumerateDeviceExtensionProperties");
    const char* hidden = std::getenv("HIDE_DEVICE_EXTENSION");
    if (hidden == nullptr || layerName != nullptr) {
        return forward(physicalDevice, layerName, count, properties);
    }

    uint32_t all = 0;
    if (VkResult result = forward(physicalDevice, nullptr, &all, nullptr); result < 0) {
        return result;
    }
    std::vector<VkExtensionProperties> extensions(all);
    if (VkResult result = forward(physicalDevice, nullptr, &all, extensions.data()); result < 0) {
        return result;
    }
    extensions.resize(all);
    std::erase_if(extensions, [hidden](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, hidden) == 0; });

    // The usual two-call protocol over what is left.
    const uint32_t available = static_cast<uint32_t>(extensions.size());
    if (properties == nullptr) {
        *count = available;
        return VK_SUCCESS;
    }
    const uint32_t written = std::min(*count, available);
    std::copy_n(extensions.begin(), written, properties);
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

} // extern "C"
