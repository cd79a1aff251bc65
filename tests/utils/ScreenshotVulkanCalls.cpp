/*
 * Interposes on Vulkan entry points inside the test program, so that its own calls reach these
 * wrappers before the loader. Each wrapper finds the loader's function of the same name once, asks
 * callfailures::failureOf whether that name should fail, and if so returns the requested result
 * without calling through. Successful creations are appended to g_live with a kind tag, and the
 * destroy and free wrappers erase them by handle. Image barriers are appended to g_transitions.
 * Nothing is recorded until startTracking sets g_tracking, which also empties both lists, and
 * releaseLiveObjects destroys whatever remains.
 */
#include "ScreenshotVulkanCalls.h"

#include "CallFailures.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

/// The loader's own entry point of the same name.
template <typename Function>
Function loaderEntry(const char* name)
{
    // RTLD_NEXT skips this program's own definitions and finds the next one in lookup order, which
    // is the loader's; asking by name without it would return these wrappers and recurse.
    void* entry = dlsym(RTLD_NEXT, name);
    if (entry == nullptr) throw std::runtime_error(std::string("the Vulkan loader has no ") + name);
    return reinterpret_cast<Function>(entry);
}

/// One object made through a wrapped call and not released yet.
struct LiveObject {
    const char* kind;
    uint64_t handle;
    // vkDestroyCommandPool matches this against the pool's key to drop the command buffers that
    // went with it.
    uint64_t pool; ///< the pool of a command buffer, else 0
};

// Starts false and is set only by startTracking, so objects made earlier, such as the window's
// own, are never listed.
bool g_tracking = false;
std::vector<LiveObject> g_live;
std::vector<screenshotcalls::ImageTransition> g_transitions;

template <typename Handle>
uint64_t keyOf(Handle handle)
{
    // Turns both pointer-like and 64-bit handles into one integer key, so entries of any kind can
    // be compared by handle.
    return reinterpret_cast<uint64_t>(handle);
}

template <typename Handle>
void made(const char* kind, Handle handle, uint64_t pool = 0)
{
    // Null handles are skipped, so a wrapper reporting a failure through a null output adds
    // nothing.
    if (g_tracking && handle != VK_NULL_HANDLE) g_live.push_back({kind, keyOf(handle), pool});
}

template <typename Handle>
void released(Handle handle)
{
    // Erasing does not check g_tracking, and an untracked handle simply matches no entry.
    if (handle == VK_NULL_HANDLE) return;
    const uint64_t key = keyOf(handle);
    g_live.erase(std::remove_if(g_live.begin(), g_live.end(), [&](const LiveObject& object) { return object.handle == key; }),
                 g_live.end());
}

// The kinds are compared by pointer, not by text, so entries must point to these constants for
// releaseLiveObjects to find them.
constexpr const char* kCommandPool = "command pool";
constexpr const char* kCommandBuffer = "command buffer";
constexpr const char* kImage = "image";
constexpr const char* kMemory = "memory";
constexpr const char* kFence = "fence";

} // namespace

namespace screenshotcalls {

void startTracking()
{
    g_live.clear();
    g_transitions.clear();
    g_tracking = true;
}

// Returns a copy, so later barriers do not change a result the test already holds.
std::vector<ImageTransition> imageTransitions() { return g_transitions; }

std::vector<std::string> liveObjects()
{
    std::vector<std::string> kinds;
    for (const LiveObject& object : g_live) kinds.emplace_back(object.kind);
    return kinds;
}

void releaseLiveObjects(VkDevice device)
{
    // Waits so that no object is still in use on the device when it is destroyed below.
    vkDeviceWaitIdle(device);
    // A copy is needed because the vkDestroy and vkFree calls below resolve to this file's
    // wrappers, which erase from g_live while the loop runs.
    const std::vector<LiveObject> live = g_live;
    // Images before their memory, command buffers with their pool.
    for (const char* kind : {kFence, kImage, kMemory, kCommandPool}) {
        // Example: objects made in the order pool, buffer, image, memory, fence are destroyed as
        // fence, image, memory, pool; the buffer entry is never destroyed directly but leaves
        // g_live when its pool does.
        for (const LiveObject& object : live) {
            if (object.kind != kind) continue;
            if (kind == kFence) vkDestroyFence(device, reinterpret_cast<VkFence>(object.handle), nullptr);
            if (kind == kImage) vkDestroyImage(device, reinterpret_cast<VkImage>(object.handle), nullptr);
            if (kind == kMemory) vkFreeMemory(device, reinterpret_cast<VkDeviceMemory>(object.handle), nullptr);
            if (kind == kCommandPool) vkDestroyCommandPool(device, reinterpret_cast<VkCommandPool>(object.handle), nullptr);
        }
    }
    // Drops anything the loop did not destroy, such as command buffers whose pool was made before
    // tracking began.
    g_live.clear();
}

} // namespace screenshotcalls

