// Forgeline, the Vulkan teaching framework. One source file in sections, each under its banner:
// state, tear-down, validation messages, hand-over tests, initialisation, frame protocol,
// pipelines, memory, reading files, GLSL compilation, DDS images and asset loaders.

#include "Forgeline.h"
#include "ForgelineState.h"

#include "PathUtils.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/ShaderModuleCheck.h"

#include <GLFW/glfw3.h>
#include <glslang/Public/resource_limits_c.h>

#include <tiny_obj_loader.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <map>
#include <cstring>
#include <iostream>
#include <sstream>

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
std::vector<GfxUniqueHandle<vk::Semaphore>> mRenderFinishedSemaphores;
std::array<GfxUniqueHandle<vk::Fence>, 1> mSyncHostWithDeviceFence;
std::vector<int32_t> mImagesInFlightFenceIndices;
bool mAcquiredImageAwaitsPresent = false;
bool mSuboptimalSwapchainReported = false;
VkResult mFailedAcquireResult = VK_SUCCESS;
GfxFrameCommands mFrameCommands = GfxFrameCommands::NONE;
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
std::unordered_set<VkPipeline> mDestroyedPipelines;
GLFWwindow* mCallbackWindow = nullptr;
GLFWkeyfun mPreviousKeyCallback = nullptr;
int32_t mKeyForShaderHotReloading = 0;
int32_t mModKeysForShaderHotReloading = 0;
std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>> mHostCoherentBuffersWithBackingMemory;
std::unordered_map<VkBuffer, VkDeviceSize> mHostCoherentBufferSizes;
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
        for (auto& semaphore : mRenderFinishedSemaphores) semaphore.release();
        mSyncHostWithDeviceFence[0].release();
    }
} releaseLeftoversAtExit;
} // namespace

namespace {
// Frame protocol: defined with the frame calls, also used by the tear-down.
void presentAnImageLeftAcquired();
// Pipelines: defined with the other pipeline functions, also used by the tear-down.
void buryFrontOfGraveyard();
void switchOffHotReloadingKey();

// GLSL: defined with the compiler, also used by the pipeline builder.
std::string shaderSourceFromFile(const std::string& path);
std::vector<uint32_t> checkedSpirvOf(const std::string& source, const std::string& name, vk::ShaderStageFlagBits stage);

// The fatal messages of calls that need an initialised framework.
constexpr const char* kNotInitializedMessage = "Framework not initialized. Ensure to invoke gfxInitFramework beforehand!";
constexpr const char* kTornDownMessage = "Framework not initialized. Ensure to not invoke gfxDestroyFramework beforehand!";

// The destroyers' fatal error without an initialised framework, naming the destroyer called, as a
// program has several of them and the line would not say which one to move.
[[noreturn]] void fatalDestroyerAfterTearDown(const char* destroyer)
{
    FATAL_ERROR(kTornDownMessage << " " << destroyer << "(...) was called without an initialized framework: call it before "
                                                        "gfxDestroyFramework (or after the next gfxInitFramework).");
}

// A handle as the framework's messages print it, the way the validation layer prints one.
template <typename Handle>
std::string handleText(Handle handle)
{
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<uint64_t>(handle);
    return text.str();
}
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

void gfxDestroyFramework()
{
    if (!mFrameworkInitialized) {
        // Nothing was built (or it was released already); the device may not even exist.
        REPORT_WARNING("gfxDestroyFramework called without an initialised framework; nothing to release");
        return;
    }
    // The swapchain lends out only so many images: one left acquired would be gone for good, and a
    // later hand-over of the same swapchain would wait for it for ever.
    presentAnImageLeftAcquired();
    const vk::Device device(mDevice);
    device.waitIdle(mDispatchLoader);
    mFrameworkInitialized = false;

    // Their render pass goes now and their destroyer is fatal from here on; the driver would say
    // nothing about them, and the validation layer only once the device goes.
    for (const auto& entry : mUserKnownPipelines) {
        REPORT_WARNING("VkPipeline[" << handleText(entry.first)
                                     << "] made by gfxCreateGraphicsPipeline is still alive at gfxDestroyFramework: destroy it with "
                                        "gfxDestroyGraphicsPipeline before gfxDestroyFramework.");
    }

    // Replaced pipelines would otherwise wait for frame starts that never come (those still
    // holding a registration stay until their pipeline is destroyed).
    while (!mPipelineGraveyard.empty()) {
        buryFrontOfGraveyard();
    }
    // A reload key pressed later would rebuild pipelines with nothing to build them on.
    switchOffHotReloadingKey();
    mSingleUseCommandBuffers.clear();
    mPipelineLayouts.clear(); // each entry: descriptor-set layout first, then pipeline layout
    mCommandPool.reset();
    vkDestroyPipeline(mDevice, mBasicPipeline, nullptr);
    glslang_finalize_process();
    mImagesInFlightFenceIndices.clear();
    mSyncHostWithDeviceFence[0].reset();
    mRenderFinishedSemaphores.clear();
    mImageAvailableSemaphores[0].reset();
    mFramebuffers.clear();
    mRenderpass.reset();
    for (const auto& views : mSwapchainImageViews) {
        for (VkImageView view : views) {
            vkDestroyImageView(mDevice, view, nullptr);
        }
    }
    mSwapchainImageViews.clear();
    mClearValues.clear();
    // The validation messenger stays: what the layer reports when the caller destroys the device
    // (objects left alive) is printed through it. gfxDestroyValidationMessenger removes it.
}

namespace {
// Buffers and images still tracked on a device that is gone were never destroyed; their memory
// went with the device, so the framework only forgets them.
template <typename Handle>
void forgetLeftoversOfDevice(std::unordered_map<Handle, GfxUniqueHandle<vk::DeviceMemory>>& tracked, VkDevice device,
                             const char* kind, const char* destroyer)
{
    for (auto entry = tracked.begin(); entry != tracked.end();) {
        if (static_cast<VkDevice>(entry->second.getOwner()) != device) {
            ++entry;
            continue;
        }
        REPORT_WARNING(kind << "[" << handleText(entry->first) << "] was never destroyed: destroy it with " << destroyer
                            << " before its VkDevice is destroyed.");
        entry->second.release();
        entry = tracked.erase(entry);
    }
}
} // namespace

void gfxDestroyValidationMessenger()
{
    if (mFrameworkInitialized) {
        FATAL_ERROR("gfxDestroyValidationMessenger called on an initialized framework. Invoke gfxDestroyFramework and destroy the "
                    "VkDevice beforehand!");
    }
    if (mDevice != VK_NULL_HANDLE) {
        forgetLeftoversOfDevice(mHostCoherentBuffersWithBackingMemory, mDevice, "VkBuffer",
                                "gfxDestroyHostCoherentBufferAndItsBackingMemory");
        for (auto size = mHostCoherentBufferSizes.begin(); size != mHostCoherentBufferSizes.end();) {
            size = mHostCoherentBuffersWithBackingMemory.count(size->first) == 0 ? mHostCoherentBufferSizes.erase(size) : std::next(size);
        }
        forgetLeftoversOfDevice(mDeviceLocalBuffersWithBackingMemory, mDevice, "VkBuffer", "gfxDestroyDeviceLocalBufferAndItsBackingMemory");
        forgetLeftoversOfDevice(mImagesWithBackingMemory, mDevice, "VkImage", "gfxDestroyDeviceLocalImageAndItsBackingMemory");
    }
    if (mDebugUtilsMessenger != VK_NULL_HANDLE) {
        vk::Instance(mInstance).destroyDebugUtilsMessengerEXT(mDebugUtilsMessenger, nullptr, mDynamicDispatch);
        mDebugUtilsMessenger = VK_NULL_HANDLE;
    }
}

// ================================================================================================
// Validation messages
// ================================================================================================

VKAPI_ATTR VkBool32 VKAPI_CALL DebugUtilsMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT messageSeverity,
                                                           VkDebugUtilsMessageTypeFlagsEXT /*messageTypes*/,
                                                           const VkDebugUtilsMessengerCallbackDataEXT* callbackData,
                                                           void* /*userData*/)
{
    // The most severe bit decides; the leading line feed leaves an empty line before each report.
    const char* opening = nullptr;
    if (messageSeverity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        opening = "\nERROR:   messageIdNumber[";
    } else if (messageSeverity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        opening = "\nWARNING: messageIdNumber[";
    } else if (messageSeverity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT) {
        opening = "\nINFO:    messageIdNumber[";
    } else if (messageSeverity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT) {
        opening = "\nVERBOSE: messageIdNumber[";
    }
    if (opening != nullptr && callbackData != nullptr) {
        std::cout << opening << callbackData->messageIdNumber << "], messageIdName["
                  << (callbackData->pMessageIdName ? callbackData->pMessageIdName : "") << "], message["
                  << (callbackData->pMessage ? callbackData->pMessage : "") << "]" << std::endl;
    }
    return VK_FALSE;
}

// ================================================================================================
// Hand-over tests
// ================================================================================================

std::vector<GfxSwapchainImageDetails> gfxGetAttachmentsOfComposition(const GfxSwapchainFramebufferComposition& composition)
{
    std::vector<GfxSwapchainImageDetails> attachments{composition.colorAttachmentImageDetails};
    if (composition.depthAttachmentImageDetails.imageHandle != VK_NULL_HANDLE) {
        attachments.push_back(composition.depthAttachmentImageDetails);
    }
    return attachments;
}

void testHandOverArguments(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device,
                           VkQueue queue, const GfxSwapchainConfig& swapchainConfig)
{
    if (instance == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkInstance passed to gfxInitFramework");
    }
    if (surface == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkSurfaceKHR passed to gfxInitFramework");
    }
    if (physicalDevice == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkPhysicalDevice passed to gfxInitFramework");
    }
    if (device == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkDevice passed to gfxInitFramework");
    }
    if (queue == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkQueue passed to gfxInitFramework");
    }
    if (swapchainConfig.swapchainHandle == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkSwapchainKHR passed to gfxInitFramework");
    }
    const VkExtent2D extent = swapchainConfig.imageExtent;
    if (extent.width == 0 || extent.height == 0) {
        FATAL_ERROR("Invalid VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent");
    }
    // The smallest framebuffer the framework's drawing is meant for.
    constexpr uint32_t minimumExtent = 128;
    if (extent.width < minimumExtent || extent.height < minimumExtent) {
        FATAL_ERROR("VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128): "
                    << extent.width << " x " << extent.height << " pixels, while both sides must be at least " << minimumExtent
                    << ". Wait while the window is smaller (glfwWaitEvents), or keep it from getting smaller with "
                       "glfwSetWindowSizeLimits.");
    }
    const auto& compositions = swapchainConfig.swapchainImages;
    if (compositions.empty()) {
        FATAL_ERROR("No data about swapchain images passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages");
    }
    for (size_t i = 0; i < compositions.size(); ++i) {
        if (compositions[i].colorAttachmentImageDetails.imageHandle == VK_NULL_HANDLE) {
            FATAL_ERROR("No/invalid color attachment image details passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages["
                        << i << "]::colorAttachmentImageDetails");
        }
    }
    for (size_t i = 0; i < compositions.size(); ++i) {
        const GfxSwapchainImageDetails* details[] = {&compositions[i].colorAttachmentImageDetails,
                                                     &compositions[i].depthAttachmentImageDetails};
        for (size_t j = 0; j < 2; ++j) {
            if (details[j]->imageHandle == VK_NULL_HANDLE) {
                continue; // only a depth image may be absent, and then nothing else of it matters
            }
            if (details[j]->imageFormat == VK_FORMAT_UNDEFINED) {
                FATAL_ERROR("Invalid VkFormat passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages["
                            << i << "]::imageDetails[" << j << "]::imageFormat");
            }
            if (details[j]->imageUsage == 0) {
                FATAL_ERROR("Invalid VkImageUsageFlags passed to gfxInitFramework through GfxSwapchainConfig::swapchainImages["
                            << i << "]::imageDetails[" << j << "]::imageUsage");
            }
        }
    }
}

