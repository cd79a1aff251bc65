#pragma once
// Renderer set-up on a GLFW window, and the buffer helpers every part of the renderer uses.

#include "ShaderModuleCheck.h"
#include "VulkanArgs.h"
#include "VulkanVars.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Buffers and device memory ------------------------------------------------------------------
// Each buffer owns one dedicated allocation; host-visible buffers are filled by map, copy, unmap.

/// The first memory type allowed by `memoryTypeBits` whose flags share any bit with `properties`
/// (the heap plays no part), from a memory-property table; UINT32_MAX when no type qualifies.
uint32_t chooseMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties, uint32_t memoryTypeBits,
                               VkMemoryPropertyFlags properties);

/// chooseMemoryTypeIndex on the device's table; fatal when nothing qualifies.
uint32_t getMemoryTypeIndex(VulkanVars& vars, VkMemoryRequirements requirements, VkMemoryPropertyFlags properties);

/// A new buffer of `size` bytes (its upload capacity) bound to a fresh allocation; a buffer or
/// allocation the device refuses ends the run with its result line and a fatal line.
VulkanBuffer createBuffer(VulkanVars& vars, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties);

/// createBuffer with host-visible, host-coherent memory.
VulkanBuffer createHostCoherentBuffer(VulkanVars& vars, VkDeviceSize size, VkBufferUsageFlags usage);

/// Copies `size` bytes to the start of a host-visible buffer; more than its capacity is cut, with a warning.
void uploadIntoHostCoherentBuffer(VulkanVars& vars, VulkanBuffer& buffer, const void* data, size_t size);

/// createHostCoherentBuffer followed by uploadIntoHostCoherentBuffer.
VulkanBuffer createAndUploadIntoHostCoherentBuffer(VulkanVars& vars, const void* data, size_t size, VkBufferUsageFlags usage);

/// Copies the first `size` bytes of `source` to `destination` on the GPU; returns when the queue is idle,
/// with the copied bytes visible to the host's reads of a host-coherent destination.
/// A command buffer that cannot be had or a copy that cannot be submitted ends the run.
void copyBuffer(VulkanVars& vars, VkBuffer source, VkBuffer destination, VkDeviceSize size);

/// Destroys the buffer and frees its memory, then zeroes the record; harmless on an absent buffer.
void destroyBuffer(VulkanVars& vars, VulkanBuffer& buffer);

// ---- Window, instance and surface ---------------------------------------------------------------

/// Installs the GLFW error callback, initialises GLFW and opens the game window (not resizable, no
/// OpenGL context). Full screen takes the primary monitor's video mode and writes its width, height
/// and aspect into `args`; without a monitor or mode a normal window of the configured size opens.
/// Fatal when no window results, also for a size that is not a positive int.
void createWindow(VulkanVars& vars, VulkanArgs& args);

/// Creates the instance (Vulkan 1.1, no layers) with GLFW's extensions and the teaching
/// framework's, each only when the loader offers it.
void createVulkanInstance(VulkanVars& vars, const VulkanArgs& args);

/// Appends `name` (the pointer itself) when the loader offers that instance extension; otherwise
/// prints "Couldn't add instance extension <name>".
void addInstanceExtensionToVectorIfSupported(const char* name, std::vector<const char*>& names);

/// Appends `name` when an instance layer of exactly that name is installed; silent otherwise.
void addValidationLayerNameToVectorIfSupported(const char* name, std::vector<const char*>& names);

/// Creates the window's surface; fatal when none results.
void createVulkanWindowSurface(VulkanVars& vars);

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
};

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

/// The command pool on the queue family (command buffers reset one by one) and the frame's
/// primary command buffer. Fatal when either is missing.
void createCommandPoolAndBuffer(VulkanVars& vars);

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

/// Fetches the swapchain's images and makes one colour view per image, in the same order.
void createSwapchainImageViews(VulkanVars& vars);

/// A colour view over all mip levels of `image`: six layers for a cube, one otherwise.
VkImageView createImageViewForImage(VkDevice device, VkImage image, VkImageViewType type, VkFormat format);

/// The D32 depth buffer of `swapchainExtent` in device-local memory, its view, and the depth clear
/// value appended to `clearValues`. Fatal ("-1") without device-local memory, and fatal when the
/// image or its memory cannot be made.
void createSwapchainDepthResources(VulkanVars& vars);

/// The main render pass on `swapchainImageFormat` and `depthFormat`: colour cleared and kept for
/// presentation, depth cleared; one subpass. Fatal when it cannot be made.
void createMainRenderPass(VulkanVars& vars);

/// One framebuffer of `renderPass` per swapchain image view, all sharing the depth view.
void createFramebuffers(VulkanVars& vars);

// ---- Shadow map ---------------------------------------------------------------------------------

/// Edge length of the square shadow map in texels.
inline constexpr uint32_t kShadowMapSize = 2048;

/// Linear when D32 optimal tiling can filter linearly, nearest otherwise.
VkFilter chooseShadowMapFilter(VkFormatFeatureFlags optimalTilingFeatures);

/// The shadow map's image, memory, depth view and depth-compare sampler. Fatal when the image or
/// its memory cannot be made.
void createShadowMapImage(VulkanVars& vars);

/// The depth-only render pass that writes the shadow map and leaves it ready to be sampled. Fatal
/// when it cannot be made.
void createShadowRenderPass(VulkanVars& vars);

/// The shadow render pass's framebuffer on the shadow map view.
void createShadowFramebuffer(VulkanVars& vars);

