// Forgeline, the Vulkan teaching framework. One source file in sections, each under its banner:
// state, tear-down, validation messages, hand-over tests, initialisation, frame protocol,
// pipelines, memory, GLSL compilation, DDS images and asset loaders.

#include "Forgeline.h"
#include "ForgelineState.h"

#include "Vulkan/Diagnostics.h"

#include <GLFW/glfw3.h>
#include <glslang/Public/resource_limits_c.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <fstream>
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

namespace {
// The fatal messages of calls that need an initialised framework.
constexpr const char* kNotInitializedMessage = "Framework not initialized. Ensure to invoke gfxInitFramework beforehand!";
constexpr const char* kTornDownMessage = "Framework not initialized. Ensure to not invoke gfxDestroyFramework beforehand!";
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
        FATAL_ERROR("VkExtent2D passed to gfxInitFramework through GfxSwapchainConfig::imageExtent are too small (less than 128)");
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
    const auto entry = trackedBuffers.find(buffer);
    if (entry != trackedBuffers.end()) {
        trackedBuffers.erase(entry); // frees the memory on its own device
    } else {
        REPORT_WARNING(notFoundMessage);
    }
    vkDestroyBuffer(mDevice, buffer, nullptr);
}

VkBuffer createTrackedBuffer(std::unordered_map<VkBuffer, GfxUniqueHandle<vk::DeviceMemory>>& trackedBuffers, VkDeviceSize size,
                             VkBufferUsageFlags usage, vk::MemoryPropertyFlags flags)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kNotInitializedMessage);
    }
    const vk::Device device(mDevice);
    const vk::BufferCreateInfo createInfo({}, size, vk::BufferUsageFlags(usage), vk::SharingMode::eExclusive);
    // Owned until it is tracked, so that a failing allocation or bind does not leak the buffer.
    GfxUniqueHandle<vk::Buffer> buffer(device.createBuffer(createInfo, nullptr, mDispatchLoader),
                                       vk::ObjectDestroy<vk::Device, vk::DispatchLoaderStatic>(device, nullptr, mDispatchLoader));
    auto memory = gfxAllocateMemoryForGivenRequirements(size, device.getBufferMemoryRequirements(buffer.get(), mDispatchLoader), flags);
    device.bindBufferMemory(buffer.get(), memory.get(), 0, mDispatchLoader);
    const VkBuffer handle = buffer.release();
    trackedBuffers[handle] = std::move(memory);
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
    return createTrackedBuffer(mDeviceLocalBuffersWithBackingMemory, size, usage, vk::MemoryPropertyFlagBits::eDeviceLocal);
}

VkBuffer gfxCreateHostCoherentBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage)
{
    return createTrackedBuffer(mHostCoherentBuffersWithBackingMemory, size, usage,
                               vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent);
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
    const VkBuffer buffer = gfxCreateHostCoherentBufferWithBackingMemory(size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    gfxCopyDataIntoHostCoherentBuffer(buffer, 0, data, size);
    return buffer;
}

void gfxDestroyDeviceLocalBufferAndItsBackingMemory(VkBuffer buffer)
{
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kTornDownMessage);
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
        FATAL_ERROR(kTornDownMessage);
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
    if (!mFrameworkInitialized) {
        FATAL_ERROR(kTornDownMessage);
    }
    if (image == VK_NULL_HANDLE) {
        FATAL_ERROR("Invalid image handle passed to gfxDestroyImageAndItsBackingMemory(...)");
    }
    const auto entry = mImagesWithBackingMemory.find(image);
    if (entry != mImagesWithBackingMemory.end()) {
        mImagesWithBackingMemory.erase(entry); // frees the memory on its own device
    } else {
        REPORT_WARNING("VkDeviceMemory for the given VkImage not found. Are you sure that you have created this buffer with "
                       "gfxCreateDeviceLocalImageWithBackingMemory(...)? Are you sure that you haven't already destroyed this VkImage?");
    }
    vkDestroyImage(mDevice, image, nullptr);
}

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

void printShaderErrorBlock(const char* failedStep, const std::string& name, glslang_stage_t stage, glslang_shader_t* shader)
{
    const char* log = glslang_shader_get_info_log(shader);
    const char* debugLog = glslang_shader_get_info_debug_log(shader);
    std::cout << "\nERROR:   Failed to " << failedStep << " shader[" << name << "] of kind[" << to_string(stage) << "]"
              << "\n         Log[" << (log ? log : "") << "]"
              << "\n         Debug-Log[" << (debugLog ? debugLog : "") << "]" << std::endl;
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
        printShaderErrorBlock("link", name, stage, compilation.shader);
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

GfxShaderStageAndModule loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(const std::string& source, const std::string& name,
                                                                              vk::ShaderStageFlagBits stage)
{
    glslang_stage_t glslangStage{};
    if (!gfxToGlslangStage(stage, glslangStage)) {
        REPORT_ERROR("No GLSL stage for shader stage " << vk::to_string(stage) << " of shader[" << name << "]");
        return failedShaderStage();
    }
    const std::vector<uint32_t> spirv = compileShaderSourceToSpirv(source, name, glslangStage);
    if (spirv.empty()) {
        return failedShaderStage();
    }
    return loadShaderFromSpirvAndCreateShaderModuleAndStageInfo(spirv.data(), spirv.size() * sizeof(uint32_t), stage);
}

GfxShaderStageAndModule loadShaderFromFileAndCreateShaderModuleAndStageInfo(const std::string& path, vk::ShaderStageFlagBits stage)
{
    std::ifstream probe(path);
    if (!probe.is_open()) {
        FATAL_ERROR("Unable to load file[" << path << "].");
    }
    REPORT_LOG("Loading shader file from path[" << path << "]...");
    std::ifstream file(path);
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
// (to come)
