/*
 * Wraps Vulkan entry points by defining them in the test program, so the program's own calls reach
 * these definitions first; each wrapper forwards to the next definition of the same name, found
 * with dlsym(RTLD_NEXT). Pipelines get substitute handle values from issueHandleFor, kept in
 * g_realPipelines and turned back into real handles by realPipeline before any real call, while
 * destroyed values wait in g_freedValues for the recycling policy. Counters keep live shader
 * modules, the last bound pipeline and the mip levels of created images. One held submission lives
 * in g_held: holdWorkUntilAWait sets it, the wrapped waits open its gate, the wrapped releases
 * count it and wait for it through noteRelease, and endHold opens the gate and reports the count.
 */
#include "InterposedVulkanCalls.h"

#include "CallFailures.h"

#include <dlfcn.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

/// The loader's own entry point of the same name.
template <typename Function>
Function loaderEntry(const char* name)
{
    // RTLD_NEXT searches only the objects after this one, so the lookup finds the next definition
    // instead of this program's wrapper, which would call itself.
    void* entry = dlsym(RTLD_NEXT, name);
    if (entry == nullptr) throw std::runtime_error(std::string("the Vulkan loader has no ") + name);
    return reinterpret_cast<Function>(entry);
}

// Read at each pipeline creation, so a change affects only pipelines created afterwards.
interposed::PipelineHandleValues g_policy = interposed::PipelineHandleValues::FRESH;

/// Pipeline handle values as the framework sees them, to the real handles below.
std::unordered_map<uint64_t, VkPipeline> g_realPipelines;
/// Values of destroyed pipelines, the latest last.
std::vector<uint64_t> g_freedValues;
/// Values are issued from here up; never near what a driver or layer would use.
uint64_t g_nextFreshValue = 0x7e57'0000'0000'0000;

// Raised only by a successful create and lowered by each non-null destroy.
size_t g_liveShaderModules = 0;
VkPipeline g_lastBound = VK_NULL_HANDLE;
// Appended to by the vkCreateImage wrapper and emptied by takeImageMipLevels.
std::vector<uint32_t> g_imageMipLevels;

/// The work of holdWorkUntilAWait, while it is held.
struct HeldWork {
    VkDevice device = VK_NULL_HANDLE;
    VkSemaphore gate = VK_NULL_HANDLE;
    VkFence finished = VK_NULL_HANDLE;
    PFN_vkSignalSemaphoreKHR signal = nullptr;
    // Set by openTheGate so that value 1 is signalled at most once per hold.
    bool open = false;
    // Counted by noteRelease, read and returned by endHold.
    size_t earlyReleases = 0;
};
// Empty while nothing is held; a new holdWorkUntilAWait replaces whatever was held.
std::optional<HeldWork> g_held;

/// Signals the gate's value 1 from the host, once: a timeline only counts upwards.
void openTheGate()
{
    // With no hold, or a gate already opened, there is nothing to signal.
    if (!g_held || g_held->open) return;
    g_held->open = true;
    VkSemaphoreSignalInfo signalInfo{};
    signalInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
    signalInfo.semaphore = g_held->gate;
    signalInfo.value = 1;
    // This pointer came from vkGetDeviceProcAddr, so the signal does not pass through any wrapper
    // here.
    g_held->signal(g_held->device, &signalInfo);
}

/// Counts a release made before the held work finished, and lets that work finish first.
void noteRelease()
{
    // Once the fence is signalled the work is done, so a release is not early and is neither
    // counted nor delayed.
    if (!g_held || vkGetFenceStatus(g_held->device, g_held->finished) == VK_SUCCESS) return;
    ++g_held->earlyReleases;
    openTheGate();
    // Taken from the loader directly, since a call to vkWaitForFences in this program would reach
    // the wrapper.
    static const auto wait = loaderEntry<PFN_vkWaitForFences>("vkWaitForFences");
    // The release goes on only after the held work is finished, so the driver never reads what is
    // about to be freed.
    wait(g_held->device, 1, &g_held->finished, VK_TRUE, UINT64_MAX);
}