// ---- Descriptor pool, default sampler, whole set-up ---------------------------------------------

/// Most descriptor sets the pool hands out.
inline constexpr uint32_t kDescriptorPoolMaxSets = 130;

/// Descriptors per type in the pool, in creation order: uniform buffers, combined image samplers,
/// storage buffers. Enough for every set the scene allocates, and for the spare sets.
std::array<VkDescriptorPoolSize, 3> descriptorPoolSizes();

/// The one descriptor pool (sets are never freed one by one). Fatal when it cannot be made.
void createDescriptorPool(VulkanVars& vars);

/// The default texture sampler: linear, repeating, all mip levels.
void createDefaultSampler(VulkanVars& vars);

/// The whole renderer start-up on a value-initialised record, in its fixed order. In full-screen
/// mode `args` is rewritten with the monitor's size.
void initVulkan(VulkanVars& vars, VulkanArgs& args);

/// Releases everything initVulkan made, in its fixed order, then the window and GLFW. The caller
/// has waited for the device and released pipelines, textures and HUD geometry.
void destroyVulkan(VulkanVars& vars);

// ---- Descriptor sets ----------------------------------------------------------------------------
// Sets come from VulkanVars::descriptorPool and are never freed one by one: they go with the pool.
// Every write is one descriptor per binding (array element 0); a buffer descriptor covers the whole
// buffer; an image descriptor is a combined image sampler. Writes take effect at once, so a set must
// not be rewritten while a submitted command buffer still uses it.

/// One set of `layout` from `pool`; a failed allocation (an exhausted pool, say) is fatal.
VkDescriptorSet allocDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout);

/// Binding 0 = `uniformBuffer` (a uniform buffer).
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer uniformBuffer);

/// The scene object's main set: binding 0 = `uniformBuffer`; then, in one second update, binding 1 =
/// the texture (shader-read-only layout) and binding 2 = the shadow map (depth-stencil-read-only layout).
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer uniformBuffer, VkImageView textureView,
                        VkSampler textureSampler, VkImageView shadowMapView, VkSampler shadowMapSampler);

/// Bindings 0, 1 and 2 = the three buffers, each as a uniform buffer whatever its usage; binding 0
/// in one update, bindings 1 and 2 in a second.
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer0, VkBuffer buffer1, VkBuffer buffer2);

/// The three-buffer write, then binding 3 = `view` with `sampler` (shader-read-only layout).
void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer0, VkBuffer buffer1, VkBuffer buffer2,
                        VkImageView view, VkSampler sampler);

/// A HUD quad's set: binding 0 = `view` with `sampler` (shader-read-only layout).
void writeHUDDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler);

/// Binding 1 only = `view` with `sampler` (shader-read-only layout): a scene object's new texture;
/// its uniform buffer and shadow map stay as they were.
void writeSceneObjectTextureDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler);

// ---- Shader modules -----------------------------------------------------------------------------

/// A module from the whole file at `path` (entry points are "main"); the caller destroys it. Fatal:
/// a file that cannot be opened ("Failed to open shader file!"), and one that is not valid SPIR-V
/// for Vulkan 1.1 with an entry point "main", or that the device rejects ("Unable to create shader
/// module."). Each fatal line follows an ERROR line that names the file and why.
VkShaderModule createShaderModule(VulkanVars& vars, const std::string& path);

/// One shader of a pipeline as its creator hands it over: the stage it runs in, the asset name
/// that was looked up and the path the look-up gave (empty when it found nothing).
struct PipelineShaderFile {
    VkShaderStageFlagBits stage;
    std::string lookedFor;
    std::string path;
};

/// The modules of one pipeline, in the order of `shaders` (the order its stages run in); the
/// caller destroys them. Each file is checked as createShaderModule checks it, for its own stage,
/// and its interface against `layout` and against the outputs of the stage before it; the device
/// sees none of them unless all pass. The same fatal errors as createShaderModule.
std::vector<VkShaderModule> createPipelineShaderModules(VulkanVars& vars, const std::vector<PipelineShaderFile>& shaders,
                                                        const PipelineShaderLayout& layout);

// ---- Texture images -----------------------------------------------------------------------------

/// Mip levels of a full chain for a `width` x `height` image: floor(log2(max(width, height))) + 1
/// (1 for 1 x 1, 11 for 1024 x 600). A zero size counts as 1 x 1.
uint32_t getMipLevelCount(uint32_t width, uint32_t height);

/// Among the types allowed by `memoryTypeBits` that are device-local, the one on the largest heap;
/// a later type wins only with a strictly larger heap, so among equal heaps the lowest index wins.
/// UINT32_MAX when no type qualifies. (Buffers use the first-match rule of chooseMemoryTypeIndex.)
uint32_t chooseLargestDeviceLocalMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& memoryProperties,
                                                 uint32_t memoryTypeBits);

/// A 2D `width` x `height` image of `format` with the full mip chain, `arrayLayers` layers, optimal
/// tiling and `usage`, in a dedicated allocation on the largest device-local heap, and a 2D view of
/// its first layer over all levels. Every level starts in the undefined layout. Fatal when no
/// device-local memory type fits or the image or its memory cannot be made. The caller releases
/// the view, the image and the memory.
VulkanImageAndView CreateDeviceLocalImageAndViewWithMemory(VulkanVars& vars, uint32_t width, uint32_t height, VkFormat format,
                                                           VkImageUsageFlags usage, uint32_t arrayLayers, VkImageCreateFlags flags);