void testCompositionConsistency(const GfxSwapchainConfig& swapchainConfig, size_t i)
{
    const GfxSwapchainFramebufferComposition& first = swapchainConfig.swapchainImages[0];
    const GfxSwapchainFramebufferComposition& other = swapchainConfig.swapchainImages[i];
    const bool firstHasColor = first.colorAttachmentImageDetails.imageHandle != VK_NULL_HANDLE;
    const bool otherHasColor = other.colorAttachmentImageDetails.imageHandle != VK_NULL_HANDLE;
    if (firstHasColor != otherHasColor) {
        FATAL_ERROR("If one GfxSwapchainFramebufferComposition entry has a valid color image handle set, all other "
                    "GfxSwapchainFramebufferComposition entries must have valid color image handles set, too. However, "
                    "swapchainImages[0] has a "
                    << (firstHasColor ? "valid" : "invalid") << " handle, while swapchainImages[" << i << "] has a "
                    << (otherHasColor ? "valid handle" : "invalid handle"));
    }
    const bool firstHasDepth = first.depthAttachmentImageDetails.imageHandle != VK_NULL_HANDLE;
    const bool otherHasDepth = other.depthAttachmentImageDetails.imageHandle != VK_NULL_HANDLE;
    if (firstHasDepth != otherHasDepth) {
        FATAL_ERROR("If one GfxSwapchainFramebufferComposition entry has a valid depth image handle set, all other "
                    "GfxSwapchainFramebufferComposition entries must have valid depth image handles set, too. However, "
                    "swapchainImages[0] has a "
                    << (firstHasDepth ? "valid" : "invalid") << " handle, while swapchainImages[" << i << "]  has a "
                    << (otherHasDepth ? "valid handle" : "invalid handle"));
    }
    const auto attachments_0 = gfxGetAttachmentsOfComposition(first);
    const auto attachments_i = gfxGetAttachmentsOfComposition(other);
    if (attachments_0.size() != attachments_i.size()) {
        FATAL_ERROR("attachments_0.size() != attachments_i.size()");
    }
}

void testAttachmentConsistency(const GfxSwapchainConfig& swapchainConfig, size_t i, size_t j)
{
    const GfxSwapchainImageDetails first = gfxGetAttachmentsOfComposition(swapchainConfig.swapchainImages[0]).at(j);
    const GfxSwapchainImageDetails other = gfxGetAttachmentsOfComposition(swapchainConfig.swapchainImages[i]).at(j);
    if (first.imageFormat != other.imageFormat) {
        FATAL_ERROR("Corresponding GfxSwapchainImageDetails::imageFormat entries must be set to the same formats! However, element["
                    << i << ", " << j << "] is set to " << vk::to_string(static_cast<vk::Format>(other.imageFormat))
                    << ", while element[0, " << j << "] is set to " << vk::to_string(static_cast<vk::Format>(first.imageFormat)));
    }
    if (first.imageUsage != other.imageUsage) {
        FATAL_ERROR("Corresponding GfxSwapchainImageDetails::imageUsage entries must be set to the same values! However, element["
                    << i << ", " << j << "] is set to " << vk::to_string(vk::ImageUsageFlags(other.imageUsage))
                    << ", while element[0, " << j << "] is set to " << vk::to_string(vk::ImageUsageFlags(first.imageUsage)));
    }
}

// ================================================================================================
// Initialisation
// ================================================================================================

