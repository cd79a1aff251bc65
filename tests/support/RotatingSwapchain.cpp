#include "RotatingSwapchain.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

const bool g_requested = std::getenv("ROTATE_SWAPCHAIN_IMAGES") != nullptr;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

/// The swapchain being rotated and the image held back from the program.
struct Rotation {
    VkDevice device = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFence acquired = VK_NULL_HANDLE; ///< signalled by the driver's acquires made here
    std::optional<uint32_t> keptBack;
};

std::mutex g_mutex;
Rotation g_rotation;
VkQueue g_queue = VK_NULL_HANDLE; ///< the last queue the program asked for: the game has one

/// One acquire from the driver, returning once the image is free.
VkResult acquireFree(uint64_t timeout, uint32_t* index)
{
    static const auto acquire = next<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
    static const auto waitForFences = next<PFN_vkWaitForFences>("vkWaitForFences");
    static const auto resetFences = next<PFN_vkResetFences>("vkResetFences");
    const VkResult result = acquire(g_rotation.device, g_rotation.swapchain, timeout, VK_NULL_HANDLE, g_rotation.acquired, index);
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        return result;
    }
    if (const VkResult waited = waitForFences(g_rotation.device, 1, &g_rotation.acquired, VK_TRUE, UINT64_MAX); waited != VK_SUCCESS) {
        return waited;
    }
    if (const VkResult reset = resetFences(g_rotation.device, 1, &g_rotation.acquired); reset != VK_SUCCESS) {
        return reset;
    }
    return result;
}

void forget()
{
    if (g_rotation.acquired != VK_NULL_HANDLE) {
        static const auto destroyFence = next<PFN_vkDestroyFence>("vkDestroyFence");
        destroyFence(g_rotation.device, g_rotation.acquired, nullptr);
    }
    g_rotation = Rotation{};
}

} // namespace

namespace swapchainrotation {

bool requested()
{
    return g_requested;
}

VkResult acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout, VkSemaphore semaphore, VkFence fence, uint32_t* index)
{
    const std::lock_guard lock(g_mutex);
    if (g_rotation.swapchain != swapchain) {
        forget();
        g_rotation.device = device;
        g_rotation.swapchain = swapchain;
        static const auto createFence = next<PFN_vkCreateFence>("vkCreateFence");
        VkFenceCreateInfo fenceInfo{};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (const VkResult created = createFence(device, &fenceInfo, nullptr, &g_rotation.acquired); created != VK_SUCCESS) {
            return created;
        }
    }

    // With one image held back the surface may not promise another: never wait without end.
    const uint64_t limit = std::min<uint64_t>(timeout, 60'000'000'000ull);
    if (!g_rotation.keptBack) {
        uint32_t first = 0;
        if (const VkResult result = acquireFree(limit, &first); result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
            return result;
        }
        g_rotation.keptBack = first;
    }
    uint32_t following = 0;
    const VkResult acquired = acquireFree(limit, &following);
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        return acquired;
    }
    *index = *g_rotation.keptBack;
    g_rotation.keptBack = following;

    // The image handed out is free already: the queue signals what the program waits on.
    static const auto queueSubmit = next<PFN_vkQueueSubmit>("vkQueueSubmit");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.signalSemaphoreCount = semaphore != VK_NULL_HANDLE ? 1 : 0;
    submit.pSignalSemaphores = &semaphore;
    if (const VkResult submitted = queueSubmit(g_queue, 1, &submit, fence); submitted != VK_SUCCESS) {
        return submitted;
    }
    return acquired;
}

} // namespace swapchainrotation

// Calls that fail in no way, seen for the rotation's sake and handed on to the loader.
extern "C" {

VKAPI_ATTR void VKAPI_CALL vkGetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue* queue)
{
    static const auto forward = next<PFN_vkGetDeviceQueue>("vkGetDeviceQueue");
    forward(device, family, index, queue);
    const std::lock_guard lock(g_mutex);
    g_queue = *queue;
}

VKAPI_ATTR void VKAPI_CALL vkDestroySwapchainKHR(VkDevice device, VkSwapchainKHR swapchain, const VkAllocationCallbacks* allocator)
{
    {
        // The image held back goes with the swapchain; the fence must go before the device.
        const std::lock_guard lock(g_mutex);
        if (swapchain != VK_NULL_HANDLE && swapchain == g_rotation.swapchain) {
            forget();
        }
    }
    static const auto forward = next<PFN_vkDestroySwapchainKHR>("vkDestroySwapchainKHR");
    forward(device, swapchain, allocator);
}

} // extern "C"