// FRESH example: the first value is 0x7e57'0000'0000'0000 and the next 0x7e57'0000'0000'0010.
// Under RECYCLED_LATEST, destroying value V and then creating hands out V again; with nothing
// freed it falls back to a fresh value.
VkPipeline issueHandleFor(VkPipeline real)
{
    uint64_t value = 0;
    if (g_policy == interposed::PipelineHandleValues::RECYCLED_LATEST && !g_freedValues.empty()) {
        value = g_freedValues.back();
        g_freedValues.pop_back();
    } else {
        value = g_nextFreshValue;
        g_nextFreshValue += 0x10;
    }
    g_realPipelines[value] = real;
    return reinterpret_cast<VkPipeline>(value);
}

// Null passes through unchanged; any other value must currently be in the map.
VkPipeline realPipeline(VkPipeline seen)
{
    if (seen == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    const auto found = g_realPipelines.find(reinterpret_cast<uint64_t>(seen));
    // A destroyed value stays unknown until it is issued again, so using it after destruction
    // throws here instead of reaching Vulkan.
    if (found == g_realPipelines.end()) throw std::logic_error("a pipeline handle that was never issued, or was destroyed, reached Vulkan");
    return found->second;
}

} // namespace

namespace interposed {

const char* nameOf(PipelineHandleValues policy)
{
    return policy == PipelineHandleValues::FRESH ? "FreshHandleValues" : "RecycledHandleValues";
}

void PrintTo(PipelineHandleValues policy, std::ostream* out) { *out << nameOf(policy); }

void setPipelineHandleValues(PipelineHandleValues policy) { g_policy = policy; }

size_t livePipelines() { return g_realPipelines.size(); }

size_t liveShaderModules() { return g_liveShaderModules; }

VkPipeline lastBoundPipeline() { return g_lastBound; }

std::vector<uint32_t> takeImageMipLevels()
{
    std::vector<uint32_t> levels;
    levels.swap(g_imageMipLevels);
    return levels;
}

// Looking the signal function up here makes a device without timeline semaphores fail at setup
// rather than at the first wait.
void holdWorkUntilAWait(VkDevice device, VkSemaphore gate, VkFence finished)
{
    const auto signal = reinterpret_cast<PFN_vkSignalSemaphoreKHR>(vkGetDeviceProcAddr(device, "vkSignalSemaphoreKHR"));
    if (signal == nullptr) throw std::logic_error("the held work needs a device with VK_KHR_timeline_semaphore");
    // open starts false and earlyReleases at 0 from the member defaults.
    g_held = HeldWork{device, gate, finished, signal};
}

size_t endHold()
{
    // Without a hold the count is 0.
    const size_t early = g_held ? g_held->earlyReleases : 0;
    // Opening the gate before dropping the hold lets the submitted work still run; otherwise
    // nothing would signal the gate and its fence would never be signalled.
    openTheGate();
    g_held.reset();
    return early;
}

} // namespace interposed

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* createInfo, const VkAllocationCallbacks* allocator,
                                             VkImage* image)
{
    static const auto next = loaderEntry<PFN_vkCreateImage>("vkCreateImage");
    // Recorded before forwarding, so the list also holds images whose creation fails.
    g_imageMipLevels.push_back(createInfo->mipLevels);
    return next(device, createInfo, allocator, image);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* createInfo,
                                                    const VkAllocationCallbacks* allocator, VkShaderModule* module)
{
    static const auto next = loaderEntry<PFN_vkCreateShaderModule>("vkCreateShaderModule");
    // An injected result returns at once: the loader is never called and the counter stays as it
    // was.
    if (const auto failure = callfailures::failureOf("vkCreateShaderModule")) return *failure;
    const VkResult result = next(device, createInfo, allocator, module);
    if (result == VK_SUCCESS) ++g_liveShaderModules;
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyShaderModule(VkDevice device, VkShaderModule module, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyShaderModule>("vkDestroyShaderModule");
    // Destroying a null handle does nothing in Vulkan, so it is not counted.
    if (module != VK_NULL_HANDLE) --g_liveShaderModules;
    next(device, module, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorSetLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* createInfo,
                                                           const VkAllocationCallbacks* allocator, VkDescriptorSetLayout* layout)
{
    static const auto next = loaderEntry<PFN_vkCreateDescriptorSetLayout>("vkCreateDescriptorSetLayout");
    if (const auto failure = callfailures::failureOf("vkCreateDescriptorSetLayout")) return *failure;
    return next(device, createInfo, allocator, layout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* createInfo,
                                                      const VkAllocationCallbacks* allocator, VkPipelineLayout* layout)
{
    static const auto next = loaderEntry<PFN_vkCreatePipelineLayout>("vkCreatePipelineLayout");
    if (const auto failure = callfailures::failureOf("vkCreatePipelineLayout")) return *failure;
    return next(device, createInfo, allocator, layout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                         const VkGraphicsPipelineCreateInfo* createInfos,
                                                         const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
    static const auto next = loaderEntry<PFN_vkCreateGraphicsPipelines>("vkCreateGraphicsPipelines");
    if (const auto failure = callfailures::failureOf("vkCreateGraphicsPipelines")) {
        // Every output handle is set to null on an injected failure, as Vulkan does when creation
        // fails.
        for (uint32_t i = 0; i < count; ++i) pipelines[i] = VK_NULL_HANDLE;
        return *failure;
    }
    const VkResult result = next(device, cache, count, createInfos, allocator, pipelines);
    for (uint32_t i = 0; i < count; ++i) {
        // Only non-null entries get a substitute, so entries left null by a partial failure stay
        // null.
        if (pipelines[i] != VK_NULL_HANDLE) pipelines[i] = issueHandleFor(pipelines[i]);
    }
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyPipeline(VkDevice device, VkPipeline pipeline, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyPipeline>("vkDestroyPipeline");
    // Translating first means an unknown value throws before either map is changed.
    const VkPipeline real = realPipeline(pipeline);
    if (pipeline != VK_NULL_HANDLE) {
        g_realPipelines.erase(reinterpret_cast<uint64_t>(pipeline));
        // Pushed last so that RECYCLED_LATEST hands this value out at the next creation.
        g_freedValues.push_back(reinterpret_cast<uint64_t>(pipeline));
    }
    next(device, real, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout, VkSemaphore semaphore,
                                                     VkFence fence, uint32_t* imageIndex)
{
    static const auto next = loaderEntry<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
    // A failed acquire acquires nothing and signals nothing, as a swapchain out of date does.
    if (const auto failure = callfailures::failureOf("vkAcquireNextImageKHR")) return *failure;
    return next(device, swapchain, timeout, semaphore, fence, imageIndex);
}

VKAPI_ATTR void VKAPI_CALL vkCmdBindPipeline(VkCommandBuffer commandBuffer, VkPipelineBindPoint bindPoint, VkPipeline pipeline)
{
    static const auto next = loaderEntry<PFN_vkCmdBindPipeline>("vkCmdBindPipeline");
    // Keeps the value the framework sees, not the real handle.
    g_lastBound = pipeline;
    next(commandBuffer, bindPoint, realPipeline(pipeline));
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device)
{
    static const auto next = loaderEntry<PFN_vkDeviceWaitIdle>("vkDeviceWaitIdle");
    // The gate is opened first: held work waits on it, so the idle wait would never return while
    // it stays shut.
    openTheGate();
    return next(device);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueWaitIdle(VkQueue queue)
{
    static const auto next = loaderEntry<PFN_vkQueueWaitIdle>("vkQueueWaitIdle");
    // Same reason as for vkDeviceWaitIdle: held work on this queue would block the wait.
    openTheGate();
    return next(queue);
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll, uint64_t timeout)
{
    static const auto next = loaderEntry<PFN_vkWaitForFences>("vkWaitForFences");
    // Opens the gate for any fence wait, including waits on fences other than the held one.
    openTheGate();
    return next(device, count, fences, waitAll, timeout);
}

VKAPI_ATTR void VKAPI_CALL vkFreeMemory(VkDevice device, VkDeviceMemory memory, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkFreeMemory>("vkFreeMemory");
    // Only non-null memory counts as a release.
    if (memory != VK_NULL_HANDLE) noteRelease();
    next(device, memory, allocator);
}

VKAPI_ATTR void VKAPI_CALL vkDestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyBuffer>("vkDestroyBuffer");
    // Only a non-null buffer counts as a release.
    if (buffer != VK_NULL_HANDLE) noteRelease();
    next(device, buffer, allocator);
}

VKAPI_ATTR void VKAPI_CALL vkDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyImage>("vkDestroyImage");
    // Only a non-null image counts as a release.
    if (image != VK_NULL_HANDLE) noteRelease();
    next(device, image, allocator);
}

} // extern "C"