namespace {
// The built-in pipeline's shaders: tightly packed three-float positions (y flipped), opaque red.
constexpr const char* kBasicVertexShader =
    "#version 450\nlayout(location = 0) in vec3 position;\nvoid main() {\n    gl_Position = vec4(position.x, -position.y, position.z, 1);\n}\n";
constexpr const char* kBasicFragmentShader =
    "#version 450\nlayout(location = 0) out vec4 color; \nvoid main() {  \n    color = vec4(1, 0, 0, 1); \n}\n";

// The frame protocol's acquire may return any of the swapchain's images, and the index it returns
// picks the composition: each image needs its own.
void testSwapchainImageCount(VkDevice device, const GfxSwapchainConfig& swapchainConfig)
{
    const size_t imageCount = vk::Device(device).getSwapchainImagesKHR(swapchainConfig.swapchainHandle, mDispatchLoader).size();
    const size_t compositionCount = swapchainConfig.swapchainImages.size();
    if (compositionCount < imageCount) {
        FATAL_ERROR("GfxSwapchainConfig::swapchainImages passed to gfxInitFramework holds "
                    << compositionCount << " compositions, but the swapchain has " << imageCount
                    << " images: hand over one GfxSwapchainFramebufferComposition per swapchain image, in the order of "
                       "vkGetSwapchainImagesKHR");
    }
}

bool isDepthAttachment(const GfxSwapchainImageDetails& details)
{
    return (details.imageUsage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
}

vk::AttachmentDescription attachmentDescriptionFor(const GfxSwapchainImageDetails& details)
{
    const bool depth = isDepthAttachment(details);
    return vk::AttachmentDescription({}, static_cast<vk::Format>(details.imageFormat), vk::SampleCountFlagBits::e1,
                                     vk::AttachmentLoadOp::eClear,
                                     depth ? vk::AttachmentStoreOp::eDontCare : vk::AttachmentStoreOp::eStore,
                                     vk::AttachmentLoadOp::eDontCare, vk::AttachmentStoreOp::eDontCare, vk::ImageLayout::eUndefined,
                                     depth ? vk::ImageLayout::eDepthStencilAttachmentOptimal : vk::ImageLayout::ePresentSrcKHR);
}
} // namespace

bool gfxInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue,
                      const GfxSwapchainConfig& swapchainConfig)
{
    // 1. Nothing is stored before every hand-over test has passed.
    testHandOverArguments(instance, surface, physicalDevice, device, queue, swapchainConfig);
    if (mFrameworkInitialized) {
        // Building over a live framework would leak its views, messenger and pipeline.
        FATAL_ERROR("The framework is initialized already. Invoke gfxDestroyFramework before initializing it again!");
    }
    testSwapchainImageCount(device, swapchainConfig);

    // 2. The hand-over; every later step reads the copy. A messenger kept from an earlier hand-over
    //    serves again on the same instance; one of another instance is that instance's to lose.
    if (instance != mInstance) {
        mDebugUtilsMessenger = VK_NULL_HANDLE;
    }
    mInstance = instance;
    mSurface = surface;
    mPhysicalDevice = physicalDevice;
    mDevice = device;
    mQueue = queue;
    mSwapchainConfig = swapchainConfig;
    const vk::Device vkDevice(mDevice);

    // 3. Instance-level entry points of the debug-utils extension.
    mDynamicDispatch = vk::DispatchLoaderDynamic(mInstance, vkGetInstanceProcAddr);

    // 4. Validation reports of severity INFO and above, validation messages only.
    if (mDebugUtilsMessenger != VK_NULL_HANDLE) {
        // kept through the last gfxDestroyFramework
    } else if (mDynamicDispatch.vkCreateDebugUtilsMessengerEXT == nullptr) {
        REPORT_WARNING("The VkInstance passed to gfxInitFramework lacks the extension VK_EXT_debug_utils; validation messages will not be "
                       "printed by the framework");
    } else {
        const vk::DebugUtilsMessengerCreateInfoEXT messengerInfo(
            {},
            vk::DebugUtilsMessageSeverityFlagBitsEXT::eInfo | vk::DebugUtilsMessageSeverityFlagBitsEXT::eWarning |
                vk::DebugUtilsMessageSeverityFlagBitsEXT::eError,
            vk::DebugUtilsMessageTypeFlagBitsEXT::eValidation, DebugUtilsMessengerCallback, nullptr);
        mDebugUtilsMessenger = vk::Instance(mInstance).createDebugUtilsMessengerEXT(messengerInfo, nullptr, mDynamicDispatch);
    }

    // 5. A configuration that does not fit the window is allowed, but worth a word.
    const vk::SurfaceCapabilitiesKHR capabilities =
        vk::PhysicalDevice(mPhysicalDevice).getSurfaceCapabilitiesKHR(mSurface, mDispatchLoader);
    const VkExtent2D extent = mSwapchainConfig.imageExtent;
    if (extent.width != capabilities.currentExtent.width || extent.height != capabilities.currentExtent.height) {
        std::cout << diag::kWarningPrefix << "Swapchain config's extents[" << extent.width << "x" << extent.height
                  << "] do not match the surface capabilities' extents[" << capabilities.currentExtent.width << "x"
                  << capabilities.currentExtent.height << "]" << diag::locationSuffix(__FILE__, __LINE__) << '\n';
    }

    // 6. Views per composition; the render pass's attachments come from composition 0.
    const size_t compositionCount = mSwapchainConfig.swapchainImages.size();
    std::vector<vk::AttachmentDescription> attachmentDescriptions;
    std::vector<vk::AttachmentReference> colorReferences;
    std::vector<vk::AttachmentReference> depthReferences;
    mSwapchainImageViews.resize(compositionCount);
    for (size_t i = 0; i < compositionCount; ++i) {
        const auto attachments_0 = gfxGetAttachmentsOfComposition(mSwapchainConfig.swapchainImages[0]);
        const auto attachments_i = gfxGetAttachmentsOfComposition(mSwapchainConfig.swapchainImages[i]);
        mSwapchainImageViews[i] = std::vector<VkImageView>(attachments_i.size(), VK_NULL_HANDLE);
        testCompositionConsistency(mSwapchainConfig, i);
        mClearValues.emplace_back();
        for (size_t j = 0; j < attachments_i.size(); ++j) {
            testAttachmentConsistency(mSwapchainConfig, i, j);
            const GfxSwapchainImageDetails& details = attachments_i[j];
            const bool depth = isDepthAttachment(details);
            const vk::ImageViewCreateInfo viewInfo(
                {}, details.imageHandle, vk::ImageViewType::e2D, static_cast<vk::Format>(details.imageFormat), vk::ComponentMapping(),
                vk::ImageSubresourceRange(depth ? vk::ImageAspectFlagBits::eDepth : vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
            mSwapchainImageViews[i][j] = vkDevice.createImageView(viewInfo, nullptr, mDispatchLoader);
            if (i == 0) {
                const auto index = static_cast<uint32_t>(attachmentDescriptions.size());
                attachmentDescriptions.push_back(attachmentDescriptionFor(details));
                if (depth) {
                    depthReferences.emplace_back(index, vk::ImageLayout::eDepthStencilAttachmentOptimal);
                } else {
                    colorReferences.emplace_back(index, vk::ImageLayout::eColorAttachmentOptimal);
                }
            }
            mClearValues[i].push_back(details.clearValue);
        }
    }

    // 7. One subpass; the first dependency makes the attachments' earlier uses (transfers, depth
    //    tests of the previous frame) finish before this frame writes them. Its source stages must
    //    also meet the stages at which the frame waits for the acquired image (mDstStages0): only
    //    then does the layout transition wait until the presentation engine has let go of the
    //    image. With depth the fragment-test stages meet them; without, colour-attachment output.
    mHasDepthAttachments = !depthReferences.empty();
    const vk::SubpassDescription subpass({}, vk::PipelineBindPoint::eGraphics, {}, colorReferences, {},
                                         mHasDepthAttachments ? &depthReferences[0] : nullptr, {});
    if (mHasDepthAttachments) {
        mSrcStages0 = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        mSrcAccess0 = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        mDstStages0 = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                      VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        mDstAccess0 = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    } else {
        mSrcStages0 = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        mSrcAccess0 = VK_ACCESS_TRANSFER_WRITE_BIT;
        mDstStages0 = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        mDstAccess0 = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    }
    const std::array<vk::SubpassDependency, 2> dependencies = {
        vk::SubpassDependency(VK_SUBPASS_EXTERNAL, 0, vk::PipelineStageFlags(mSrcStages0), vk::PipelineStageFlags(mDstStages0),
                              vk::AccessFlags(mSrcAccess0), vk::AccessFlags(mDstAccess0), {}),
        vk::SubpassDependency(0, VK_SUBPASS_EXTERNAL, vk::PipelineStageFlagBits::eColorAttachmentOutput,
                              vk::PipelineStageFlagBits::eBottomOfPipe, vk::AccessFlagBits::eColorAttachmentWrite, {}, {}),
    };
    mRenderpass = vkDevice.createRenderPassUnique(vk::RenderPassCreateInfo({}, attachmentDescriptions, subpass, dependencies), nullptr,
                                                  mDispatchLoader);

    // 8. One framebuffer per composition.
    mFramebuffers.reserve(compositionCount);
    for (size_t i = 0; i < compositionCount; ++i) {
        const std::vector<vk::ImageView> views(mSwapchainImageViews[i].begin(), mSwapchainImageViews[i].end());
        mFramebuffers.push_back(vkDevice.createFramebufferUnique(
            vk::FramebufferCreateInfo({}, mRenderpass.get(), views, extent.width, extent.height, 1), nullptr, mDispatchLoader));
    }

    // 9. The one frame in flight; the fence starts signalled so that the first wait returns at once.
    mImageAvailableSemaphores[0] = vkDevice.createSemaphoreUnique({}, nullptr, mDispatchLoader);
    // One render-finished semaphore per swapchain image: a present may still be waiting on the one it
    // was given when the next frame's batch would signal it again, and only the image's next acquire
    // tells that the presentation engine has taken its wait.
    mRenderFinishedSemaphores.reserve(mFramebuffers.size());
    for (size_t i = 0; i < mFramebuffers.size(); ++i) {
        mRenderFinishedSemaphores.push_back(vkDevice.createSemaphoreUnique({}, nullptr, mDispatchLoader));
    }
    mSyncHostWithDeviceFence[0] = vkDevice.createFenceUnique(vk::FenceCreateInfo(vk::FenceCreateFlagBits::eSignaled), nullptr, mDispatchLoader);

    // 10. Frame bookkeeping: no image in flight, and the first frame will be frame 0.
    mImagesInFlightFenceIndices.resize(mFramebuffers.size(), -1);
    mAcquiredImageAwaitsPresent = false;
    mSuboptimalSwapchainReported = false;
    mFailedAcquireResult = VK_SUCCESS;
    mFrameCommands = GfxFrameCommands::NONE;
    mFrameId = -1;
    mFrameInFlightIndex = -1;

    // 11. The GLSL compiler for the framework's pipelines.
    glslang_initialize_process();

    // 12. The built-in pipeline; a null result is reported by the compiler and tolerated.
    GfxGraphicsPipelineConfig basicConfig;
    basicConfig.vertexShader = kBasicVertexShader;
    basicConfig.fragmentShader = kBasicFragmentShader;
    basicConfig.vertexBindings = {VkVertexInputBindingDescription{0, 3 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX}};
    basicConfig.vertexAttributes = {VkVertexInputAttributeDescription{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    basicConfig.polygonMode = VK_POLYGON_MODE_FILL;
    basicConfig.cullMode = VK_CULL_MODE_NONE;
    basicConfig.alphaBlending = false;
    mBasicPipeline = createGraphicsPipelineInternal(basicConfig, true);

    // 13. Transient pool: every framework command buffer is recorded once.
    mCommandPool = vkDevice.createCommandPoolUnique(vk::CommandPoolCreateInfo(vk::CommandPoolCreateFlagBits::eTransient, 0), nullptr,
                                                    mDispatchLoader);

    // 14.
    mFrameworkInitialized = true;
    return true;
}

// ================================================================================================
// Frame protocol
// ================================================================================================

namespace {
constexpr const char* kNothingToRecordIntoMessage =
    "There are no command buffers to record commands into. Have you called gfxStartRecordingCommands() beforehand?";

// After a failed acquire there is no image to draw into or to present, and the fence waits for a
// present that cannot come: every frame call says why, instead of blaming the missing present.
void requireNoFailedAcquire()
{
    if (mFailedAcquireResult == VK_SUCCESS) {
        return;
    }
    if (mFailedAcquireResult == VK_ERROR_OUT_OF_DATE_KHR) {
        FATAL_ERROR("The swapchain is out of date (VK_ERROR_OUT_OF_DATE_KHR from the acquire in the last gfxWaitForNextSwapchainImage): "
                    "no image was acquired, and this swapchain gives none any more. Re-create the swapchain (a minimised window "
                    "needs a size again first) and hand it over anew with gfxDestroyFramework and gfxInitFramework, as Forgeline.h "
                    "describes!");
    }
    FATAL_ERROR("The acquire in the last gfxWaitForNextSwapchainImage failed with "
                << to_string(mFailedAcquireResult)
                << ": no swapchain image was acquired, so no frame can follow on this swapchain. Hand over a new one with "
                   "gfxDestroyFramework and gfxInitFramework, as Forgeline.h describes!");
}

// The framework's own recording calls take the frame's command buffer only while it records;
// Vulkan itself says nothing about a command recorded after the end unless its validation layer
// is loaded. A command buffer of the caller's own is the caller's business.
void requireRecordingIfFrameCommandBuffer(VkCommandBuffer commandBuffer, const char* call)
{
    if (mSingleUseCommandBuffers.empty() || commandBuffer != static_cast<VkCommandBuffer>(mSingleUseCommandBuffers.back().get())) {
        return;
    }
    if (mFrameCommands == GfxFrameCommands::SUBMITTED) {
        FATAL_ERROR(call << " records into the frame's command buffer, which gfxEndRecordingCommands has ended already. Record between "
                            "gfxStartRecordingCommands and gfxEndRecordingCommands!");
    }
    if (mFrameCommands == GfxFrameCommands::NONE) {
        FATAL_ERROR(kNothingToRecordIntoMessage); // the buffer is an earlier frame's
    }
}

// A suboptimal swapchain still works, so frames go on; but the window most likely has another size
// now, and the picture is stretched to it for as long as nobody re-creates the swapchain. Said once
// per hand-over, as every frame after a resize is suboptimal.
void reportIfSuboptimal(vk::Result result, const char* call)
{
    if (result != vk::Result::eSuboptimalKHR || mSuboptimalSwapchainReported) {
        return;
    }
    mSuboptimalSwapchainReported = true;
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(mPhysicalDevice, mSurface, &capabilities);
    const VkExtent2D extent = mSwapchainConfig.imageExtent;
    REPORT_WARNING("The swapchain is suboptimal (VK_SUBOPTIMAL_KHR from " << call << "): its images are " << extent.width << "x"
                   << extent.height << ", the surface is now " << capabilities.currentExtent.width << "x"
                   << capabilities.currentExtent.height
                   << ". Frames go on, stretched to the window; re-create the swapchain as Forgeline.h describes "
                      "(\"Re-creating the swapchain\").");
}

// Set by the error callback that stands in while the tear-down asks whether GLFW is still up.
bool gGlfwRefusedTheCall = false;
void noteGlfwRefusal(int /*code*/, const char* /*description*/) { gGlfwRefusedTheCall = true; }

// False after glfwTerminate, which every fatal error calls. Asked without a window, since the
// caller's window may be gone already; GLFW refuses the call then, and that refusal is no news
// worth printing.
bool glfwStillInitialized()
{
    gGlfwRefusedTheCall = false;
    const GLFWerrorfun userErrorCallback = glfwSetErrorCallback(noteGlfwRefusal);
    glfwGetTime();
    glfwSetErrorCallback(userErrorCallback);
    return !gGlfwRefusedTheCall;
}

// Gives an image that the last wait acquired back to the swapchain by presenting it, the only way
// Vulkan has for that. The render pass is what brings the image into the layout the present needs,
// so a frame whose commands have not been submitted is given an empty one, which only clears;
// commands begun and not ended stay unsubmitted, as they may be incomplete.
void presentAnImageLeftAcquired()
{
    if (!mAcquiredImageAwaitsPresent || mFailedAcquireResult != VK_SUCCESS) {
        return;
    }
    if (!glfwStillInitialized()) {
        return; // the window and its surface went with GLFW: the swapchain can only be destroyed
    }
    if (mFrameCommands != GfxFrameCommands::SUBMITTED) {
        gfxStartRecordingCommands();
        gfxEndRecordingCommands();
    }
    try {
        gfxPresentCurrentSwapchainImage();
    } catch (const vk::OutOfDateKHRError&) {
        // Such a swapchain is only good for destroying; the caller re-creates it after the tear-down.
    } catch (const vk::SurfaceLostKHRError&) {
    }
}
} // namespace

double gfxWaitForNextSwapchainImage()
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    requireNoFailedAcquire();
    if (mAcquiredImageAwaitsPresent) {
        // The fence below was reset by the last wait, and only a present signals it again: the
        // wait would never return.
        FATAL_ERROR("The swapchain image of the last gfxWaitForNextSwapchainImage has not been presented. Have you called "
                    "gfxPresentCurrentSwapchainImage beforehand?");
    }
    // Before the frame id advances: the retirement arithmetic of the graveyard depends on it.
    destroyOutdatedPipelines();
    mFrameId += 1;
    mFrameInFlightIndex = 0;
    mFrameCommands = GfxFrameCommands::NONE; // the newest command buffer is the last frame's

    const double startTime = glfwGetTime();
    VkFence fence = mSyncHostWithDeviceFence[mFrameInFlightIndex].get();
    VK_CHECK(vkWaitForFences(mDevice, 1, &fence, VK_TRUE, UINT64_MAX));
    VK_CHECK(vkResetFences(mDevice, 1, &fence));
    // From here on, whatever happens below (a failed acquire included), the fence waits for a present.
    mAcquiredImageAwaitsPresent = true;

    // The image that this slot's fence guarded is free again.
    const auto guarded = std::find(mImagesInFlightFenceIndices.begin(), mImagesInFlightFenceIndices.end(), mFrameInFlightIndex);
    if (guarded != mImagesInFlightFenceIndices.end()) {
        *guarded = -1;
    }

    const vk::Semaphore imageAvailable = mImageAvailableSemaphores[mFrameInFlightIndex].get();
    mCurrentSwapChainImageIndex = [&] {
        try {
            const vk::ResultValue<uint32_t> acquired = vk::Device(mDevice).acquireNextImageKHR(
                mSwapchainConfig.swapchainHandle, UINT64_MAX, imageAvailable, nullptr, mDispatchLoader);
            reportIfSuboptimal(acquired.result, "the acquire in gfxWaitForNextSwapchainImage");
            return acquired.value;
        } catch (const vk::SystemError& error) {
            // Passed on unchanged; kept so that the next frame call can say why there is no image.
            mFailedAcquireResult = static_cast<VkResult>(error.code().value());
            throw;
        }
    }();

    const int32_t imageSlot = mImagesInFlightFenceIndices[mCurrentSwapChainImageIndex];
    if (imageSlot >= 0) {
        VkFence imageFence = mSyncHostWithDeviceFence[imageSlot].get();
        VK_CHECK(vkWaitForFences(mDevice, 1, &imageFence, VK_TRUE, UINT64_MAX));
    }

    // Everything submitted after this batch runs only once the image is really available.
    const vk::PipelineStageFlags waitStage(mDstStages0);
    const vk::SubmitInfo waitOnly(imageAvailable, waitStage, {}, {});
    vk::Queue(mQueue).submit(waitOnly, nullptr, mDispatchLoader);

    return glfwGetTime() - startTime;
}

void gfxStartRecordingCommands()
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    requireNoFailedAcquire();
    // Keep no more buffers than there are swapchain images: the oldest ones have long completed.
    const size_t keep = mSwapchainImageViews.size();
    while (mSingleUseCommandBuffers.size() > keep) {
        mSingleUseCommandBuffers.pop_front();
    }
    const vk::Device device(mDevice);
    auto allocated = device.allocateCommandBuffersUnique(
        vk::CommandBufferAllocateInfo(mCommandPool.get(), vk::CommandBufferLevel::ePrimary, 1), mDispatchLoader);
    mSingleUseCommandBuffers.push_back(std::move(allocated[0]));

    const vk::CommandBuffer commandBuffer = mSingleUseCommandBuffers.back().get();
    commandBuffer.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit), mDispatchLoader);
    const auto& clearValues = mClearValues[mCurrentSwapChainImageIndex];
    vk::RenderPassBeginInfo beginInfo(mRenderpass.get(), mFramebuffers[mCurrentSwapChainImageIndex].get(),
                                      vk::Rect2D({0, 0}, mSwapchainConfig.imageExtent));
    beginInfo.clearValueCount = static_cast<uint32_t>(clearValues.size());
    beginInfo.pClearValues = reinterpret_cast<const vk::ClearValue*>(clearValues.data()); // the same union
    commandBuffer.beginRenderPass(beginInfo, vk::SubpassContents::eInline, mDispatchLoader);
    mFrameCommands = GfxFrameCommands::RECORDING;
}

