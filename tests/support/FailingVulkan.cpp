// A driver that fails on request, for starting the real game with LD_PRELOAD pointing here. The
// Vulkan calls below are interposed in front of the loader; each hands its call on unchanged unless
// the environment asks for it to fail:
//
//   FAIL_VULKAN_CALL=<function>:<n>[@<frames>][=<result>]
//                                       the n-th call (counting from 1) of that function returns
//                                       <result> (VK_ERROR_OUT_OF_DEVICE_MEMORY when left out; a
//                                       name such as VK_TIMEOUT or VK_ERROR_DEVICE_LOST, or a
//                                       decimal value) without reaching the driver, its output
//                                       handles left null; with @<frames> the calls are counted
//                                       only after that many calls of vkQueuePresentKHR, so
//                                       vkWaitForFences:2@5 is the second wait of the 6th frame
//                                       (see CallFailures.h)
//   HIDE_DEVICE_EXTENSION=<name>        vkEnumerateDeviceExtensionProperties leaves that extension out
//   EMPTY_SWAPCHAIN=1                   vkGetSwapchainImagesKHR reports a swapchain of no images
//   LOG_VULKAN_CALLS=<file>             every call of a function below appends its name as a line
//                                       to that file, as it is made (a run that ends by a fatal
//                                       error or a signal still leaves every call before it there)
//   RECORD_VULKAN_CALLS=<file>          what a few calls are handed, a line each (see
//                                       RecordedVulkanCalls.h)
//   ROTATE_SWAPCHAIN_IMAGES=1           vkAcquireNextImageKHR hands the images out in turn (see
//                                       RotatingSwapchain.h)
//   PLANT_SYNC_HAZARD=1                 the first command buffer the program ends writes a buffer
//                                       of this library's own twice with no barrier between (see
//                                       PlantedHazard.h)
//
// Only calls the program makes through the loader's exported symbols are seen; layers and the
// driver talk to each other through their own dispatch tables.
#include "CallFailures.h"
#include "PlantedHazard.h"
#include "RecordedVulkanCalls.h"
#include "RotatingSwapchain.h"

#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The request is read once, as the library is loaded, before the program makes any call.
const bool g_requested = [] {
    // The lambda runs once, while the library's static data is set up; the flag is true only when
    // the variable is set and failCallAsRequested accepts the text, and a call to failureOf is the
    // only way the request reaches the wrappers below.
    const char* request = std::getenv("FAIL_VULKAN_CALL");
    return request != nullptr && callfailures::failCallAsRequested(request);
}();

// Opened once, as the library is loaded; -1 when no log is asked for.
const int g_callLog = [] {
    // If the variable is unset or the open fails, the log stays off at -1; O_APPEND puts every
    // write at the current end of the file, O_CLOEXEC keeps the descriptor out of any program the
    // process execs, and a new file gets mode 0644.
    const char* path = std::getenv("LOG_VULKAN_CALLS");
    return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}();

/// One line per call, written at once: one write of a whole line to a file opened for appending.
void logCall(const char* name)
{
    // The name and its newline are joined first so that a single write carries the whole line;
    // nothing is buffered in the process, and a short or failed write is ignored so that the
    // Vulkan call itself goes on unaffected.
    if (g_callLog >= 0) {
        const std::string line = std::string(name) + "\n";
        [[maybe_unused]] const ssize_t written = write(g_callLog, line.data(), line.size());
    }
}

