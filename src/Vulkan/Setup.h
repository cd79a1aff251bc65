#pragma once
// The renderer's set-up on a GLFW window, stage by stage: window, instance and surface; device and
// queue with the frame's command pool and buffer; swapchain, depth buffer, main render pass and
// framebuffers; the descriptor pool and the default sampler. initVulkan runs these stages and the
// shadow map's (ShadowMap.h) in their fixed order; destroyVulkan runs their destroying twins in
// the reverse order. Each destroying function keeps the record's (now dangling) handles and is
// called after the device has gone idle.

#include "DescriptorBudget.h"
#include "VulkanArgs.h"
#include "VulkanVars.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <vector>

// ---- Window, instance and surface ---------------------------------------------------------------

/// Installs the GLFW error callback, initialises GLFW and opens the game window (not resizable, no
/// OpenGL context). Full screen takes the primary monitor's video mode and writes its width, height
/// and aspect into `args`; without a monitor or mode a normal window of the configured size opens.
/// Fatal when no window results, also for a size that is not a positive int.
void createWindow(VulkanVars& vars, VulkanArgs& args);

/// Destroys the window, then terminates GLFW.
void destroyWindow(VulkanVars& vars);

/// Creates the instance (Vulkan 1.1, no layers) with GLFW's extensions and the teaching
/// framework's, each only when the loader offers it.
void createVulkanInstance(VulkanVars& vars, const VulkanArgs& args);

/// Destroys the instance.
void destroyVulkanInstance(VulkanVars& vars);

/// Appends `name` (the pointer itself) when the loader offers that instance extension; otherwise
/// prints "Couldn't add instance extension <name>".
void addInstanceExtensionToVectorIfSupported(const char* name, std::vector<const char*>& names);

/// Appends `name` when an instance layer of exactly that name is installed; silent otherwise.
void addValidationLayerNameToVectorIfSupported(const char* name, std::vector<const char*>& names);

/// Creates the window's surface; fatal when none results.
void createVulkanWindowSurface(VulkanVars& vars);

/// Destroys the window's surface.
void destroyVulkanWindowSurface(VulkanVars& vars);

// ---- Device and queue ---------------------------------------------------------------------------

/// What the device choice looks at for one physical device.
struct PhysicalDeviceSurvey {
    bool fillModeNonSolid = false;                      ///< core feature reported by the device
    std::vector<VkQueueFamilyProperties> queueFamilies; ///< in the device's order
    std::vector<VkBool32> presentSupport;               ///< per family: can present to the surface
};

/// The first family whose flags contain all of `requiredFlags` and that presents (exactly
/// VK_TRUE); UINT32_MAX when there is none.
uint32_t chooseQueueFamilyIndex(const std::vector<VkQueueFamilyProperties>& families, const std::vector<VkBool32>& presentSupport,
                                VkQueueFlags requiredFlags);

/// The first device, in enumeration order, with fill-mode-non-solid and a graphics family that
/// presents; UINT32_MAX when none qualifies. No preference by type, memory or vendor.
uint32_t choosePhysicalDeviceIndex(const std::vector<PhysicalDeviceSurvey>& devices);

/// Surveys each device against the surface and chooses; fatal when none qualifies.
uint32_t selectPhysicalDeviceIndex(const VkPhysicalDevice* devices, uint32_t count, VkSurfaceKHR surface);

/// The same on a list of devices.
uint32_t selectPhysicalDeviceIndex(const std::vector<VkPhysicalDevice>& devices, VkSurfaceKHR surface);

/// Chooses and stores `physicalDevice`; fatal without any device or without a suitable one.
void selectPhysicalDevice(VulkanVars& vars);

/// The first family of the device with graphics, compute and presentation; fatal when none.
uint32_t selectQueueFamilyIndex(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);

/// Appends `name` (the pointer itself) when it is among `available`; otherwise prints
/// "Couldn't add device extension <name>". True when appended.
bool addExtensionIfAvailable(const char* name, const std::vector<VkExtensionProperties>& available, std::vector<const char*>& names);

/// addExtensionIfAvailable on the device's own extension list; false also when the query fails.
bool addDeviceExtensionToVectorIfSupported(const char* name, VkPhysicalDevice physicalDevice, std::vector<const char*>& names);

/// The device extensions the renderer asks for, and the optional features they switch on.
struct DeviceExtensionChoice {
    std::vector<const char*> names;            ///< the extensions to enable, in the order tried
    bool swapchain = false;                    ///< VK_KHR_swapchain is among them (the device is useless without)
    bool synchronization2 = false;             ///< VK_KHR_synchronization2 is among them
    bool extendedDynamicState3 = false;        ///< both dynamic-state extensions are among them
    /// VK_KHR_maintenance4 is available; it is not among `names` (nor missed with a line): the device
    /// creation adds it when the device also has its feature.
    bool maintenance4 = false;
};

/// The core features the game's device enables: geometry shaders and non-solid fill.
VkPhysicalDeviceFeatures gameDeviceFeatures();

/// Tries swapchain, synchronization2, create_renderpass2, extended_dynamic_state and
/// extended_dynamic_state3 in this order against `available`; one line per missing name.
DeviceExtensionChoice chooseDeviceExtensions(const std::vector<VkExtensionProperties>& available);

/// The feature records chained behind VkDeviceCreateInfo for a choice of extensions.
struct DeviceFeatureChain {
    VkPhysicalDeviceSynchronization2FeaturesKHR synchronization2{};
    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT extendedDynamicState3{};
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT extendedDynamicState{};
};