VkCommandBuffer gfxGetCurrentCommandBuffer()
{
    if (mSingleUseCommandBuffers.empty()) {
        FATAL_ERROR("There are no command buffers. Have you called gfxStartRecordingCommands beforehand?");
    }
    return mSingleUseCommandBuffers.back().get();
}

VkFramebuffer gfxGetFramebuffer(uint32_t index)
{
    if (index >= mFramebuffers.size()) {
        FATAL_ERROR("The given index[" << index << "] is larger than the number of available framebuffers[" << mFramebuffers.size() << "]");
    }
    return mFramebuffers[index].get();
}

VkFramebuffer gfxGetCurrentFramebuffer()
{
    return gfxGetFramebuffer(mCurrentSwapChainImageIndex);
}

void gfxEndRecordingCommands()
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    requireNoFailedAcquire();
    // The newest buffer stays in the queue after its end: in a later frame, or a second time in
    // the same frame, it is there but no longer recording.
    if (mSingleUseCommandBuffers.empty() || mFrameCommands != GfxFrameCommands::RECORDING) {
        FATAL_ERROR("There are no command buffers which could be recording.Have you called gfxStartRecordingCommands beforehand?");
    }
    const vk::CommandBuffer commandBuffer = mSingleUseCommandBuffers.back().get();
    commandBuffer.endRenderPass(mDispatchLoader);
    commandBuffer.end(mDispatchLoader);
    mFrameCommands = GfxFrameCommands::SUBMITTED;
    vk::Queue(mQueue).submit(vk::SubmitInfo({}, {}, commandBuffer, {}), nullptr, mDispatchLoader);
}

void gfxPresentCurrentSwapchainImage()
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    requireNoFailedAcquire();
    if (mFrameInFlightIndex < 0 || !mAcquiredImageAwaitsPresent) {
        // Before the first wait no image is acquired and no slot is chosen; after a present, the
        // image is the presentation engine's and the fence is signalled or about to be.
        FATAL_ERROR("There is no swapchain image to present. Have you called gfxWaitForNextSwapchainImage beforehand?");
    }
    // A batch of its own signals the end of the frame's work, so the fence covers everything
    // submitted since the wait.
    const vk::Semaphore renderFinished = mRenderFinishedSemaphores[mCurrentSwapChainImageIndex].get();
    vk::Queue(mQueue).submit(vk::SubmitInfo({}, {}, {}, renderFinished), mSyncHostWithDeviceFence[mFrameInFlightIndex].get(),
                             mDispatchLoader);
    mAcquiredImageAwaitsPresent = false; // the fence will be signalled again
    const vk::SwapchainKHR swapchain(mSwapchainConfig.swapchainHandle);
    const vk::Result presented =
        vk::Queue(mQueue).presentKHR(vk::PresentInfoKHR(renderFinished, swapchain, mCurrentSwapChainImageIndex), mDispatchLoader);
    reportIfSuboptimal(presented, "the present in gfxPresentCurrentSwapchainImage"); // anything but success or suboptimal has thrown
    mImagesInFlightFenceIndices[mCurrentSwapChainImageIndex] = mFrameInFlightIndex;
}

// ================================================================================================
// Graphics pipelines and hot reloading
// ================================================================================================

VkPipeline getGraphicsPipelineOrItsSurrogate(VkPipeline pipeline)
{
    const auto surrogate = mPipelineSurrogates.find(pipeline);
    return surrogate != mPipelineSurrogates.end() ? surrogate->second : pipeline;
}

namespace {
// One compiled stage of a pipeline being built, under the name its messages give it.
struct CompiledStage {
    std::string name;
    std::vector<uint32_t> words; ///< empty when the source did not compile (already reported)
    vk::ShaderStageFlagBits stage;
};

// What the framework's device offers its shaders. A device does not tell which features it was
// created with, so the framework takes those it has as enabled. Extensions it can tell: a command of
// an extension the device was not created with resolves to nothing. maintenance4 counts as on when
// the device has the feature and was created with its extension.
ShaderDevice frameworkShaderDevice()
{
    ShaderDevice device;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(mPhysicalDevice, &properties);
    device.limits = properties.limits;
    vkGetPhysicalDeviceFeatures(mPhysicalDevice, &device.features);
    const std::pair<const char*, const char*> commandOfExtension[] = {
        {"VK_NV_mesh_shader", "vkCmdDrawMeshTasksNV"},
        {"VK_EXT_mesh_shader", "vkCmdDrawMeshTasksEXT"},
        {"VK_NV_ray_tracing", "vkCreateAccelerationStructureNV"},
        {"VK_KHR_ray_tracing_pipeline", "vkCmdTraceRaysKHR"},
        {"VK_KHR_ray_query", "vkCreateAccelerationStructureKHR"}, // it has no commands; it needs this extension's
        {"VK_KHR_maintenance4", "vkGetDeviceBufferMemoryRequirementsKHR"},
    };
    for (const auto& [extension, command] : commandOfExtension) {
        if (vkGetDeviceProcAddr(mDevice, command) != nullptr) {
            device.extensions.push_back(extension);
        }
    }
    const bool maintenance4Extension =
        std::find(device.extensions.begin(), device.extensions.end(), "VK_KHR_maintenance4") != device.extensions.end();
    device.maintenance4 = maintenance4Extension && deviceOffersMaintenance4(mPhysicalDevice);
    return device;
}

// Whether the two stages fit the pipeline that `config` describes, by the interface check the game
// makes of its own shaders: every descriptor a stage reads is a binding of set 0 of a type it can
// be read as, given to that stage; every vertex input has an attribute; no push constants; every
// fragment input is written by the vertex stage. A shader that compiles but does not fit would
// otherwise reach the driver, which may draw nothing or crash (a sampler without its binding). The
// first misfit is printed as the shader's rejection.
bool stagesFitPipeline(const GfxGraphicsPipelineConfig& config, const CompiledStage& vertex, const CompiledStage& fragment)
{
    PipelineShaderLayout layout;
    layout.setZeroBindings = config.descriptorBindings;
    layout.vertexAttributes = config.vertexAttributes;
    layout.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; // no push-constant ranges: the layout has none
    const ShaderDevice device = frameworkShaderDevice();

    ShaderModuleInterface interfaces[2];
    const CompiledStage* stages[2] = {&vertex, &fragment};
    for (size_t i = 0; i < 2; ++i) {
        const auto stage = static_cast<VkShaderStageFlagBits>(stages[i]->stage);
        const ShaderModuleInterface* earlier = i > 0 ? &interfaces[i - 1] : nullptr;
        const std::string reason = checkPipelineStage(stages[i]->words, stage, layout, device, earlier, interfaces[i]);
        if (!reason.empty()) {
            REPORT_ERROR("Shader[" << stages[i]->name << "] is rejected: " << reason);
            return false;
        }
    }
    return true;
}
} // namespace

