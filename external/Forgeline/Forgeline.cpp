// Forgeline, the Vulkan teaching framework. One source file in sections, each under its banner:
// state, tear-down, validation messages, hand-over tests, initialisation, frame protocol,
// pipelines, memory, GLSL compilation, DDS images and asset loaders.

#include "Forgeline.h"
#include "ForgelineState.h"

#include "Vulkan/Diagnostics.h"

#include <GLFW/glfw3.h>

// ================================================================================================
// Framework state
// ================================================================================================
// Every global exists before main runs: containers empty, handles null, flags false, numbers 0.

VkInstance mInstance = VK_NULL_HANDLE;
VkSurfaceKHR mSurface = VK_NULL_HANDLE;
VkPhysicalDevice mPhysicalDevice = VK_NULL_HANDLE;
VkDevice mDevice = VK_NULL_HANDLE;
VkQueue mQueue = VK_NULL_HANDLE;
GfxSwapchainConfig mSwapchainConfig;

vk::DispatchLoaderStatic mDispatchLoader;
vk::DispatchLoaderDynamic mDynamicDispatch;
VkDebugUtilsMessengerEXT mDebugUtilsMessenger = VK_NULL_HANDLE;

std::vector<std::vector<VkImageView>> mSwapchainImageViews;
std::vector<std::vector<VkClearValue>> mClearValues;
GfxUniqueHandle<vk::RenderPass> mRenderpass;
bool mHasDepthAttachments = false;
uint32_t mSrcStages0 = 0;
uint32_t mSrcAccess0 = 0;
uint32_t mDstStages0 = 0;
uint32_t mDstAccess0 = 0;
std::vector<GfxUniqueHandle<vk::Framebuffer>> mFramebuffers;

std::array<GfxUniqueHandle<vk::Semaphore>, 1> mImageAvailableSemaphores;
std::array<GfxUniqueHandle<vk::Semaphore>, 1> mRenderFinishedSemaphores;
std::array<GfxUniqueHandle<vk::Fence>, 1> mSyncHostWithDeviceFence;
std::vector<int32_t> mImagesInFlightFenceIndices;
int64_t mFrameId = 0;
int32_t mFrameInFlightIndex = 0;
uint32_t mCurrentSwapChainImageIndex = 0;

GfxUniqueHandle<vk::CommandPool> mCommandPool;
std::deque<GfxUniqueHandle<vk::CommandBuffer>> mSingleUseCommandBuffers;
VkPipeline mBasicPipeline = VK_NULL_HANDLE;
std::unordered_map<VkPipeline, std::tuple<GfxUniqueHandle<vk::DescriptorSetLayout>, GfxUniqueHandle<vk::PipelineLayout>>>
    mPipelineLayouts;
std::unordered_map<VkPipeline, GfxKnownPipeline> mUserKnownPipelines;
std::unordered_map<VkPipeline, VkPipeline> mPipelineSurrogates;
std::deque<std::tuple<int64_t, VkPipeline>> mPipelineGraveyard;
GLFWwindow* mCallbackWindow = nullptr;
GLFWkeyfun mPreviousKeyCallback = nullptr;
int32_t mKeyForShaderHotReloading = 0;
int32_t mModKeysForShaderHotReloading = 0;
std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>> mHostCoherentBuffersWithBackingMemory;
std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>> mDeviceLocalBuffersWithBackingMemory;
std::unordered_map<VkImage, GfxUniqueHandle<vk::DeviceMemory>> mImagesWithBackingMemory;
bool mFrameworkInitialized = false;

namespace {
// Runs at program exit before the globals above are destroyed (it is defined after them). Whatever
// a user left behind would otherwise be destroyed on a device that is most likely gone by then, so
// the owning handles let go of their objects instead of destroying them.
struct ReleaseLeftoversAtExit {
    ~ReleaseLeftoversAtExit()
    {
        for (auto& entry : mHostCoherentBuffersWithBackingMemory) entry.second.release();
        for (auto& entry : mDeviceLocalBuffersWithBackingMemory) entry.second.release();
        for (auto& entry : mImagesWithBackingMemory) entry.second.release();
        for (auto& entry : mPipelineLayouts) {
            std::get<0>(entry.second).release();
            std::get<1>(entry.second).release();
        }
        for (auto& buffer : mSingleUseCommandBuffers) buffer.release();
        for (auto& framebuffer : mFramebuffers) framebuffer.release();
        mCommandPool.release();
        mRenderpass.release();
        mImageAvailableSemaphores[0].release();
        mRenderFinishedSemaphores[0].release();
        mSyncHostWithDeviceFence[0].release();
    }
} releaseLeftoversAtExit;
} // namespace

bool gfxFrameworkInitialized() { return mFrameworkInitialized; }

uint32_t gfxGetCurrentSwapChainImageIndex() { return mCurrentSwapChainImageIndex; }

uint32_t gfxGetNumFramebuffers() { return static_cast<uint32_t>(mFramebuffers.size()); }

uint32_t gfxGetNumClearValues() { return static_cast<uint32_t>(mClearValues.size()); }

VkRenderPass gfxGetRenderpass() { return mRenderpass.get(); }

VkPipeline gfxGetBasicPipeline() { return mBasicPipeline; }

VkDevice gfxGetDevice() { return mDevice; }

// ================================================================================================
// Tear-down
// ================================================================================================
// (to come)

// ================================================================================================
// Validation messages
// ================================================================================================
// (to come)

// ================================================================================================
// Hand-over tests
// ================================================================================================
// (to come)

// ================================================================================================
// Initialisation
// ================================================================================================
// (to come)

// ================================================================================================
// Frame protocol
// ================================================================================================
// (to come)

// ================================================================================================
// Graphics pipelines and hot reloading
// ================================================================================================
// (to come)

// ================================================================================================
// Memory, buffers and images
// ================================================================================================
// (to come)

// ================================================================================================
// GLSL compilation and shader modules
// ================================================================================================
// (to come)

// ================================================================================================
// DDS images
// ================================================================================================
// The checks themselves live in gfxReadDdsImage (shared with the renderer's twins); the reports
// are made here so that they name this file.

GfxDdsImage loadDdsImageWithGli(const char* path, uint32_t level)
{
    GfxDdsImage image;
    switch (gfxReadDdsImage(path, level, image)) {
    case GfxDdsReadOutcome::LOADED:
        break;
    case GfxDdsReadOutcome::NOT_LOADED:
        FATAL_ERROR("Unable to load DDS image file from path[" << path << "]");
    case GfxDdsReadOutcome::LEVEL_MISSING:
        FATAL_ERROR("The specificed level[" << level << "] is not available in the DDS image file at path[" << path
                                            << "]. Your are probably trying to load a level > 0 from a file which does "
                                               "not contain mipmap levels.");
    case GfxDdsReadOutcome::UNSUPPORTED_FORMAT:
        FATAL_ERROR("Unable to load DDS image file [" << path << "] due to an unsupported format.");
    }
    return image;
}

GfxDdsImageInfo gfxGetDdsImageLevelInfo(const char* path, uint32_t level)
{
    return loadDdsImageWithGli(path, level).info;
}

GfxDdsImageInfo gfxGetDdsImageInfo(const char* path)
{
    return gfxGetDdsImageLevelInfo(path, 0);
}

// ================================================================================================
// Asset loaders
// ================================================================================================
// (to come)