// Each wrapper: the requested failure (its outputs left null), otherwise the loader's call, with
// what it made or released noted.
extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkCommandPool* pool)
{
    // Looked up once, on the first call; if the lookup throws, the static is not initialised and
    // the next call tries again.
    static const auto next = loaderEntry<PFN_vkCreateCommandPool>("vkCreateCommandPool");
    // When a failure is requested, the output is nulled so that the caller's clean-up sees no
    // object.
    if (const auto failure = callfailures::failureOf("vkCreateCommandPool")) {
        *pool = VK_NULL_HANDLE;
        return *failure;
    }
    const VkResult result = next(device, info, allocator, pool);
    // Only a successful creation is recorded, so a driver failure leaves nothing listed.
    if (result == VK_SUCCESS) made(kCommandPool, *pool);
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyCommandPool(VkDevice device, VkCommandPool pool, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyCommandPool>("vkDestroyCommandPool");
    // The pool's command buffers go with it.
    if (pool != VK_NULL_HANDLE) {
        // Buffers from this pool are erased first, then the pool itself, before the real call
        // frees them all.
        const uint64_t key = keyOf(pool);
        g_live.erase(std::remove_if(g_live.begin(), g_live.end(), [&](const LiveObject& object) { return object.pool == key; }),
                     g_live.end());
        released(pool);
    }
    next(device, pool, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateCommandBuffers(VkDevice device, const VkCommandBufferAllocateInfo* info,
                                                        VkCommandBuffer* commandBuffers)
{
    static const auto next = loaderEntry<PFN_vkAllocateCommandBuffers>("vkAllocateCommandBuffers");
    if (const auto failure = callfailures::failureOf("vkAllocateCommandBuffers")) {
        // Every one of the requested outputs is nulled, matching the count the caller will read
        // back.
        for (uint32_t i = 0; i < info->commandBufferCount; ++i) commandBuffers[i] = VK_NULL_HANDLE;
        return *failure;
    }
    const VkResult result = next(device, info, commandBuffers);
    if (result == VK_SUCCESS) {
        // Each buffer is tagged with its pool's key; with two buffers from one pool, both go when
        // that pool is destroyed.
        for (uint32_t i = 0; i < info->commandBufferCount; ++i) made(kCommandBuffer, commandBuffers[i], keyOf(info->commandPool));
    }
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkFreeCommandBuffers(VkDevice device, VkCommandPool pool, uint32_t count, const VkCommandBuffer* commandBuffers)
{
    static const auto next = loaderEntry<PFN_vkFreeCommandBuffers>("vkFreeCommandBuffers");
    // Entries are dropped before forwarding, and null entries in the array are skipped by
    // released.
    for (uint32_t i = 0; i < count; ++i) released(commandBuffers[i]);
    next(device, pool, count, commandBuffers);
}

VKAPI_ATTR VkResult VKAPI_CALL vkBeginCommandBuffer(VkCommandBuffer commandBuffer, const VkCommandBufferBeginInfo* info)
{
    static const auto next = loaderEntry<PFN_vkBeginCommandBuffer>("vkBeginCommandBuffer");
    // There is no output to null, so the requested result is simply returned.
    if (const auto failure = callfailures::failureOf("vkBeginCommandBuffer")) return *failure;
    return next(commandBuffer, info);
}

VKAPI_ATTR VkResult VKAPI_CALL vkEndCommandBuffer(VkCommandBuffer commandBuffer)
{
    static const auto next = loaderEntry<PFN_vkEndCommandBuffer>("vkEndCommandBuffer");
    if (const auto failure = callfailures::failureOf("vkEndCommandBuffer")) return *failure;
    return next(commandBuffer);
}

VKAPI_ATTR void VKAPI_CALL vkCmdPipelineBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags srcStages,
                                                VkPipelineStageFlags dstStages, VkDependencyFlags flags, uint32_t memoryCount,
                                                const VkMemoryBarrier* memory, uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                                uint32_t imageCount, const VkImageMemoryBarrier* images)
{
    static const auto next = loaderEntry<PFN_vkCmdPipelineBarrier>("vkCmdPipelineBarrier");
    // Checking g_tracking in the loop condition records nothing before startTracking; each image
    // barrier gets one entry carrying the call's shared stage masks.
    for (uint32_t i = 0; g_tracking && i < imageCount; ++i) {
        g_transitions.push_back({images[i].oldLayout, images[i].newLayout, srcStages, images[i].srcAccessMask, dstStages,
                                 images[i].dstAccessMask});
    }
    // Always forwarded: this call has no failure hook.
    next(commandBuffer, srcStages, dstStages, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* info, const VkAllocationCallbacks* allocator,
                                             VkImage* image)
{
    static const auto next = loaderEntry<PFN_vkCreateImage>("vkCreateImage");
    if (const auto failure = callfailures::failureOf("vkCreateImage")) {
        *image = VK_NULL_HANDLE;
        return *failure;
    }
    const VkResult result = next(device, info, allocator, image);
    if (result == VK_SUCCESS) made(kImage, *image);
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyImage>("vkDestroyImage");
    // The entry is erased before the object is destroyed, so liveObjects stops listing it even
    // before the driver returns.
    released(image);
    next(device, image, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks* allocator,
                                                VkDeviceMemory* memory)
{
    static const auto next = loaderEntry<PFN_vkAllocateMemory>("vkAllocateMemory");
    if (const auto failure = callfailures::failureOf("vkAllocateMemory")) {
        *memory = VK_NULL_HANDLE;
        return *failure;
    }
    const VkResult result = next(device, info, allocator, memory);
    if (result == VK_SUCCESS) made(kMemory, *memory);
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkFreeMemory(VkDevice device, VkDeviceMemory memory, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkFreeMemory>("vkFreeMemory");
    released(memory);
    next(device, memory, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkBindImageMemory(VkDevice device, VkImage image, VkDeviceMemory memory, VkDeviceSize offset)
{
    static const auto next = loaderEntry<PFN_vkBindImageMemory>("vkBindImageMemory");
    // A requested failure leaves the image unbound, but both objects stay listed as live.
    if (const auto failure = callfailures::failureOf("vkBindImageMemory")) return *failure;
    return next(device, image, memory, offset);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFence(VkDevice device, const VkFenceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                             VkFence* fence)
{
    static const auto next = loaderEntry<PFN_vkCreateFence>("vkCreateFence");
    if (const auto failure = callfailures::failureOf("vkCreateFence")) {
        *fence = VK_NULL_HANDLE;
        return *failure;
    }
    const VkResult result = next(device, info, allocator, fence);
    if (result == VK_SUCCESS) made(kFence, *fence);
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyFence(VkDevice device, VkFence fence, const VkAllocationCallbacks* allocator)
{
    static const auto next = loaderEntry<PFN_vkDestroyFence>("vkDestroyFence");
    released(fence);
    next(device, fence, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    static const auto next = loaderEntry<PFN_vkQueueSubmit>("vkQueueSubmit");
    // A requested failure skips the submission, so the fence is never signalled by this call.
    if (const auto failure = callfailures::failureOf("vkQueueSubmit")) return *failure;
    return next(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll, uint64_t timeout)
{
    static const auto next = loaderEntry<PFN_vkWaitForFences>("vkWaitForFences");
    // A requested failure returns without waiting, whatever the fences' state.
    if (const auto failure = callfailures::failureOf("vkWaitForFences")) return *failure;
    return next(device, count, fences, waitAll, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkMapMemory(VkDevice device, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
                                           VkMemoryMapFlags flags, void** data)
{
    static const auto next = loaderEntry<PFN_vkMapMemory>("vkMapMemory");
    if (const auto failure = callfailures::failureOf("vkMapMemory")) {
        *data = nullptr;
        return *failure;
    }
    return next(device, memory, offset, size, flags, data);
}

} // extern "C"