VkPipeline createGraphicsPipelineInternal(const GfxGraphicsPipelineConfig& config, bool fromMemory)
{
    // 1. Shader code, then modules. The basic pipeline comes from memory before the framework
    //    counts as initialised, so only the file path tests the flag. Both stages are compiled and
    //    checked against the pipeline before any module is made. Each module is owned here from
    //    the moment it exists, so that every way out (a failing Vulkan call below) releases it;
    //    the vertex module's owner is declared first and so releases it last.
    if (!fromMemory && !mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    const vk::Device device(mDevice);
    const auto compileStage = [&](const char* shader, const char* nameInMemory, vk::ShaderStageFlagBits stage) {
        CompiledStage compiled{fromMemory ? nameInMemory : shader, {}, stage};
        compiled.words = checkedSpirvOf(fromMemory ? std::string(shader) : shaderSourceFromFile(shader), compiled.name, stage);
        return compiled;
    };
    const CompiledStage vertexCode = compileStage(config.vertexShader, "vertex shader from memory", vk::ShaderStageFlagBits::eVertex);
    if (vertexCode.words.empty()) {
        return VK_NULL_HANDLE;
    }
    const CompiledStage fragmentCode =
        compileStage(config.fragmentShader, "fragment shader from memory", vk::ShaderStageFlagBits::eFragment);
    if (fragmentCode.words.empty() || !stagesFitPipeline(config, vertexCode, fragmentCode)) {
        return VK_NULL_HANDLE;
    }
    const auto loadStage = [&](const CompiledStage& code) {
        return loadShaderFromSpirvAndCreateShaderModuleAndStageInfo(code.words.data(), code.words.size() * sizeof(uint32_t), code.stage);
    };
    const auto ownModule = [&](const GfxShaderStageAndModule& stage) {
        return GfxUniqueHandle<vk::ShaderModule>(std::get<1>(stage),
                                                 vk::ObjectDestroy<vk::Device, vk::DispatchLoaderStatic>(device, nullptr, mDispatchLoader));
    };
    const GfxShaderStageAndModule vertex = loadStage(vertexCode);
    GfxUniqueHandle<vk::ShaderModule> vertexModule = ownModule(vertex);
    const GfxShaderStageAndModule fragment = loadStage(fragmentCode);
    GfxUniqueHandle<vk::ShaderModule> fragmentModule = ownModule(fragment);

    // 2. Fixed states: static viewport and scissor over the whole swapchain image.
    std::vector<vk::VertexInputBindingDescription> bindings(config.vertexBindings.begin(), config.vertexBindings.end());
    std::vector<vk::VertexInputAttributeDescription> attributes(config.vertexAttributes.begin(), config.vertexAttributes.end());
    const vk::PipelineVertexInputStateCreateInfo vertexInput({}, bindings, attributes);
    const vk::PipelineInputAssemblyStateCreateInfo inputAssembly({}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);
    const VkExtent2D extent = mSwapchainConfig.imageExtent;
    const vk::Viewport viewport(0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f);
    const vk::Rect2D scissor({0, 0}, extent);
    const vk::PipelineViewportStateCreateInfo viewportState({}, viewport, scissor);
    const vk::PipelineRasterizationStateCreateInfo rasterization(
        {}, VK_FALSE, VK_FALSE, static_cast<vk::PolygonMode>(config.polygonMode), vk::CullModeFlags(config.cullMode),
        vk::FrontFace::eCounterClockwise, VK_FALSE, 0.0f, 0.0f, 0.0f, 1.0f);
    const vk::PipelineMultisampleStateCreateInfo multisample({}, vk::SampleCountFlagBits::e1, VK_FALSE, 0.0f, nullptr, VK_FALSE, VK_FALSE);
    const vk::PipelineDepthStencilStateCreateInfo depthStencil({}, mHasDepthAttachments, mHasDepthAttachments, vk::CompareOp::eLess,
                                                               VK_FALSE, VK_FALSE, {}, {}, 0.0f, 0.0f);
    const auto allChannels = vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG | vk::ColorComponentFlagBits::eB |
                             vk::ColorComponentFlagBits::eA;
    const vk::PipelineColorBlendAttachmentState blendAttachment =
        config.alphaBlending
            ? vk::PipelineColorBlendAttachmentState(VK_TRUE, vk::BlendFactor::eSrcAlpha, vk::BlendFactor::eOneMinusSrcAlpha,
                                                    vk::BlendOp::eAdd, vk::BlendFactor::eSrcAlpha, vk::BlendFactor::eOneMinusSrcAlpha,
                                                    vk::BlendOp::eAdd, allChannels)
            : vk::PipelineColorBlendAttachmentState(VK_FALSE, vk::BlendFactor::eZero, vk::BlendFactor::eZero, vk::BlendOp::eAdd,
                                                    vk::BlendFactor::eZero, vk::BlendFactor::eZero, vk::BlendOp::eAdd, allChannels);
    const vk::PipelineColorBlendStateCreateInfo colorBlend({}, VK_FALSE, vk::LogicOp::eClear, blendAttachment, {0.0f, 0.0f, 0.0f, 0.0f});

    // 3., 4. The pipeline's own layouts.
    std::vector<vk::DescriptorSetLayoutBinding> descriptorBindings(config.descriptorBindings.begin(), config.descriptorBindings.end());
    auto setLayout = device.createDescriptorSetLayoutUnique(vk::DescriptorSetLayoutCreateInfo({}, descriptorBindings), nullptr, mDispatchLoader);
    const vk::DescriptorSetLayout setLayoutHandle = setLayout.get();
    auto pipelineLayout =
        device.createPipelineLayoutUnique(vk::PipelineLayoutCreateInfo({}, setLayoutHandle, {}), nullptr, mDispatchLoader);

    // 5. The pipeline, vertex stage first.
    const std::array<vk::PipelineShaderStageCreateInfo, 2> stages = {std::get<0>(vertex), std::get<0>(fragment)};
    const vk::GraphicsPipelineCreateInfo pipelineInfo({}, stages, &vertexInput, &inputAssembly, nullptr, &viewportState, &rasterization,
                                                      &multisample, &depthStencil, &colorBlend, nullptr, pipelineLayout.get(),
                                                      mRenderpass.get(), 0, nullptr, -1);
    const vk::ResultValue<vk::Pipeline> created = device.createGraphicsPipeline(nullptr, pipelineInfo, nullptr, mDispatchLoader);

    // 6. The modules are built into the pipeline and no longer needed.
    fragmentModule.reset();
    vertexModule.reset();

    // 7. Layouts under the new handle; a reused handle value replaces (and destroys) stale ones.
    const VkPipeline pipeline = created.value;
    mPipelineLayouts[pipeline] = std::make_tuple(std::move(setLayout), std::move(pipelineLayout));
    mDestroyedPipelines.erase(pipeline); // a recycled value names this live pipeline now
    return pipeline;
}

VkPipeline gfxCreateGraphicsPipeline(const GfxGraphicsPipelineConfig& config, bool fromMemory)
{
    if (fromMemory && !mFrameworkInitialized) {
        // Without initialisation there is no device, render pass or compiler to build with.
        FATAL_ERROR(kNotInitializedMessage);
    }
    const VkPipeline pipeline = createGraphicsPipelineInternal(config, fromMemory);
    if (pipeline == VK_NULL_HANDLE) {
        FATAL_ERROR("Failed to create graphics pipeline. Check console output if there were any problems with shader compilation!");
    }
    mUserKnownPipelines[pipeline] = std::make_tuple(config, std::string(config.vertexShader), std::string(config.fragmentShader), fromMemory);
    return pipeline;
}

void destroyGraphicsPipelineInternal(VkPipeline pipeline)
{
    vkDestroyPipeline(mDevice, pipeline, nullptr);
    mPipelineGraveyard.erase(std::remove_if(mPipelineGraveyard.begin(), mPipelineGraveyard.end(),
                                            [&](const auto& entry) { return std::get<1>(entry) == pipeline; }),
                             mPipelineGraveyard.end());
    for (auto entry = mPipelineSurrogates.begin(); entry != mPipelineSurrogates.end();) {
        entry = entry->second == pipeline ? mPipelineSurrogates.erase(entry) : std::next(entry);
    }
}

namespace {
// A registered handle is the key of its pipeline's entries for as long as the pipeline is
// registered. The object first created under it therefore outlives its retirement by a hot
// reload: were it destroyed, the driver could hand the same handle value to a later pipeline,
// which would then take over this one's entries. Its delay in the graveyard still protects the
// frames that used it; afterwards it merely waits, unused, for gfxDestroyGraphicsPipeline.
bool holdsARegistration(VkPipeline pipeline)
{
    return mUserKnownPipelines.count(pipeline) != 0;
}

bool waitsInTheGraveyard(VkPipeline pipeline)
{
    return std::any_of(mPipelineGraveyard.begin(), mPipelineGraveyard.end(),
                       [&](const auto& entry) { return std::get<1>(entry) == pipeline; });
}

// The graveyard's front entry has served its delay: destroyed, unless it still holds a registration.
void buryFrontOfGraveyard()
{
    const VkPipeline pipeline = std::get<1>(mPipelineGraveyard.front());
    if (holdsARegistration(pipeline)) {
        mPipelineGraveyard.pop_front();
    } else {
        destroyGraphicsPipelineInternal(pipeline);
    }
}
} // namespace

void gfxDestroyGraphicsPipeline(VkPipeline pipeline)
{
    if (!mFrameworkInitialized) {
        fatalDestroyerAfterTearDown("gfxDestroyGraphicsPipeline");
    }
    // Only a pipeline the registry holds is destroyed: destroying anything else a second time (or
    // the built-in pipeline, which the tear-down destroys) would free the driver's object twice.
    if (pipeline == mBasicPipeline && pipeline != VK_NULL_HANDLE) {
        REPORT_WARNING("The VkPipeline passed to gfxDestroyGraphicsPipeline is the framework's built-in pipeline (gfxGetBasicPipeline()), "
                       "which gfxDestroyFramework destroys. It is not destroyed here.");
        return;
    }
    if (!holdsARegistration(pipeline)) {
        if (mDestroyedPipelines.count(pipeline) != 0) {
            REPORT_WARNING("The VkPipeline passed to gfxDestroyGraphicsPipeline has been destroyed already. A pipeline is destroyed once; "
                           "it is not destroyed again.");
        } else {
            REPORT_WARNING("The VkPipeline passed to gfxDestroyGraphicsPipeline has not been created with gfxCreateGraphicsPipeline(...). "
                           "Only pipelines made by it are destroyed here; this one is not.");
        }
        return;
    }
    // A submitted frame may still draw with it, and Vulkan forbids destroying it before that frame
    // is done (the buffer and image destroyers wait for the same reason).
    VK_CHECK(vkDeviceWaitIdle(mDevice));
    mDestroyedPipelines.insert(pipeline);
    const VkPipeline current = getGraphicsPipelineOrItsSurrogate(pipeline);
    destroyGraphicsPipelineInternal(current);
    mUserKnownPipelines.erase(pipeline);
    mPipelineSurrogates.erase(pipeline);
    // The first-built object of a reloaded pipeline: still in the graveyard, later frame starts
    // destroy it as usual; past its delay, nothing uses it any more.
    if (current != pipeline && !waitsInTheGraveyard(pipeline)) {
        destroyGraphicsPipelineInternal(pipeline);
    }
}

void gfxCmdBindPipeline(VkCommandBuffer commandBuffer, VkPipelineBindPoint bindPoint, VkPipeline pipeline)
{
    requireRecordingIfFrameCommandBuffer(commandBuffer, "gfxCmdBindPipeline");
    // A driver would record (and later run) whatever the handle points to.
    if (pipeline == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid VkPipeline passed to gfxCmdBindPipeline");
    }
    if (mDestroyedPipelines.count(pipeline) != 0) {
        FATAL_ERROR("The VkPipeline passed to gfxCmdBindPipeline has been destroyed with gfxDestroyGraphicsPipeline. Create a pipeline "
                    "again before binding it!");
    }
    vkCmdBindPipeline(commandBuffer, bindPoint, getGraphicsPipelineOrItsSurrogate(pipeline));
}

namespace {
VkPipelineLayout layoutOfNewestVersion(VkPipeline pipeline)
{
    const auto layouts = mPipelineLayouts.find(getGraphicsPipelineOrItsSurrogate(pipeline));
    if (layouts == mPipelineLayouts.end()) {
        FATAL_ERROR("Couldn't find the VkPipeline passed to gfxBindDescriptorSetToPipeline. Is it a valid handle and has it been created "
                    "with gfxCreateGraphicsPipeline(...)?");
    }
    return std::get<1>(layouts->second).get();
}
} // namespace

VkPipelineLayout gfxGetLayoutForPipeline(VkPipeline pipeline)
{
    return layoutOfNewestVersion(pipeline);
}

void gfxBindDescriptorSetToPipeline(VkDescriptorSet descriptorSet, VkPipeline pipeline)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    if (mSingleUseCommandBuffers.empty()) {
        FATAL_ERROR(kNothingToRecordIntoMessage);
    }
    requireRecordingIfFrameCommandBuffer(mSingleUseCommandBuffers.back().get(), "gfxBindDescriptorSetToPipeline");
    const VkPipelineLayout layout = layoutOfNewestVersion(pipeline);
    vkCmdBindDescriptorSets(mSingleUseCommandBuffers.back().get(), VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &descriptorSet, 0,
                            nullptr);
}

void gfxEnablePipelineHotReloading(GLFWwindow* window, int32_t key, int32_t mods)
{
    if (window == nullptr) {
        FATAL_ERROR("Invalid GLFWwindow passed to gfxEnablePipelineHotReloading: the window is null");
    }
    mKeyForShaderHotReloading = key;
    mCallbackWindow = window;
    mModKeysForShaderHotReloading = mods;
    const GLFWkeyfun previous = glfwSetKeyCallback(window, pipelineHotReloadingCallback);
    if (previous != pipelineHotReloadingCallback) {
        mPreviousKeyCallback = previous; // never ourselves, so events are not forwarded in a circle
    }
}

namespace {
// The binding goes without a call to GLFW, as the window may be destroyed already. The framework's
// callback stays installed wherever it is, and from now on only forwards every event to the
// callback installed before it.
void switchOffHotReloadingKey()
{
    mCallbackWindow = nullptr;
    mKeyForShaderHotReloading = 0;
    mModKeysForShaderHotReloading = 0;
}
} // namespace