// Looks up the next definition of `name` after this library in the symbol search order, which,
// with the library preloaded, is the loader's exported entry point; the result is cast to the
// matching PFN_ type.
template <typename Function>
Function next(const char* name)
{
    // RTLD_NEXT makes dlsym skip this library's own definition, so the forward never loops back
    // into the wrapper.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// One wrapper per function: count, fail the requested call, otherwise hand on to the loader.
#define FAILING_CALL(name, failedOutputs, ...)                                                  \
    logCall(#name);                                                                             \
    if (const auto failure = callfailures::failureOf(#name)) {                                  \
        failedOutputs;                                                                          \
        return *failure;                                                                        \
    }                                                                                           \
    static const auto forward = next<PFN_##name>(#name);                                        \
    return forward(__VA_ARGS__)

// An expression statement that does nothing, so that FAILING_CALL's first argument is still a
// valid statement for functions with no handle or value to clear.
#define NO_OUTPUTS static_cast<void>(0)

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* info, const VkAllocationCallbacks* allocator,
                                             VkImage* image)
{
    // Through FAILING_CALL, every call first appends its name to the log, so calls made to fail
    // are logged too. When failureOf yields a result, the output handle is set to VK_NULL_HANDLE
    // and that result is returned before the loader is ever looked up. Otherwise a function-local
    // static resolves the loader's entry once, on the first call that gets through, with the
    // thread-safe initialisation the language gives statics, and the call is forwarded unchanged.
    FAILING_CALL(vkCreateImage, *image = VK_NULL_HANDLE, device, info, allocator, image);
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceImageFormatProperties(VkPhysicalDevice physicalDevice, VkFormat format,
                                                                        VkImageType type, VkImageTiling tiling,
                                                                        VkImageUsageFlags usage, VkImageCreateFlags flags,
                                                                        VkImageFormatProperties* properties)
{
    // A failed query hands back a value-initialised VkImageFormatProperties, so every extent,
    // limit and sample count the caller reads is zero.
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
    // FAILING_CALL ends in a return statement, so it is placed inside a lambda to capture its
    // result; this lets the recording below run on both the failed path and the forwarded path.
    const VkResult result = [&]() -> VkResult {
        FAILING_CALL(vkCreateBuffer, *buffer = VK_NULL_HANDLE, device, info, allocator, buffer);
    }();
    // The handle is recorded after the call, so recorded::buffer sees the driver's handle on
    // success and VK_NULL_HANDLE on an injected failure. On a failure from the driver itself, it
    // sees whatever the driver left in *buffer.
    recorded::buffer(*info, *buffer);
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkBindBufferMemory(VkDevice device, VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
{
    // Binding fills in no output, so an injected failure only replaces the result.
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
    // The caller asked for info->commandBufferCount handles; on failure that many slots are
    // cleared, so none of them keeps a stale value.
    FAILING_CALL(vkAllocateCommandBuffers, std::fill_n(buffers, info->commandBufferCount, VK_NULL_HANDLE), device, info, buffers);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFence(VkDevice device, const VkFenceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                             VkFence* fence)
{
    FAILING_CALL(vkCreateFence, *fence = VK_NULL_HANDLE, device, info, allocator, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    // The submission is recorded before the failure check, so a submit that is made to fail still
    // appears among the recorded calls.
    recorded::submit(count, submits);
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
    // The same clearing as for command buffers, with the number of slots taken from
    // descriptorSetCount.
    FAILING_CALL(vkAllocateDescriptorSets, std::fill_n(sets, info->descriptorSetCount, VK_NULL_HANDLE), device, info, sets);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                  const VkAllocationCallbacks* allocator, VkRenderPass* pass)
{
    // The create info is recorded before the failure check, so even a render pass whose creation
    // is made to fail is recorded.
    recorded::renderPass(*info);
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
    // `count` pipelines were requested, so all `count` output slots are nulled on failure.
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
    // This function is written out rather than using FAILING_CALL because it can also filter the
    // list it returns. An injected failure returns at once and leaves *count and the array exactly
    // as the caller set them.
    logCall("vkEnumerateDeviceExtensionProperties");
    if (const auto failure = callfailures::failureOf("vkEnumerateDeviceExtensionProperties")) {
        return *failure;
    }
    static const auto forward = next<PFN_vkEnumerateDeviceExtensionProperties>("vkEnumerateDeviceExtensionProperties");
    // The variable is read on every call rather than cached, so the environment at the moment of
    // each call decides whether anything is hidden.
    const char* hidden = std::getenv("HIDE_DEVICE_EXTENSION");
    // Only the list for the implementation itself (layerName null) is filtered; a layer's own
    // extension list and every call made while nothing is to be hidden go straight through.
    if (hidden == nullptr || layerName != nullptr) {
        return forward(physicalDevice, layerName, count, properties);
    }

    // The caller's count and array are set aside. The full list is fetched with a query of its
    // own: a first call for the size, then a second to fill a vector of that size.
    uint32_t all = 0;
    // Only negative VkResult values are errors; VK_INCOMPLETE is positive and lets the code go on
    // with what was written.
    if (VkResult result = forward(physicalDevice, nullptr, &all, nullptr); result < 0) {
        return result;
    }
    std::vector<VkExtensionProperties> extensions(all);
    if (VkResult result = forward(physicalDevice, nullptr, &all, extensions.data()); result < 0) {
        return result;
    }
    // The second call may report fewer entries than the first; the vector is shrunk to what was
    // actually written.
    extensions.resize(all);
    // Every entry whose name equals the hidden name exactly is removed; if there is no such entry,
    // the list is unchanged.
    std::erase_if(extensions, [hidden](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, hidden) == 0; });

    // The usual two-call protocol over what is left.
    const uint32_t available = static_cast<uint32_t>(extensions.size());
    // With no array given, this is a size query: it reports the filtered count, so a caller's
    // follow-up call with an array of that size gets the full filtered list.
    if (properties == nullptr) {
        *count = available;
        return VK_SUCCESS;
    }
    // Example: with 5 extensions left and a caller capacity of 3, three are copied, *count becomes
    // 3 and the result is VK_INCOMPLETE; with a capacity of 8, all five are copied and the result
    // is VK_SUCCESS.
    const uint32_t written = std::min(*count, available);
    std::copy_n(extensions.begin(), written, properties);
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

// The rest of what the game calls at start-up and in its frames that can fail. Counts and lists
// that a failed call would have written are left as the caller set them.

VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceExtensionProperties(const char* layerName, uint32_t* count,
                                                                      VkExtensionProperties* properties)
{
    // Enumerations pass NO_OUTPUTS, so on an injected failure *count and the array are exactly as
    // the caller set them, as the note above says.
    FAILING_CALL(vkEnumerateInstanceExtensionProperties, NO_OUTPUTS, layerName, count, properties);
}

VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceLayerProperties(uint32_t* count, VkLayerProperties* properties)
{
    FAILING_CALL(vkEnumerateInstanceLayerProperties, NO_OUTPUTS, count, properties);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                                VkInstance* instance)
{
    FAILING_CALL(vkCreateInstance, *instance = VK_NULL_HANDLE, info, allocator, instance);
}

VKAPI_ATTR VkResult VKAPI_CALL vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count, VkPhysicalDevice* devices)
{
    FAILING_CALL(vkEnumeratePhysicalDevices, NO_OUTPUTS, instance, count, devices);
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfaceSupportKHR(VkPhysicalDevice physicalDevice, uint32_t queueFamilyIndex,
                                                                    VkSurfaceKHR surface, VkBool32* supported)
{
    // A failed support query reports the surface as unsupported for that queue family.
    FAILING_CALL(vkGetPhysicalDeviceSurfaceSupportKHR, *supported = VK_FALSE, physicalDevice, queueFamilyIndex, surface, supported);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkDevice* device)
{
    // The wrapper is written out because a successful device creation must also be reported to
    // planted::deviceMade.
    logCall("vkCreateDevice");
    if (const auto failure = callfailures::failureOf("vkCreateDevice")) {
        *device = VK_NULL_HANDLE;
        return *failure;
    }
    static const auto forward = next<PFN_vkCreateDevice>("vkCreateDevice");
    const VkResult result = forward(physicalDevice, info, allocator, device);
    // Only a VK_SUCCESS result hands the new device on; an injected failure or a driver error
    // never reaches planted::deviceMade.
    if (result == VK_SUCCESS) planted::deviceMade(*device);
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfaceCapabilitiesKHR(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                                                         VkSurfaceCapabilitiesKHR* capabilities)
{
    // On failure, the capabilities structure is left untouched, holding whatever the caller put
    // there.
    FAILING_CALL(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, NO_OUTPUTS, physicalDevice, surface, capabilities);
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfaceFormatsKHR(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                                                    uint32_t* count, VkSurfaceFormatKHR* formats)
{
    FAILING_CALL(vkGetPhysicalDeviceSurfaceFormatsKHR, NO_OUTPUTS, physicalDevice, surface, count, formats);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateSwapchainKHR(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                    const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain)
{
    FAILING_CALL(vkCreateSwapchainKHR, *swapchain = VK_NULL_HANDLE, device, info, allocator, swapchain);
}

VKAPI_ATTR VkResult VKAPI_CALL vkGetSwapchainImagesKHR(VkDevice device, VkSwapchainKHR swapchain, uint32_t* count,
                                                       VkImage* images)
{
    // With EMPTY_SWAPCHAIN set, only the size query (images null) is answered here: it reports
    // zero images without reaching the loader, and failureOf is not asked, though the call is
    // still logged. A call that passes an array goes the usual way.
    if (std::getenv("EMPTY_SWAPCHAIN") != nullptr && images == nullptr) {
        logCall("vkGetSwapchainImagesKHR");
        *count = 0;
        return VK_SUCCESS;
    }
    // When the failed call was given an array, the first *count slots are nulled; a failed size
    // query leaves *count as the caller set it.
    FAILING_CALL(vkGetSwapchainImagesKHR, if (images != nullptr) std::fill_n(images, *count, VK_NULL_HANDLE), device, swapchain,
                 count, images);
}

VKAPI_ATTR VkResult VKAPI_CALL vkMapMemory(VkDevice device, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
                                           VkMemoryMapFlags flags, void** data)
{
    // A failed map leaves the caller's pointer null, so the caller has no address to write
    // through.
    FAILING_CALL(vkMapMemory, *data = nullptr, device, memory, offset, size, flags, data);
}

VKAPI_ATTR VkResult VKAPI_CALL vkBeginCommandBuffer(VkCommandBuffer commandBuffer, const VkCommandBufferBeginInfo* info)
{
    FAILING_CALL(vkBeginCommandBuffer, NO_OUTPUTS, commandBuffer, info);
}

VKAPI_ATTR VkResult VKAPI_CALL vkEndCommandBuffer(VkCommandBuffer commandBuffer)
{
    // beforeEnd runs on every end call, before the log and the failure check, while the command
    // buffer is still recording, so anything it adds to the buffer is in place before the buffer
    // is ended.
    planted::beforeEnd(commandBuffer);
    FAILING_CALL(vkEndCommandBuffer, NO_OUTPUTS, commandBuffer);
}

VKAPI_ATTR VkResult VKAPI_CALL vkResetCommandBuffer(VkCommandBuffer commandBuffer, VkCommandBufferResetFlags flags)
{
    FAILING_CALL(vkResetCommandBuffer, NO_OUTPUTS, commandBuffer, flags);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueWaitIdle(VkQueue queue)
{
    FAILING_CALL(vkQueueWaitIdle, NO_OUTPUTS, queue);
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device)
{
    FAILING_CALL(vkDeviceWaitIdle, NO_OUTPUTS, device);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateSemaphore(VkDevice device, const VkSemaphoreCreateInfo* info,
                                                 const VkAllocationCallbacks* allocator, VkSemaphore* semaphore)
{
    FAILING_CALL(vkCreateSemaphore, *semaphore = VK_NULL_HANDLE, device, info, allocator, semaphore);
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll,
                                               uint64_t timeout)
{
    // An injected result such as VK_TIMEOUT is returned here without waiting at all, whatever
    // timeout the caller passed.
    FAILING_CALL(vkWaitForFences, NO_OUTPUTS, device, count, fences, waitAll, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkResetFences(VkDevice device, uint32_t count, const VkFence* fences)
{
    FAILING_CALL(vkResetFences, NO_OUTPUTS, device, count, fences);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                     VkSemaphore semaphore, VkFence fence, uint32_t* index)
{
    // When rotation is requested, the loader's vkAcquireNextImageKHR is never called from this
    // wrapper. The call is logged and the failure check runs first, leaving *index untouched on
    // failure, and swapchainrotation::acquire then supplies both the result and the index.
    if (swapchainrotation::requested()) {
        logCall("vkAcquireNextImageKHR");
        if (const auto failure = callfailures::failureOf("vkAcquireNextImageKHR")) {
            return *failure;
        }
        return swapchainrotation::acquire(device, swapchain, timeout, semaphore, fence, index);
    }
    FAILING_CALL(vkAcquireNextImageKHR, NO_OUTPUTS, device, swapchain, timeout, semaphore, fence, index);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info)
{
    // The present is recorded before the failure check, so every present, including one made to
    // fail, is recorded.
    recorded::present(*info);
    FAILING_CALL(vkQueuePresentKHR, NO_OUTPUTS, queue, info);
}

} // extern "C"
