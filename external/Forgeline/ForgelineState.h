#pragma once
// The framework's file-scope state, declared for the framework's own tests and tools that need to
// look inside it. Framework users go through the functions of Forgeline.h instead.

#include "Forgeline.h"

#include <GLFW/glfw3.h>

#include <array>
#include <deque>
#include <unordered_map>
#include <unordered_set>

/// A Vulkan-Hpp owning handle recording its device, no allocation callbacks and mDispatchLoader.
template <typename T>
using GfxUniqueHandle = vk::UniqueHandle<T, vk::DispatchLoaderStatic>;

/// What the registry keeps of a pipeline made by gfxCreateGraphicsPipeline: a deep copy of its
/// configuration, owned copies of its two shader strings and whether they are source text.
using GfxKnownPipeline = std::tuple<GfxGraphicsPipelineConfig, std::string, std::string, bool>;

// ---- Handed-over objects (the caller's; never created or destroyed here) ----
extern VkInstance mInstance;
extern VkSurfaceKHR mSurface;
extern VkPhysicalDevice mPhysicalDevice;
extern VkDevice mDevice;
extern VkQueue mQueue;
extern GfxSwapchainConfig mSwapchainConfig;

// ---- Dispatch and validation ----
extern vk::DispatchLoaderStatic mDispatchLoader;
extern vk::DispatchLoaderDynamic mDynamicDispatch;
extern VkDebugUtilsMessengerEXT mDebugUtilsMessenger;

// ---- Objects built around the swapchain ----
extern std::vector<std::vector<VkImageView>> mSwapchainImageViews;
extern std::vector<std::vector<VkClearValue>> mClearValues;
extern GfxUniqueHandle<vk::RenderPass> mRenderpass;
extern bool mHasDepthAttachments;
extern uint32_t mSrcStages0;
extern uint32_t mSrcAccess0;
extern uint32_t mDstStages0;
extern uint32_t mDstAccess0;
extern std::vector<GfxUniqueHandle<vk::Framebuffer>> mFramebuffers;

// ---- Synchronisation of the one frame in flight ----
extern std::array<GfxUniqueHandle<vk::Semaphore>, 1> mImageAvailableSemaphores;
/// One per swapchain image (per composition), chosen by the acquired image's index.
extern std::vector<GfxUniqueHandle<vk::Semaphore>> mRenderFinishedSemaphores;
extern std::array<GfxUniqueHandle<vk::Fence>, 1> mSyncHostWithDeviceFence;
extern std::vector<int32_t> mImagesInFlightFenceIndices;
/// True from a wait's fence reset to the next present, whose batch alone signals that fence again.
extern bool mAcquiredImageAwaitsPresent;
/// Whether this hand-over's swapchain has been reported suboptimal already (once per hand-over).
extern bool mSuboptimalSwapchainReported;
/// VK_SUCCESS, or the error the acquire of the last wait threw: then no image is acquired, and
/// every frame call names that error until the next initialisation.
extern VkResult mFailedAcquireResult;
/// How far the frame's commands have come: each wait leaves NONE, gfxStartRecordingCommands
/// RECORDING, gfxEndRecordingCommands SUBMITTED. Only a RECORDING command buffer takes commands.
enum class GfxFrameCommands { NONE, RECORDING, SUBMITTED };
extern GfxFrameCommands mFrameCommands;
extern int64_t mFrameId;
extern int32_t mFrameInFlightIndex;
extern uint32_t mCurrentSwapChainImageIndex;

// ---- Commands, pipelines and resources ----
extern GfxUniqueHandle<vk::CommandPool> mCommandPool;
extern std::deque<GfxUniqueHandle<vk::CommandBuffer>> mSingleUseCommandBuffers;
extern VkPipeline mBasicPipeline;
extern std::unordered_map<VkPipeline, std::tuple<GfxUniqueHandle<vk::DescriptorSetLayout>, GfxUniqueHandle<vk::PipelineLayout>>>
    mPipelineLayouts;
extern std::unordered_map<VkPipeline, GfxKnownPipeline> mUserKnownPipelines;
extern std::unordered_map<VkPipeline, VkPipeline> mPipelineSurrogates;
extern std::deque<std::tuple<int64_t, VkPipeline>> mPipelineGraveyard;
/// Registered handles that gfxDestroyGraphicsPipeline has destroyed, until a new pipeline takes the value.
extern std::unordered_set<VkPipeline> mDestroyedPipelines;
extern GLFWwindow* mCallbackWindow;
extern GLFWkeyfun mPreviousKeyCallback;
extern int32_t mKeyForShaderHotReloading;
extern int32_t mModKeysForShaderHotReloading;
extern std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>> mHostCoherentBuffersWithBackingMemory;
/// The size each tracked host-coherent buffer was created with: the most a copy into it may fill.
extern std::unordered_map<VkBuffer, VkDeviceSize> mHostCoherentBufferSizes;
extern std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>> mDeviceLocalBuffersWithBackingMemory;
extern std::unordered_map<VkImage, GfxUniqueHandle<vk::DeviceMemory>> mImagesWithBackingMemory;
extern bool mFrameworkInitialized;