void pipelineHotReloadingCallback(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    const bool switchedOn = mCallbackWindow != nullptr; // no longer after gfxDestroyFramework
    if (switchedOn && action == GLFW_RELEASE && key == mKeyForShaderHotReloading && mods == mModKeysForShaderHotReloading) {
        gfxHotReloadPipelines();
    }
    if (mPreviousKeyCallback != nullptr) {
        mPreviousKeyCallback(switchedOn ? mCallbackWindow : window, key, scancode, action, mods);
    }
}

void gfxHotReloadPipelines()
{
    REPORT_LOG("About to hot-reload " << mUserKnownPipelines.size() << " known graphics pipelines...");
    for (auto& [registered, known] : mUserKnownPipelines) {
        auto& [config, vertexShader, fragmentShader, fromMemory] = known;
        if (!mFrameworkInitialized) {
            // After tear-down there is nothing to build with, from files or from memory alike.
            FATAL_ERROR(kNotInitializedMessage);
        }
        // Our own copies: the caller's strings may be long gone.
        config.vertexShader = vertexShader.c_str();
        config.fragmentShader = fragmentShader.c_str();
        const VkPipeline rebuilt = createGraphicsPipelineInternal(config, fromMemory);
        if (rebuilt == VK_NULL_HANDLE) {
            continue; // the compiler has said why; the last good version stays in use
        }
        // Recorded but unfinished frames may still use the current version: retire it with a delay.
        mPipelineGraveyard.emplace_back(mFrameId + 1, getGraphicsPipelineOrItsSurrogate(registered));
        mPipelineSurrogates[registered] = rebuilt;
    }
}

void destroyOutdatedPipelines()
{
    while (!mPipelineGraveyard.empty() && std::get<0>(mPipelineGraveyard.front()) < mFrameId) {
        buryFrontOfGraveyard();
    }
}

// ================================================================================================
// Memory, buffers and images
// ================================================================================================

namespace {
VkPhysicalDeviceMemoryProperties memoryPropertiesOf(VkPhysicalDevice physicalDevice)
{
    // Without a physical device (nothing handed over yet) there is no memory type to choose from.
    VkPhysicalDeviceMemoryProperties properties{};
    if (physicalDevice != VK_NULL_HANDLE) {
        vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    }
    return properties;
}

// The three requirement values as the memory messages show them: alignment, type bits, size.
std::string requirementsText(const vk::MemoryRequirements& requirements)
{
    std::ostringstream text;
    text << "[" << requirements.alignment << ", " << requirements.memoryTypeBits << ", " << requirements.size << "]";
    return text.str();
}

void destroyTrackedBuffer(std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>>& trackedBuffers, VkBuffer buffer,
                          const char* notFoundMessage)
{
    // Submitted frames may still read the buffer, and a driver would read freed memory then.
    VK_CHECK(vkDeviceWaitIdle(mDevice));
    const auto entry = trackedBuffers.find(buffer);
    if (entry != trackedBuffers.end()) {
        trackedBuffers.erase(entry); // frees the memory on its own device
        if (&trackedBuffers == &mHostCoherentBuffersWithBackingMemory) {
            mHostCoherentBufferSizes.erase(buffer);
        }
    } else {
        REPORT_WARNING(notFoundMessage);
    }
    vkDestroyBuffer(mDevice, buffer, nullptr);
}

// Fatal for a buffer of no bytes, which Vulkan does not allow (an OBJ file without faces gives
// an empty index list); `creator` is the call that was given the size.
void requireBufferSize(VkDeviceSize size, const char* creator)
{
    if (size == 0) {
        FATAL_ERROR("Invalid buffer size[0] passed to " << creator << "(...). A buffer needs at least 1 byte.");
    }
}

VkBuffer createTrackedBuffer(std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>>& trackedBuffers, VkDeviceSize size,
                             VkBufferUsageFlags usage, vk::MemoryPropertyFlags flags, const char* creator)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    requireBufferSize(size, creator);
    const vk::Device device(mDevice);
    const vk::BufferCreateInfo createInfo({}, size, vk::BufferUsageFlags(usage), vk::SharingMode::eExclusive);
    // Owned until it is tracked, so that a failing allocation or bind does not leak the buffer.
    GfxUniqueHandle<vk::Buffer> buffer(device.createBuffer(createInfo, nullptr, mDispatchLoader),
                                       vk::ObjectDestroy<vk::Device, vk::DispatchLoaderStatic>(device, nullptr, mDispatchLoader));
    auto memory = gfxAllocateMemoryForGivenRequirements(size, device.getBufferMemoryRequirements(buffer.get(), mDispatchLoader), flags);
    device.bindBufferMemory(buffer.get(), memory.get(), 0, mDispatchLoader);
    const VkBuffer handle = buffer.release();
    trackedBuffers[handle] = std::move(memory);
    if (&trackedBuffers == &mHostCoherentBuffersWithBackingMemory) {
        mHostCoherentBufferSizes[handle] = size; // what a copy into it may fill
    }
    return handle;
}
} // namespace

uint32_t gfxChooseMemoryTypeOnLargestHeap(const VkPhysicalDeviceMemoryProperties& memoryProperties, uint32_t memoryTypeBits,
                                          VkMemoryPropertyFlags flags)
{
    uint32_t chosen = UINT32_MAX;
    VkDeviceSize largestHeap = 0; // a heap must be strictly larger than this to win, so size 0 never does
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        const VkMemoryType& type = memoryProperties.memoryTypes[i];
        // Any one requested property bit suffices, not all of them.
        if ((memoryTypeBits & (1u << i)) == 0 || (type.propertyFlags & flags) == 0) {
            continue;
        }
        const VkDeviceSize heapSize = memoryProperties.memoryHeaps[type.heapIndex].size;
        if (heapSize > largestHeap) {
            largestHeap = heapSize;
            chosen = i;
        }
    }
    return chosen;
}

vk::MemoryAllocateInfo gfxCreateMemoryAllocateInfo(VkDeviceSize size, vk::MemoryRequirements requirements, vk::MemoryPropertyFlags flags)
{
    if (mPhysicalDevice == VK_NULL_HANDLE) {
        // Without it there is no memory type to choose from, which the message below would blame
        // on the requirements.
        FATAL_ERROR("No physical device has been handed over to the framework, so there is no memory type to choose from. Ensure "
                    "to invoke gfxInitFramework beforehand!");
    }
    const uint32_t typeIndex = gfxChooseMemoryTypeOnLargestHeap(memoryPropertiesOf(mPhysicalDevice), requirements.memoryTypeBits,
                                                               static_cast<VkMemoryPropertyFlags>(flags));
    if (typeIndex == UINT32_MAX) {
        FATAL_ERROR("ERROR: Couldn't find suitable memory of size[" << size << "] and requirements" << requirementsText(requirements));
    }
    return vk::MemoryAllocateInfo(std::max(size, requirements.size), typeIndex);
}

VkMemoryAllocateInfo gfxCreateMemoryAllocateInfo(VkDeviceSize size, VkMemoryRequirements requirements, VkMemoryPropertyFlags flags)
{
    return gfxCreateMemoryAllocateInfo(size, vk::MemoryRequirements(requirements), vk::MemoryPropertyFlags(flags));
}

vk::UniqueHandle<vk::DeviceMemory, vk::DispatchLoaderStatic> gfxAllocateMemoryForGivenRequirements(
    VkDeviceSize size, vk::MemoryRequirements requirements, vk::MemoryPropertyFlags flags)
{
    const vk::MemoryAllocateInfo allocateInfo = gfxCreateMemoryAllocateInfo(size, requirements, flags);
    return vk::Device(mDevice).allocateMemoryUnique(allocateInfo, nullptr, mDispatchLoader);
}

VkDeviceMemory gfxAllocateMemoryForGivenRequirements(VkDeviceSize size, VkMemoryRequirements requirements, VkMemoryPropertyFlags flags)
{
    const VkMemoryAllocateInfo allocateInfo = gfxCreateMemoryAllocateInfo(size, requirements, flags);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const VkResult result = vkAllocateMemory(mDevice, &allocateInfo, nullptr, &memory);
    if (result != VK_SUCCESS) {
        FATAL_ERROR("Error allocating memory of size [" << size << "] and requirements" << requirementsText(vk::MemoryRequirements(requirements))
                                                        << "\n    Error Code: " << to_string(result));
    }
    return memory;
}

VkBuffer gfxCreateDeviceLocalBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage)
{
    return createTrackedBuffer(mDeviceLocalBuffersWithBackingMemory, size, usage, vk::MemoryPropertyFlagBits::eDeviceLocal,
                               "gfxCreateDeviceLocalBufferWithBackingMemory");
}

VkBuffer gfxCreateHostCoherentBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage)
{
    return createTrackedBuffer(mHostCoherentBuffersWithBackingMemory, size, usage,
                               vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                               "gfxCreateHostCoherentBufferWithBackingMemory");
}

void gfxCopyDataIntoHostCoherentBuffer(VkBuffer buffer, VkDeviceSize offset, const void* data, VkDeviceSize size)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    if (buffer == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid buffer handle passed to gfxCopyDataIntoHostCoherentBuffer(...)");
    }
    const auto entry = mHostCoherentBuffersWithBackingMemory.find(buffer);
    if (entry == mHostCoherentBuffersWithBackingMemory.end()) {
        FATAL_ERROR("Couldn't find backing memory for the given VkBuffer => Can't copy data. Have you created the buffer via "
                    "gfxCreateHostCoherentBufferWithBackingMemory(...)?");
    }
    // Bytes past the buffer's end would land in whatever the driver keeps there (a member added to
    // a uniform struct but not to its buffer, say), and the heap breaks somewhere else much later.
    const auto known = mHostCoherentBufferSizes.find(buffer);
    if (known != mHostCoherentBufferSizes.end() && (offset > known->second || size > known->second - offset)) {
        FATAL_ERROR("gfxCopyDataIntoHostCoherentBuffer(...) was asked to copy " << size << " bytes at offset " << offset
                                                                                << " into a VkBuffer of " << known->second
                                                                                << " bytes: offset + size must not exceed the buffer's size.");
    }
    const vk::Device device(mDevice);
    void* mapped = device.mapMemory(entry->second.get(), offset, size, {}, mDispatchLoader);
    std::memcpy(mapped, data, static_cast<size_t>(size));
    device.unmapMemory(entry->second.get(), mDispatchLoader); // host-coherent: no flush needed
}

void gfxCopyDataIntoHostCoherentBuffer(VkBuffer buffer, const void* data, VkDeviceSize size)
{
    gfxCopyDataIntoHostCoherentBuffer(buffer, 0, data, size);
}

VkBuffer gfxCreateHostCoherentBufferAndUploadData(const void* data, VkDeviceSize size, VkBufferUsageFlags usage)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    requireBufferSize(size, "gfxCreateHostCoherentBufferAndUploadData");
    const VkBuffer buffer = gfxCreateHostCoherentBufferWithBackingMemory(size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    gfxCopyDataIntoHostCoherentBuffer(buffer, 0, data, size);
    return buffer;
}

void gfxDestroyDeviceLocalBufferAndItsBackingMemory(VkBuffer buffer)
{
    if (!mFrameworkInitialized) {
        fatalDestroyerAfterTearDown("gfxDestroyDeviceLocalBufferAndItsBackingMemory");
    }
    if (buffer == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid buffer handle passed to gfxDestroyDeviceLocalBufferAndItsBackingMemory(...)");
    }
    destroyTrackedBuffer(mDeviceLocalBuffersWithBackingMemory, buffer,
                         "VkDeviceMemory for the given VkBuffer not found. Are you sure that you have created this buffer with "
                         "gfxCreateDeviceLocalBufferWithBackingMemory(...)? Are you sure that you haven't already destroyed this VkBuffer?");
}