/// Fills `chain` for `choice` and links its records: synchronization2 (when chosen), then dynamic
/// state 3 (polygon mode only) and dynamic state (when both were chosen). Returns the head for
/// VkDeviceCreateInfo::pNext, or null. `chain` must outlive the device creation.
void* linkDeviceFeatureChain(const DeviceExtensionChoice& choice, DeviceFeatureChain& chain);

/// Creates the device on `vars.queueFamilyIndex` (one queue, geometry shaders and non-solid fill,
/// the optional extensions), looks up the optional commands and fetches the queue. Fatal when the
/// device or the queue is missing. Needs `physicalDevice` and `queueFamilyIndex`; no surface.
void createLogicalDeviceOnQueueFamily(VulkanVars& vars);

/// createLogicalDeviceOnQueueFamily with the extensions already chosen: the device gets exactly
/// `choice`, and its flags say which optional features to switch on. Fatal, before the device is
/// made, when the choice lacks the swapchain extension.
void createLogicalDeviceWithExtensions(VulkanVars& vars, const DeviceExtensionChoice& choice);

/// Chooses the queue family for the surface, then createLogicalDeviceOnQueueFamily.
void createLogicalDeviceAndQueue(VulkanVars& vars);

/// Destroys the device (the queue goes with it), however it was made.
void destroyLogicalDeviceAndQueue(VulkanVars& vars);

/// The command pool on the queue family (command buffers reset one by one) and the frame's
/// primary command buffer. Fatal when either is missing.
void createCommandPoolAndBuffer(VulkanVars& vars);

/// Frees the frame's command buffer back to the pool (when there is one), then destroys the pool.
void destroyCommandPoolAndBuffer(VulkanVars& vars);

// ---- Swapchain, depth buffer, main render pass, framebuffers ------------------------------------

/// The surface's capabilities (the query is checked).
VkSurfaceCapabilitiesKHR getPhysicalDeviceSurfaceCapabilities(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);

/// The surface's current transform.
VkSurfaceTransformFlagBitsKHR getSurfaceTransform(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);

/// The first B8G8R8A8_SRGB or R8G8B8A8_SRGB entry in the sRGB non-linear colour space, else the
/// first entry. `formats` must not be empty.
VkSurfaceFormatKHR chooseSurfaceImageFormat(const std::vector<VkSurfaceFormatKHR>& formats);

/// chooseSurfaceImageFormat on the surface's formats; fatal when it reports none.
VkSurfaceFormatKHR getSurfaceImageFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);

/// The swapchain's size: the surface's current extent when it fixes one, else the settings' size
/// within the surface's minimum and maximum extents. When that differs from the settings it says
/// so in an INFO line and writes width, height and aspect of `args`, as the full-screen path does.
VkExtent2D chooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, VulkanArgs& args);

/// The swapchain of chooseSwapchainExtent's size, FIFO, never re-created; fatal when none results.
void createSwapchain(VulkanVars& vars, VulkanArgs& args);

/// Destroys the swapchain (its images go with it).
void destroySwapchain(VulkanVars& vars);

/// Fetches the swapchain's images and makes one colour view per image, in the same order.
void createSwapchainImageViews(VulkanVars& vars);

/// Destroys each swapchain image view in list order.
void destroySwapchainImageViews(VulkanVars& vars);

/// The D32 depth buffer of `swapchainExtent` in device-local memory, its view, and the depth clear
/// value appended to `clearValues`. Fatal ("-1") without device-local memory, and fatal when the
/// image or its memory cannot be made.
void createSwapchainDepthResources(VulkanVars& vars);

/// Destroys the depth image, frees its memory, then destroys its view; the clear value stays.
void destroySwapchainDepthResources(VulkanVars& vars);

/// The main render pass on `swapchainImageFormat` and `depthFormat`: colour cleared and kept for
/// presentation, depth cleared; one subpass. Fatal when it cannot be made.
void createMainRenderPass(VulkanVars& vars);

/// Destroys the main render pass.
void destroyMainRenderPass(VulkanVars& vars);

/// One framebuffer of `renderPass` per swapchain image view, all sharing the depth view.
void createFramebuffers(VulkanVars& vars);

/// Destroys each framebuffer in list order.
void destroyFramebuffers(VulkanVars& vars);

// ---- Descriptor pool, default sampler, whole set-up ---------------------------------------------

/// Descriptors per type in the pool, in creation order: uniform buffers, combined image samplers,
/// storage buffers. What the scene's sets take (`scene`, which the game adds up from its tables),
/// and for each set it leaves of kDescriptorPoolMaxSets the most any of the game's layouts takes.
std::array<VkDescriptorPoolSize, 3> descriptorPoolSizes(const DescriptorBudget& scene);

/// The one descriptor pool of kDescriptorPoolMaxSets sets, sized for `scene` (sets are never freed
/// one by one). Fatal when it cannot be made.
void createDescriptorPool(VulkanVars& vars, const DescriptorBudget& scene);

/// Destroys the pool, and with it every descriptor set taken from it.
void destroyDescriptorPool(VulkanVars& vars);

/// The default texture sampler: linear, repeating, all mip levels.
void createDefaultSampler(VulkanVars& vars);

/// Destroys the default sampler.
void destroyDefaultSampler(VulkanVars& vars);

/// The whole renderer start-up on a value-initialised record, in its fixed order; the descriptor
/// pool is sized for `sceneDescriptors`, what the scene will allocate. In full-screen mode `args`
/// is rewritten with the monitor's size.
void initVulkan(VulkanVars& vars, VulkanArgs& args, const DescriptorBudget& sceneDescriptors);

/// Releases everything initVulkan made: the destroying twin of each stage, in the reverse order of
/// initVulkan's (the shadow map first, the window and GLFW last). The caller has waited for the
/// device and released pipelines, textures and HUD geometry.
void destroyVulkan(VulkanVars& vars);