void gfxDestroyHostCoherentBufferAndItsBackingMemory(VkBuffer buffer)
{
    if (!mFrameworkInitialized) {
        fatalDestroyerAfterTearDown("gfxDestroyHostCoherentBufferAndItsBackingMemory");
    }
    if (buffer == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid buffer handle passed to gfxDestroyHostCoherentBufferAndItsBackingMemory(...)");
    }
    destroyTrackedBuffer(mHostCoherentBuffersWithBackingMemory, buffer,
                         "VkDeviceMemory for the given VkBuffer not found. Are you sure that you have created this buffer with "
                         "gfxCreateHostCoherentBufferWithBackingMemory(...)? Are you sure that you haven't already destroyed this VkBuffer?");
}

VkImage gfxCreateDeviceLocalImageWithBackingMemory(VkPhysicalDevice physicalDevice, VkDevice device, uint32_t width, uint32_t height,
                                                   VkFormat format, VkImageUsageFlags usage, uint32_t arrayLayers, VkImageCreateFlags flags)
{
    // Vulkan allows no empty image (an OBJ file without faces can make one), and a driver may
    // crash on it.
    if (width == 0 || height == 0) {
        FATAL_ERROR("Invalid image extent[" << width << " x " << height
                                            << "] passed to gfxCreateDeviceLocalImageWithBackingMemory(...). An image needs at least 1 x 1 "
                                               "texels.");
    }
    if (arrayLayers == 0) {
        FATAL_ERROR("Invalid number of array layers[0] passed to gfxCreateDeviceLocalImageWithBackingMemory(...). An image needs at "
                    "least 1 layer.");
    }
    // The full mip chain down to 1 x 1 along the longer side.
    const uint32_t longerSide = std::max(std::max(width, height), 1u);
    const uint32_t mipLevels = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(longerSide)))) + 1;

    const vk::Device vkDevice(device);
    const vk::ImageCreateInfo createInfo(vk::ImageCreateFlags(flags), vk::ImageType::e2D, static_cast<vk::Format>(format),
                                         vk::Extent3D(width, height, 1), mipLevels, arrayLayers, vk::SampleCountFlagBits::e1,
                                         vk::ImageTiling::eOptimal, vk::ImageUsageFlags(usage), vk::SharingMode::eExclusive, {},
                                         vk::ImageLayout::eUndefined);
    // Owned until it is tracked, so that a failing allocation or bind does not leak the image.
    GfxUniqueHandle<vk::Image> image(vkDevice.createImage(createInfo, nullptr, mDispatchLoader),
                                     vk::ObjectDestroy<vk::Device, vk::DispatchLoaderStatic>(vkDevice, nullptr, mDispatchLoader));
    const vk::MemoryRequirements requirements = vkDevice.getImageMemoryRequirements(image.get(), mDispatchLoader);
    const uint32_t typeIndex = gfxChooseMemoryTypeOnLargestHeap(memoryPropertiesOf(physicalDevice), requirements.memoryTypeBits,
                                                               VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (typeIndex == UINT32_MAX) {
        FATAL_ERROR("ERROR: Couldn't find suitable memory for image, requirements" << requirementsText(requirements));
    }
    auto memory = vkDevice.allocateMemoryUnique(vk::MemoryAllocateInfo(requirements.size, typeIndex), nullptr, mDispatchLoader);
    vkDevice.bindImageMemory(image.get(), memory.get(), 0, mDispatchLoader);
    const VkImage handle = image.release();
    mImagesWithBackingMemory[handle] = std::move(memory);
    return handle;
}

VkImage gfxCreateDeviceLocalImageWithBackingMemory(VkPhysicalDevice physicalDevice, VkDevice device, uint32_t width, uint32_t height,
                                                   VkFormat format, VkImageUsageFlags usage)
{
    return gfxCreateDeviceLocalImageWithBackingMemory(physicalDevice, device, width, height, format, usage, 1, 0);
}

VkImage gfxCreateDeviceLocalImageWithBackingMemory(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage)
{
    return gfxCreateDeviceLocalImageWithBackingMemory(width, height, format, usage, 1, 0);
}

VkImage gfxCreateDeviceLocalImageWithBackingMemory(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage,
                                                   uint32_t arrayLayers, VkImageCreateFlags flags)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    return gfxCreateDeviceLocalImageWithBackingMemory(mPhysicalDevice, mDevice, width, height, format, usage, arrayLayers, flags);
}

void gfxDestroyDeviceLocalImageAndItsBackingMemory(VkImage image)
{
    // A tracked image knows its device, which is the caller's and outlives a tear-down: depth
    // images of a swapchain go after gfxDestroyFramework, together with their swapchain. Only an
    // untracked image needs the framework's device, and so an initialised framework.
    const auto entry = mImagesWithBackingMemory.find(image);
    const bool tracked = image != VK_NULL_HANDLE && entry != mImagesWithBackingMemory.end();
    if (!mFrameworkInitialized && !tracked) {
        fatalDestroyerAfterTearDown("gfxDestroyDeviceLocalImageAndItsBackingMemory");
    }
    if (image == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid image handle passed to gfxDestroyImageAndItsBackingMemory(...)");
    }
    const VkDevice device = tracked ? static_cast<VkDevice>(entry->second.getOwner()) : mDevice;
    // Submitted frames may still use the image, and a driver would touch freed memory then.
    VK_CHECK(vkDeviceWaitIdle(device));
    if (tracked) {
        mImagesWithBackingMemory.erase(entry); // frees the memory on its own device
    } else {
        REPORT_WARNING("VkDeviceMemory for the given VkImage not found. Are you sure that you have created this buffer with "
                       "gfxCreateDeviceLocalImageWithBackingMemory(...)? Are you sure that you haven't already destroyed this VkImage?");
    }
    vkDestroyImage(device, image, nullptr);
}

// ================================================================================================
// Reading files
// ================================================================================================
// Only a regular file is read. The open does not wait, as the asset look-up's does not: a FIFO
// would block it until a writer came, a device such as /dev/zero never ends, and a directory is no
// file at all. The test is made on what was opened, so the file cannot be swapped in between, and
// the bytes are read from that same descriptor.

namespace {
// Fatal unless `file`, opened from `path`, is a regular file open for reading; a file of another
// kind is named first.
void requireOpened(const AppOpenedFile& file, const std::string& path)
{
    if (file.isOpen()) {
        return;
    }
    if (!file.refusal().empty()) {
        REPORT_ERROR(file.refusal());
    }
    FATAL_ERROR("Unable to load file[" << path << "].");
}

// The rest of an opened file's bytes; a failing read is fatal with the system's reason first.
std::string readToEnd(const AppOpenedFile& file, const std::string& path)
{
    std::string content;
    if (!appReadToEnd(file.descriptor(), content)) {
        REPORT_ERROR("Reading '" << path << "' failed: " << std::strerror(errno));
        FATAL_ERROR("Unable to load file[" << path << "].");
    }
    return content;
}
} // namespace

// ================================================================================================
// GLSL compilation and shader modules
// ================================================================================================

namespace {
// glslang objects of one compilation, released on every return path.
struct GlslangCompilation {
    glslang_shader_t* shader = nullptr;
    glslang_program_t* program = nullptr;
    ~GlslangCompilation()
    {
        if (program != nullptr) glslang_program_delete(program);
        if (shader != nullptr) glslang_shader_delete(shader);
    }
};

// `program` is given for a link error: its reason is in the program's log, and the shader's own
// two logs are then mostly empty.
void printShaderErrorBlock(const char* failedStep, const std::string& name, glslang_stage_t stage, glslang_shader_t* shader,
                           glslang_program_t* program = nullptr)
{
    const char* log = glslang_shader_get_info_log(shader);
    const char* debugLog = glslang_shader_get_info_debug_log(shader);
    std::cout << "\nERROR:   Failed to " << failedStep << " shader[" << name << "] of kind[" << to_string(stage) << "]"
              << "\n         Log[" << (log ? log : "") << "]"
              << "\n         Debug-Log[" << (debugLog ? debugLog : "") << "]";
    const char* programLog = program != nullptr ? glslang_program_get_info_log(program) : nullptr;
    if (programLog != nullptr && programLog[0] != '\0') {
        std::cout << "\n         Program-Log[" << programLog << "]";
    }
    std::cout << std::endl;
}

// The stage description of a failed compilation: stage vertex, no module, no entry point.
GfxShaderStageAndModule failedShaderStage()
{
    return {vk::PipelineShaderStageCreateInfo({}, vk::ShaderStageFlagBits::eVertex, nullptr, nullptr), nullptr};
}
} // namespace

std::string to_string(glslang_stage_t stage)
{
    static constexpr const char* names[] = {
        "GLSLANG_STAGE_VERTEX",      "GLSLANG_STAGE_TESSCONTROL",  "GLSLANG_STAGE_TESSEVALUATION", "GLSLANG_STAGE_GEOMETRY",
        "GLSLANG_STAGE_FRAGMENT",    "GLSLANG_STAGE_COMPUTE",      "GLSLANG_STAGE_RAYGEN_NV",      "GLSLANG_STAGE_INTERSECT_NV",
        "GLSLANG_STAGE_ANYHIT_NV",   "GLSLANG_STAGE_CLOSESTHIT_NV", "GLSLANG_STAGE_MISS_NV",       "GLSLANG_STAGE_CALLABLE_NV",
        "GLSLANG_STAGE_TASK_NV",     "GLSLANG_STAGE_MESH_NV",
    };
    const auto index = static_cast<uint32_t>(stage);
    if (index < std::size(names)) {
        return names[index];
    }
    return std::to_string(static_cast<int32_t>(stage));
}

glslang_resource_t get_default_resource()
{
    return *glslang_default_resource();
}

bool gfxToGlslangStage(vk::ShaderStageFlagBits stage, glslang_stage_t& glslangStage)
{
    using S = vk::ShaderStageFlagBits;
    switch (stage) {
    case S::eVertex: glslangStage = GLSLANG_STAGE_VERTEX; return true;
    case S::eTessellationControl: glslangStage = GLSLANG_STAGE_TESSCONTROL; return true;
    case S::eTessellationEvaluation: glslangStage = GLSLANG_STAGE_TESSEVALUATION; return true;
    case S::eGeometry: glslangStage = GLSLANG_STAGE_GEOMETRY; return true;
    case S::eFragment: glslangStage = GLSLANG_STAGE_FRAGMENT; return true;
    case S::eCompute: glslangStage = GLSLANG_STAGE_COMPUTE; return true;
    case S::eRaygenKHR: glslangStage = GLSLANG_STAGE_RAYGEN; return true;
    case S::eIntersectionKHR: glslangStage = GLSLANG_STAGE_INTERSECT; return true;
    case S::eAnyHitKHR: glslangStage = GLSLANG_STAGE_ANYHIT; return true;
    case S::eClosestHitKHR: glslangStage = GLSLANG_STAGE_CLOSESTHIT; return true;
    case S::eMissKHR: glslangStage = GLSLANG_STAGE_MISS; return true;
    case S::eCallableKHR: glslangStage = GLSLANG_STAGE_CALLABLE; return true;
    case S::eTaskEXT: glslangStage = GLSLANG_STAGE_TASK; return true;
    case S::eMeshEXT: glslangStage = GLSLANG_STAGE_MESH; return true;
    default: return false;
    }
}

std::vector<uint32_t> compileShaderSourceToSpirv(const std::string& source, const std::string& name, glslang_stage_t stage)
{
    // glslang's published defaults, fetched once.
    static const glslang_resource_t defaultResources = get_default_resource();

    glslang_input_t input{};
    input.language = GLSLANG_SOURCE_GLSL;
    input.stage = stage;
    input.client = GLSLANG_CLIENT_VULKAN;
    input.client_version = GLSLANG_TARGET_VULKAN_1_1;
    input.target_language = GLSLANG_TARGET_SPV;
    input.target_language_version = GLSLANG_TARGET_SPV_1_3;
    input.code = source.c_str();
    input.default_version = 100;
    input.default_profile = GLSLANG_NO_PROFILE;
    input.force_default_version_and_profile = false;
    input.forward_compatible = false;
    input.messages = GLSLANG_MSG_DEFAULT_BIT;
    input.resource = &defaultResources;

    GlslangCompilation compilation;
    compilation.shader = glslang_shader_create(&input);
    if (!glslang_shader_preprocess(compilation.shader, &input)) {
        printShaderErrorBlock("preprocess", name, stage, compilation.shader);
        return {};
    }
    if (!glslang_shader_parse(compilation.shader, &input)) {
        printShaderErrorBlock("parse", name, stage, compilation.shader);
        return {};
    }
    compilation.program = glslang_program_create();
    glslang_program_add_shader(compilation.program, compilation.shader);
    if (!glslang_program_link(compilation.program, GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT)) {
        printShaderErrorBlock("link", name, stage, compilation.shader, compilation.program);
        return {};
    }
    glslang_program_SPIRV_generate(compilation.program, stage);
    const char* messages = glslang_program_SPIRV_get_messages(compilation.program);
    if (messages != nullptr && messages[0] != '\0') {
        std::cout << messages;
        std::cout << "\nINFO:    Got messages for shader[" << name << " of kind[" << to_string(stage) << "]"
                  << "\n         Message[" << messages << "]" << std::endl;
    }
    const unsigned int* words = glslang_program_SPIRV_get_ptr(compilation.program);
    return std::vector<uint32_t>(words, words + glslang_program_SPIRV_get_size(compilation.program));
}

GfxShaderStageAndModule loadShaderFromSpirvAndCreateShaderModuleAndStageInfo(const uint32_t* code, size_t codeSizeInBytes,
                                                                              vk::ShaderStageFlagBits stage)
{
    const vk::ShaderModule module =
        vk::Device(mDevice).createShaderModule(vk::ShaderModuleCreateInfo({}, codeSizeInBytes, code), nullptr, mDispatchLoader);
    return {vk::PipelineShaderStageCreateInfo({}, stage, module, "main"), module};
}

namespace {
// SPIR-V words of GLSL source, empty after a failure (already reported).
std::vector<uint32_t> checkedSpirvOf(const std::string& source, const std::string& name, vk::ShaderStageFlagBits stage)
{
    glslang_stage_t glslangStage{};
    if (!gfxToGlslangStage(stage, glslangStage)) {
        REPORT_ERROR("No GLSL stage for shader stage " << vk::to_string(stage) << " of shader[" << name << "]");
        return {};
    }
    std::vector<uint32_t> spirv = compileShaderSourceToSpirv(source, name, glslangStage);
    if (spirv.empty()) {
        return {};
    }
    // The compiler's words are checked as the game checks its shader files: a driver can crash on
    // code that glslang emits but the validator turns down (a rebuilt student shader on a hot
    // reload then leaves the running pipeline in place, as a compile error does).
    std::string rejection = checkSpirvModule(spirv, static_cast<VkShaderStageFlagBits>(stage));
    if (rejection.empty()) {
        rejection = checkDeviceSupport(spirv, frameworkShaderDevice());
    }
    if (!rejection.empty()) {
        REPORT_ERROR("Shader[" << name << "] is rejected: " << rejection);
        return {};
    }
    return spirv;
}

// The whole text of a shader file; fatal unless it is a regular file that opens.
std::string shaderSourceFromFile(const std::string& path)
{
    const AppOpenedFile file(path, "shader file");
    requireOpened(file, path);
    REPORT_LOG("Loading shader file from path[" << path << "]...");
    // Its size first: a file far larger than any shader would be read whole before glslang saw it.
    const std::string refusal = shaderSizeRefusal(file.size());
    if (!refusal.empty()) {
        REPORT_ERROR("Shader[" << path << "] is rejected: " << refusal);
        FATAL_ERROR("Unable to load file[" << path << "].");
    }
    return readToEnd(file, path);
}
} // namespace

GfxShaderStageAndModule loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(const std::string& source, const std::string& name,
                                                                              vk::ShaderStageFlagBits stage)
{
    const std::vector<uint32_t> spirv = checkedSpirvOf(source, name, stage);
    if (spirv.empty()) {
        return failedShaderStage();
    }
    return loadShaderFromSpirvAndCreateShaderModuleAndStageInfo(spirv.data(), spirv.size() * sizeof(uint32_t), stage);
}

GfxShaderStageAndModule loadShaderFromFileAndCreateShaderModuleAndStageInfo(const std::string& path, vk::ShaderStageFlagBits stage)
{
    const std::string source = shaderSourceFromFile(path);
    return loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(source, path, stage);
}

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

std::string loadModelFromFile(const std::string& path)
{
    const AppOpenedFile file(path, "model file");
    requireOpened(file, path);
    REPORT_LOG("Loading 3D model file from path[" << path << "]...");
    return readToEnd(file, path);
}

namespace {
// Whether element `index` of a flat list of `width`-component elements lies within the list.
bool hasElement(const std::vector<tinyobj::real_t>& components, size_t index, size_t width)
{
    return index < components.size() / width;
}

// An OBJ text as tinyobjloader reads it, triangulated or with its faces as written.
struct ParsedObj {
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::string warning;
};

ParsedObj parseObj(const std::string& path, const std::string& text, bool triangulate)
{
    std::istringstream stream(text);
    ParsedObj parsed;
    std::vector<tinyobj::material_t> materials;
    std::string error;
    // No material reader: material files named by the model are not read.
    if (!tinyobj::LoadObj(&parsed.attributes, &parsed.shapes, &materials, &parsed.warning, &error, &stream, nullptr, triangulate, true)) {
        FATAL_ERROR("Failed attempt to load model in OBJ format from [" << path << "]. Warning[" << parsed.warning << "], Error[" << error
                                                                       << "]");
    }
    return parsed;
}

// Fatal unless the corner names a position, a texture coordinate and a normal that the file has.
void requireCornerAttributes(const std::string& path, const ParsedObj& obj, const tinyobj::index_t& corner)
{
    if (corner.vertex_index < 0 || corner.normal_index < 0 || corner.texcoord_index < 0) {
        // The vertex layout needs all three; reading index -1 would leave the arrays.
        FATAL_ERROR("Failed attempt to load model in OBJ format from [" << path
                    << "]. Every face corner needs a position, a texture coordinate and a normal index.");
    }
    const auto p = static_cast<size_t>(corner.vertex_index);
    const auto t = static_cast<size_t>(corner.texcoord_index);
    const auto n = static_cast<size_t>(corner.normal_index);
    // tinyobjloader only warns about an index past the end of its list (and the list may be empty
    // altogether), so the corner is checked before it is read.
    const tinyobj::attrib_t& attributes = obj.attributes;
    if (!hasElement(attributes.vertices, p, 3) || !hasElement(attributes.texcoords, t, 2) || !hasElement(attributes.normals, n, 3)) {
        FATAL_ERROR("Failed attempt to load model in OBJ format from [" << path << "]. Warning[" << obj.warning
                    << "], Error[A face corner names position " << p + 1 << ", texture coordinate " << t + 1 << " and normal " << n + 1
                    << ", but the file has " << attributes.vertices.size() / 3 << " position(s), " << attributes.texcoords.size() / 2
                    << " texture coordinate(s) and " << attributes.normals.size() / 3 << " normal(s).]");
    }
}
} // namespace

GfxModelGeometry gfxLoadModelGeometry(const std::string& path)
{
    const std::string text = loadModelFromFile(path);
    {
        // tinyobjloader's triangulation drops a face of four corners that names a position the
        // file does not have (with a warning only), so the faces are checked as they are written
        // first: such a file is as broken as one with a triangle naming that position.
        const ParsedObj asWritten = parseObj(path, text, false);
        for (const tinyobj::shape_t& shape : asWritten.shapes) {
            for (const tinyobj::index_t& corner : shape.mesh.indices) {
                requireCornerAttributes(path, asWritten, corner);
            }
        }
    }
    const ParsedObj obj = parseObj(path, text, true);
    const tinyobj::attrib_t& attributes = obj.attributes;

    GfxModelGeometry geometry;
    for (const tinyobj::shape_t& shape : obj.shapes) {
        // Corners are shared within one shape only.
        std::map<std::tuple<int, int, int>, uint32_t> vertexOfCorner;
        for (const tinyobj::index_t& corner : shape.mesh.indices) {
            const auto key = std::make_tuple(corner.vertex_index, corner.normal_index, corner.texcoord_index);
            auto found = vertexOfCorner.find(key);
            if (found == vertexOfCorner.end()) {
                requireCornerAttributes(path, obj, corner);
                const auto p = static_cast<size_t>(corner.vertex_index);
                const auto t = static_cast<size_t>(corner.texcoord_index);
                const auto n = static_cast<size_t>(corner.normal_index);
                found = vertexOfCorner.emplace(key, static_cast<uint32_t>(geometry.positions.size())).first;
                geometry.positions.emplace_back(attributes.vertices[3 * p], attributes.vertices[3 * p + 1], attributes.vertices[3 * p + 2]);
                geometry.textureCoordinates.emplace_back(attributes.texcoords[2 * t], 1.0f - attributes.texcoords[2 * t + 1]);
                geometry.normals.emplace_back(attributes.normals[3 * n], attributes.normals[3 * n + 1], attributes.normals[3 * n + 2]);
            }
            geometry.indices.push_back(found->second);
        }
    }
    return geometry;
}

VkBuffer gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(const char* path, uint32_t face, uint32_t level)
{
    // Tested here too, so that the log line comes only for a file that the reader will read.
    requireOpened(AppOpenedFile(path, "DDS image file"), path);
    REPORT_LOG("Loading DDS image file from path[" << path << "]...");
    GfxDdsImage image = loadDdsImageWithGli(path, level);
    if (face >= image.texture.faces()) {
        FATAL_ERROR("The specified face[" << face << "] is not available in the DDS image file at path[" << path << "], which has "
                                          << image.texture.faces() << " face(s).");
    }
    const void* bytes = image.texture.data(0, face, level);
    const auto size = static_cast<VkDeviceSize>(image.texture.size(level));
    const VkBuffer buffer =
        gfxCreateHostCoherentBufferWithBackingMemory(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    gfxCopyDataIntoHostCoherentBuffer(buffer, 0, bytes, size);
    return buffer;
}

VkBuffer gfxLoadDdsImageLevelIntoHostCoherentBuffer(const char* path, uint32_t level)
{
    return gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(path, 0, level);
}

VkBuffer gfxLoadDdsImageIntoHostCoherentBuffer(const char* path)
{
    return gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(path, 0, 0);
}

glm::mat4 gfxCreatePerspectiveProjectionMatrix(float fovy, float aspect, float near, float far)
{
    // From right-handed y-up view space to Vulkan's y-down clip space: a half turn about x.
    static const glm::mat4 sInverseRotateAroundXFrom_RH_Yup_to_RH_Ydown =
        glm::inverse(glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 0, 0, 1)));
    const float t = std::tan(fovy / 2.0f);
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / t / aspect;
    projection[1][1] = 1.0f / t;
    projection[2][2] = far / (far - near);
    projection[2][3] = 1.0f;
    projection[3][2] = -near * far / (far - near);
    return projection * sInverseRotateAroundXFrom_RH_Yup_to_RH_Ydown;
}
