#include "Setup.h"

#include "Buffers.h"
#include "CreationCheck.h"
#include "Diagnostics.h"
#include "GfxInstanceExtensions.h"
#include "Images.h"
#include "Samplers.h"
#include "ShaderModuleCheck.h"
#include "ShadowMap.h"
#include "WindowLimits.h"
#include "WindowSystemErrors.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

// ---- Window, instance and surface ---------------------------------------------------------------

namespace {

// Version numbers the instance reports for the game (VK_MAKE_VERSION keeps only 10 bits of the major).
constexpr uint32_t kApplicationVersion = VK_MAKE_VERSION(2023, 9, 19);
constexpr uint32_t kEngineVersion = VK_MAKE_VERSION(2023, 9, 1);

} // namespace

void createWindow(VulkanVars& vars, VulkanArgs& args)
{
    glfwSetErrorCallback(errorCallbackFromGlfw);
    if (glfwInit() != GLFW_TRUE) {
        FATAL_ERROR("Failed to init GLFW");
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);

    GLFWmonitor* monitor = nullptr;
    if (args.fullscreen) {
        GLFWmonitor* primary = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = primary != nullptr ? glfwGetVideoMode(primary) : nullptr;
        if (mode != nullptr) {
            monitor = primary;
            args.width = static_cast<uint32_t>(mode->width);
            args.height = static_cast<uint32_t>(mode->height);
            args.aspect = static_cast<float>(args.width) / static_cast<float>(args.height);
        }
    }

    // The settings keep the low 32 bits of whatever number the file gave. GLFW takes int sizes and
    // stops the process on a negative one; a side of 0 it refuses itself, with its own error line.
    const int32_t width = static_cast<int32_t>(args.width);
    const int32_t height = static_cast<int32_t>(args.height);
    if (width < 0 || height < 0) {
        REPORT_ERROR("The window size " << width << " x " << height << " from the settings file is not a positive size.");
        FATAL_ERROR("No GLFW window created.");
    }
    // GLFW hands the size on to the X server unchecked, which would take it cut to 16 bits.
    const uint32_t largestSide = largestXWindowSide();
    if (args.width > largestSide || args.height > largestSide) {
        REPORT_ERROR("The window size " << args.width << " x " << args.height
                                        << " from the settings file is larger than the X server's largest window side "
                                        << largestSide << ".");
        FATAL_ERROR("No GLFW window created.");
    }
    vars.window = glfwCreateWindow(static_cast<int>(args.width), static_cast<int>(args.height), args.title.c_str(), monitor, nullptr);
    if (vars.window == nullptr) {
        FATAL_ERROR("No GLFW window created.");
    }
    watchWindowSystem(vars.window);
}

void destroyWindow(VulkanVars& vars)
{
    glfwDestroyWindow(vars.window);
    glfwTerminate();
}

void addInstanceExtensionToVectorIfSupported(const char* name, std::vector<const char*>& names)
{
    uint32_t count = 0;
    if (VkResult result = vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr); result < 0) {
        VK_CHECK(result);
        return;
    }
    std::vector<VkExtensionProperties> properties(count);
    if (VkResult result = vkEnumerateInstanceExtensionProperties(nullptr, &count, properties.data()); result < 0) {
        VK_CHECK(result);
        return;
    }
    properties.resize(count);
    for (const VkExtensionProperties& extension : properties) {
        if (std::strcmp(extension.extensionName, name) == 0) {
            names.push_back(name);
            return;
        }
    }
    std::cout << "Couldn't add instance extension " << name << std::endl;
}

void addValidationLayerNameToVectorIfSupported(const char* name, std::vector<const char*>& names)
{
    uint32_t count = 0;
    if (VkResult result = vkEnumerateInstanceLayerProperties(&count, nullptr); result < 0) {
        VK_CHECK(result);
        return;
    }
    std::vector<VkLayerProperties> properties(count);
    if (VkResult result = vkEnumerateInstanceLayerProperties(&count, properties.data()); result < 0) {
        VK_CHECK(result);
        return;
    }
    properties.resize(count);
    for (const VkLayerProperties& layer : properties) {
        if (std::strcmp(layer.layerName, name) == 0) {
            names.push_back(name);
            return;
        }
    }
}

void createVulkanInstance(VulkanVars& vars, const VulkanArgs& args)
{
    std::vector<const char*> extensions;
    uint32_t glfwCount = 0;
    const char** glfwExtensions = glfwGetRequiredInstanceExtensions(&glfwCount);
    for (uint32_t i = 0; i < glfwCount; ++i) {
        addInstanceExtensionToVectorIfSupported(glfwExtensions[i], extensions);
    }
    // GLFW offers only extensions the loader has, so one is left out only when its query failed. An
    // instance without it would be invalid (the window system's surface extension needs
    // VK_KHR_surface), and GLFW would still make the surface through it.
    if (extensions.size() != glfwCount) {
        FATAL_ERROR("No VkInstance created or handle not assigned.");
    }
    // The teaching framework's functions need its extensions on the same instance.
    uint32_t gfxCount = 0;
    const char* const* gfxExtensions = gfxGetRequiredInstanceExtensions(&gfxCount);
    for (uint32_t i = 0; i < gfxCount; ++i) {
        addInstanceExtensionToVectorIfSupported(gfxExtensions[i], extensions);
    }

    VkApplicationInfo applicationInfo{};

    applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    applicationInfo.pApplicationName = args.title.c_str();
    applicationInfo.applicationVersion = kApplicationVersion;
    applicationInfo.pEngineName = "No Engine";
    applicationInfo.engineVersion = kEngineVersion;
    applicationInfo.apiVersion = VK_API_VERSION_1_1;

    VkInstanceCreateInfo createInfo{};

    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pApplicationInfo = &applicationInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    createInfo.ppEnabledExtensionNames = extensions.data();
    requireCreated(vkCreateInstance(&createInfo, nullptr, &vars.instance), vars.instance,
                   "No VkInstance created or handle not assigned.");
}

void destroyVulkanInstance(VulkanVars& vars)
{
    vkDestroyInstance(vars.instance, nullptr);
}

void createVulkanWindowSurface(VulkanVars& vars)
{
    requireCreated(glfwCreateWindowSurface(vars.instance, vars.window, nullptr, &vars.surface), vars.surface,
                   "No VkSurfaceKHR created or handle not assigned.");
}

void destroyVulkanWindowSurface(VulkanVars& vars)
{
    vkDestroySurfaceKHR(vars.instance, vars.surface, nullptr);
}

// ---- Device and queue ---------------------------------------------------------------------------

namespace {

std::vector<VkQueueFamilyProperties> queueFamiliesOf(VkPhysicalDevice physicalDevice)
{
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    families.resize(count);
    return families;
}

// Presentation support per family; only families that have all `askFlags` are asked, the others
// count as not presenting. The query's result code is not examined: only an exact VK_TRUE counts.
std::vector<VkBool32> presentSupportOf(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                       const std::vector<VkQueueFamilyProperties>& families, VkQueueFlags askFlags)
{
    std::vector<VkBool32> support(families.size(), VK_FALSE);
    for (uint32_t i = 0; i < families.size(); ++i) {
        if ((families[i].queueFlags & askFlags) == askFlags) {
            // A family whose support cannot be asked is no family to present on.
            const VkResult asked = vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &support[i]);
            VK_CHECK(asked);
            if (asked < 0) {
                support[i] = VK_FALSE;
            }
        }
    }
    return support;
}

} // namespace

uint32_t chooseQueueFamilyIndex(const std::vector<VkQueueFamilyProperties>& families, const std::vector<VkBool32>& presentSupport,
                                VkQueueFlags requiredFlags)
{
    for (uint32_t i = 0; i < families.size() && i < presentSupport.size(); ++i) {
        if ((families[i].queueFlags & requiredFlags) == requiredFlags && presentSupport[i] == VK_TRUE) {
            return i;
        }
    }
    return UINT32_MAX;
}

uint32_t choosePhysicalDeviceIndex(const std::vector<PhysicalDeviceSurvey>& devices)
{
    for (uint32_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].fillModeNonSolid) {
            continue;
        }
        if (chooseQueueFamilyIndex(devices[i].queueFamilies, devices[i].presentSupport, VK_QUEUE_GRAPHICS_BIT) != UINT32_MAX) {
            return i;
        }
    }
    return UINT32_MAX;
}

uint32_t selectPhysicalDeviceIndex(const VkPhysicalDevice* devices, uint32_t count, VkSurfaceKHR surface)
{
    std::vector<PhysicalDeviceSurvey> surveys(count);
    for (uint32_t i = 0; i < count; ++i) {
        VkPhysicalDeviceFeatures features{};
        vkGetPhysicalDeviceFeatures(devices[i], &features);
        surveys[i].fillModeNonSolid = features.fillModeNonSolid == VK_TRUE;
        if (surveys[i].fillModeNonSolid) {
            surveys[i].queueFamilies = queueFamiliesOf(devices[i]);
            surveys[i].presentSupport = presentSupportOf(devices[i], surface, surveys[i].queueFamilies, VK_QUEUE_GRAPHICS_BIT);
        }
    }
    const uint32_t index = choosePhysicalDeviceIndex(surveys);
    if (index == UINT32_MAX) {
        FATAL_ERROR("Unable to find a suitable physical device that supports graphics and presentation on the same queue.");
    }
    return index;
}

uint32_t selectPhysicalDeviceIndex(const std::vector<VkPhysicalDevice>& devices, VkSurfaceKHR surface)
{
    return selectPhysicalDeviceIndex(devices.data(), static_cast<uint32_t>(devices.size()), surface);
}

void selectPhysicalDevice(VulkanVars& vars)
{
    uint32_t count = 0;
    // A list the driver failed to give holds no devices to survey.
    requireSuccess(vkEnumeratePhysicalDevices(vars.instance, &count, nullptr), "Failed to list the physical devices!");
    if (count == 0) {
        FATAL_ERROR("Vulkan does not recognize any physical devices.");
    }
    std::vector<VkPhysicalDevice> devices(count, VK_NULL_HANDLE);
    requireSuccess(vkEnumeratePhysicalDevices(vars.instance, &count, devices.data()), "Failed to list the physical devices!");
    devices.resize(count);

    const uint32_t index = selectPhysicalDeviceIndex(devices, vars.surface);
    vars.physicalDevice = devices[index];
    if (vars.physicalDevice == VK_NULL_HANDLE) {
        FATAL_ERROR("No VkPhysicalDevice selected or handle not assigned.");
    }
}

uint32_t selectQueueFamilyIndex(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    constexpr VkQueueFlags kRequired = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    const std::vector<VkQueueFamilyProperties> families = queueFamiliesOf(physicalDevice);
    const uint32_t index = chooseQueueFamilyIndex(families, presentSupportOf(physicalDevice, surface, families, kRequired), kRequired);
    if (index == UINT32_MAX) {
        FATAL_ERROR("Unable to find a suitable queue family that supports graphics and presentation on the same queue.");
    }
    return index;
}

VkPhysicalDeviceFeatures gameDeviceFeatures()
{
    // Geometry shaders expand the smoke particles; non-solid fill is the wire-frame toggle.
    VkPhysicalDeviceFeatures features{};
    features.geometryShader = VK_TRUE;
    features.fillModeNonSolid = VK_TRUE;
    return features;
}

bool addExtensionIfAvailable(const char* name, const std::vector<VkExtensionProperties>& available, std::vector<const char*>& names)
{
    for (const VkExtensionProperties& extension : available) {
        if (std::strcmp(extension.extensionName, name) == 0) {
            names.push_back(name);
            return true;
        }
    }
    std::cout << "Couldn't add device extension " << name << std::endl;
    return false;
}

bool addDeviceExtensionToVectorIfSupported(const char* name, VkPhysicalDevice physicalDevice, std::vector<const char*>& names)
{
    uint32_t count = 0;
    if (VkResult result = vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr); result < 0) {
        VK_CHECK(result);
        return false;
    }
    std::vector<VkExtensionProperties> available(count);
    if (VkResult result = vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, available.data()); result < 0) {
        VK_CHECK(result);
        return false;
    }
    available.resize(count);
    return addExtensionIfAvailable(name, available, names);
}

DeviceExtensionChoice chooseDeviceExtensions(const std::vector<VkExtensionProperties>& available)
{
    DeviceExtensionChoice choice;
    choice.swapchain = addExtensionIfAvailable(VK_KHR_SWAPCHAIN_EXTENSION_NAME, available, choice.names);
    choice.synchronization2 = addExtensionIfAvailable(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME, available, choice.names);
    addExtensionIfAvailable(VK_KHR_CREATE_RENDERPASS_2_EXTENSION_NAME, available, choice.names);
    // Both are always tried, so a device with only the second still gets it enabled.
    const bool dynamicState = addExtensionIfAvailable(VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME, available, choice.names);
    const bool dynamicState3 = addExtensionIfAvailable(VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME, available, choice.names);
    choice.extendedDynamicState3 = dynamicState && dynamicState3;
    choice.maintenance4 = std::any_of(available.begin(), available.end(), [](const VkExtensionProperties& extension) {
        return std::strcmp(extension.extensionName, VK_KHR_MAINTENANCE_4_EXTENSION_NAME) == 0;
    });
    return choice;
}

void* linkDeviceFeatureChain(const DeviceExtensionChoice& choice, DeviceFeatureChain& chain)
{
    chain = DeviceFeatureChain{};
    chain.synchronization2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES_KHR;
    chain.synchronization2.synchronization2 = VK_TRUE;
    chain.extendedDynamicState3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT;
    chain.extendedDynamicState3.extendedDynamicState3PolygonMode = VK_TRUE;
    chain.extendedDynamicState.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT;
    chain.extendedDynamicState.extendedDynamicState = VK_TRUE;

    // Built back to front: each record points at what follows it.
    void* head = nullptr;
    if (choice.extendedDynamicState3) {
        chain.extendedDynamicState.pNext = head;
        chain.extendedDynamicState3.pNext = &chain.extendedDynamicState;
        head = &chain.extendedDynamicState3;
    }
    if (choice.synchronization2) {
        chain.synchronization2.pNext = head;
        head = &chain.synchronization2;
    }
    return head;
}

void createLogicalDeviceOnQueueFamily(VulkanVars& vars)
{
    // The extension list comes from the same query addDeviceExtensionToVectorIfSupported makes.
    uint32_t count = 0;
    // Without the list the device could only be made without the swapchain extension.
    requireSuccess(vkEnumerateDeviceExtensionProperties(vars.physicalDevice, nullptr, &count, nullptr),
                   "Failed to list the device's extensions!");
    std::vector<VkExtensionProperties> available(count);
    requireSuccess(vkEnumerateDeviceExtensionProperties(vars.physicalDevice, nullptr, &count, available.data()),
                   "Failed to list the device's extensions!");
    available.resize(count);
    createLogicalDeviceWithExtensions(vars, chooseDeviceExtensions(available));
}

void createLogicalDeviceWithExtensions(VulkanVars& vars, const DeviceExtensionChoice& choice)
{
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = vars.queueFamilyIndex;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    // Without it the swapchain step would call a command the device does not have.
    if (!choice.swapchain) {
        FATAL_ERROR("The device lacks the swapchain extension " << VK_KHR_SWAPCHAIN_EXTENSION_NAME << ".");
    }
    vars.synchronization2Enabled = choice.synchronization2;
    vars.extendedDynamicState3Enabled = choice.extendedDynamicState3;

    const VkPhysicalDeviceFeatures features = gameDeviceFeatures();
    DeviceFeatureChain chain;
    std::vector<const char*> names = choice.names;

    VkDeviceCreateInfo createInfo{};

    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.pNext = linkDeviceFeatureChain(choice, chain);
    // Where the device has it, maintenance4 lets a stage read a vector as fewer components than the
    // stage before writes, as a modded shader may; the shader check refuses such shaders without it.
    VkPhysicalDeviceMaintenance4FeaturesKHR maintenance4{};
    maintenance4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES_KHR;
    maintenance4.maintenance4 = VK_TRUE;
    vars.maintenance4Enabled = choice.maintenance4 && deviceOffersMaintenance4(vars.physicalDevice);
    if (vars.maintenance4Enabled) {
        names.push_back(VK_KHR_MAINTENANCE_4_EXTENSION_NAME);
        maintenance4.pNext = const_cast<void*>(createInfo.pNext);
        createInfo.pNext = &maintenance4;
    }
    createInfo.queueCreateInfoCount = 1;
    createInfo.pQueueCreateInfos = &queueInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    createInfo.pEnabledFeatures = &features;
    requireCreated(vkCreateDevice(vars.physicalDevice, &createInfo, nullptr, &vars.device), vars.device,
                   "No VkDevice created or handle not assigned.");

    if (vars.synchronization2Enabled) {
        vars.cmdPipelineBarrier2 =
            reinterpret_cast<PFN_vkCmdPipelineBarrier2KHR>(vkGetDeviceProcAddr(vars.device, "vkCmdPipelineBarrier2KHR"));
        if (vars.cmdPipelineBarrier2 == nullptr) {
            vars.synchronization2Enabled = false;
        }
    }
    if (vars.extendedDynamicState3Enabled) {
        vars.cmdSetPolygonMode = reinterpret_cast<PFN_vkCmdSetPolygonModeEXT>(vkGetDeviceProcAddr(vars.device, "vkCmdSetPolygonModeEXT"));
        if (vars.cmdSetPolygonMode == nullptr) {
            vars.extendedDynamicState3Enabled = false;
        }
        vars.cmdSetCullMode = reinterpret_cast<PFN_vkCmdSetCullModeEXT>(vkGetDeviceProcAddr(vars.device, "vkCmdSetCullModeEXT"));
        if (vars.cmdSetCullMode == nullptr) {
            vars.extendedDynamicState3Enabled = false;
        }
    }

    vkGetDeviceQueue(vars.device, vars.queueFamilyIndex, 0, &vars.queue);
    if (vars.queue == VK_NULL_HANDLE) {
        FATAL_ERROR("No VkQueue selected or handle not assigned.");
    }
}

void createLogicalDeviceAndQueue(VulkanVars& vars)
{
    vars.queueFamilyIndex = selectQueueFamilyIndex(vars.physicalDevice, vars.surface);
    createLogicalDeviceOnQueueFamily(vars);
}

void destroyLogicalDeviceAndQueue(VulkanVars& vars)
{
    vkDestroyDevice(vars.device, nullptr);
}

void createCommandPoolAndBuffer(VulkanVars& vars)
{
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT; // the frame's buffer is reset alone
    poolInfo.queueFamilyIndex = vars.queueFamilyIndex;
    // Every upload and every frame records into a buffer from this pool.
    requireCreated(vkCreateCommandPool(vars.device, &poolInfo, nullptr, &vars.commandPool), vars.commandPool,
                   "Failed to create the command pool!");

    VkCommandBufferAllocateInfo allocateInfo{};

    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = vars.commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    requireCreated(vkAllocateCommandBuffers(vars.device, &allocateInfo, &vars.commandBuffer), vars.commandBuffer,
                   "Failed to allocate the frame's command buffer!");
}

void destroyCommandPoolAndBuffer(VulkanVars& vars)
{
    if (vars.commandBuffer != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &vars.commandBuffer);
    }
    vkDestroyCommandPool(vars.device, vars.commandPool, nullptr);
}

// ---- Swapchain, depth buffer, main render pass, framebuffers ------------------------------------

VkSurfaceCapabilitiesKHR getPhysicalDeviceSurfaceCapabilities(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    VkSurfaceCapabilitiesKHR capabilities{};
    // The swapchain is made from them: without them its image count and transform would be zero.
    requireSuccess(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities),
                   "Failed to get the surface capabilities!");
    return capabilities;
}

VkSurfaceTransformFlagBitsKHR getSurfaceTransform(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    return getPhysicalDeviceSurfaceCapabilities(physicalDevice, surface).currentTransform;
}

VkSurfaceFormatKHR chooseSurfaceImageFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    for (const VkSurfaceFormatKHR& format : formats) {
        const bool srgbFormat = format.format == VK_FORMAT_B8G8R8A8_SRGB || format.format == VK_FORMAT_R8G8B8A8_SRGB;
        if (srgbFormat && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return format;
        }
    }
    return formats.front();
}

VkSurfaceFormatKHR getSurfaceImageFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    // Records the driver failed to write would make a swapchain of VK_FORMAT_UNDEFINED.
    requireSuccess(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, nullptr),
                   "Failed to get the surface formats!");
    std::vector<VkSurfaceFormatKHR> formats(count);
    requireSuccess(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, formats.data()),
                   "Failed to get the surface formats!");
    formats.resize(count);
    if (formats.empty()) {
        FATAL_ERROR("Unable to find supported surface formats.");
    }
    return chooseSurfaceImageFormat(formats);
}

VkExtent2D chooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, VulkanArgs& args)
{
    const VkExtent2D configured{args.width, args.height};
    VkExtent2D chosen = configured;
    if (capabilities.currentExtent.width != std::numeric_limits<uint32_t>::max()) {
        // The surface has the window's real size, and the swapchain must have it too: a window
        // manager may have sized the window when it mapped it (matchbox and some tiling managers
        // size every window so), whatever size the game asked for.
        chosen = capabilities.currentExtent;
    } else {
        // The surface takes its size from the swapchain, within its limits.
        chosen.width = std::clamp(configured.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
        chosen.height = std::clamp(configured.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);
    }
    if (chosen.width != configured.width || chosen.height != configured.height) {
        REPORT_INFO("The swapchain takes the window's size " << chosen.width << " x " << chosen.height << " instead of the settings' "
                                                              << configured.width << " x " << configured.height << ".");
        // As in full screen: every later reader of the settings (projection, main pass) sees the real size.
        args.width = chosen.width;
        args.height = chosen.height;
        args.aspect = static_cast<float>(args.width) / static_cast<float>(args.height);
    }
    return chosen;
}

void createSwapchain(VulkanVars& vars, VulkanArgs& args)
{
    const VkSurfaceFormatKHR surfaceFormat = getSurfaceImageFormat(vars.physicalDevice, vars.surface);
    const VkSurfaceCapabilitiesKHR capabilities = getPhysicalDeviceSurfaceCapabilities(vars.physicalDevice, vars.surface);

    VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if ((capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) {
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT; // screenshots copy from the swapchain images
    } else {
        std::cout << "Warning: Automatic Testing might fail, VK_IMAGE_USAGE_TRANSFER_SRC_BIT image usage is not supported" << std::endl;
    }

    // Swapchain and depth images are as large as the window; a side the device cannot make an image
    // of is not allowed at all (the driver's behaviour is undefined).
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(vars.physicalDevice, &properties);
    const uint32_t largestImageSide = properties.limits.maxImageDimension2D;
    if (args.width > largestImageSide || args.height > largestImageSide) {
        REPORT_ERROR("The window size " << args.width << " x " << args.height
                                        << " from the settings file is larger than the device's largest image side "
                                        << largestImageSide << ".");
        FATAL_ERROR("No VkSwapchainKHR created or handle not assigned.");
    }

    const VkExtent2D extent = chooseSwapchainExtent(capabilities, args);

    VkSwapchainCreateInfoKHR createInfo{};

    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = vars.surface;
    createInfo.minImageCount = capabilities.minImageCount;
    createInfo.imageFormat = surfaceFormat.format;
    createInfo.imageColorSpace = surfaceFormat.colorSpace;
    createInfo.imageExtent = extent;
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = usage;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.queueFamilyIndexCount = 1;
    createInfo.pQueueFamilyIndices = &vars.queueFamilyIndex;
    createInfo.preTransform = capabilities.currentTransform;
    createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    createInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    createInfo.clipped = VK_TRUE;
    createInfo.oldSwapchain = VK_NULL_HANDLE;
    requireCreated(vkCreateSwapchainKHR(vars.device, &createInfo, nullptr, &vars.swapchain), vars.swapchain,
                   "No VkSwapchainKHR created or handle not assigned.");
    vars.swapchainImageFormat = surfaceFormat.format;
    vars.swapchainExtent = extent;
}

void destroySwapchain(VulkanVars& vars)
{
    vkDestroySwapchainKHR(vars.device, vars.swapchain, nullptr);
}

void createSwapchainImageViews(VulkanVars& vars)
{
    // Without its images the swapchain is of no use: the frame loop indexes the framebuffers by the
    // acquired image, and a view of an image that was never handed out would be a view of nothing.
    uint32_t count = 0;
    requireSuccess(vkGetSwapchainImagesKHR(vars.device, vars.swapchain, &count, nullptr), "Failed to get the swapchain images!");
    if (count == 0) {
        FATAL_ERROR("The swapchain has no images!");
    }
    vars.swapchainImages.resize(count);
    requireSuccess(vkGetSwapchainImagesKHR(vars.device, vars.swapchain, &count, vars.swapchainImages.data()),
                   "Failed to get the swapchain images!");
    vars.swapchainImages.resize(count);
    vars.swapchainImageViews.resize(count);

    for (size_t i = 0; i < vars.swapchainImages.size(); ++i) {
        // Each framebuffer is built around its image's view.
        vars.swapchainImageViews[i] =
            createImageView(vars.device, vars.swapchainImages[i], VK_IMAGE_VIEW_TYPE_2D, vars.swapchainImageFormat,
                            {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
                            [&] { return "Failed to create the view of swapchain image " + std::to_string(i) + "!"; });
    }
}

void destroySwapchainImageViews(VulkanVars& vars)
{
    for (VkImageView view : vars.swapchainImageViews) {
        vkDestroyImageView(vars.device, view, nullptr);
    }
}

void createSwapchainDepthResources(VulkanVars& vars)
{
    vars.depthFormat = VK_FORMAT_D32_SFLOAT;

    VkImageCreateInfo imageInfo{};

    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = vars.depthFormat;
    imageInfo.extent = VkExtent3D{vars.swapchainExtent.width, vars.swapchainExtent.height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.queueFamilyIndexCount = 1;
    imageInfo.pQueueFamilyIndices = &vars.queueFamilyIndex;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The memory query, the view and every framebuffer need the image.
    requireCreated(vkCreateImage(vars.device, &imageInfo, nullptr, &vars.depthImage), vars.depthImage,
                   "Failed to create the depth image!");

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vars.device, vars.depthImage, &requirements);
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    vkGetPhysicalDeviceMemoryProperties(vars.physicalDevice, &memoryProperties);
    const uint32_t typeIndex = chooseMemoryTypeIndex(memoryProperties, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (typeIndex == UINT32_MAX) {
        FATAL_ERROR(-1);
    }

    vars.depthImageMemory = allocateAndBindImageMemory(vars.device, vars.depthImage, requirements, typeIndex, "the depth image");

    VkClearValue depthClear{};
    depthClear.depthStencil = {1.0f, 0};
    vars.clearValues.push_back(depthClear);

    // Every framebuffer has it as its depth attachment.
    vars.depthImageView = createImageView(vars.device, vars.depthImage, VK_IMAGE_VIEW_TYPE_2D, vars.depthFormat,
                                          {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1}, "Failed to create the depth image view!");
}

void destroySwapchainDepthResources(VulkanVars& vars)
{
    vkDestroyImage(vars.device, vars.depthImage, nullptr);
    vkFreeMemory(vars.device, vars.depthImageMemory, nullptr);
    vkDestroyImageView(vars.device, vars.depthImageView, nullptr);
}

void createMainRenderPass(VulkanVars& vars)
{
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = vars.swapchainImageFormat;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    attachments[1].format = vars.depthFormat;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;

    const VkAttachmentReference colorReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depthReference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colorReference;
    subpass.pDepthStencilAttachment = &depthReference;

    // The frame waits for the acquired image at the colour-attachment-output stage, and the colour
    // attachment's change out of the undefined layout runs in the pass's incoming dependency. Left
    // implicit, that dependency would wait for the top of the pipe only, which the semaphore wait
    // does not reach: nothing would keep the change from running while the presentation engine
    // still reads the image. Waiting for the colour-attachment-output stage chains it to the
    // semaphore wait. The depth image, cleared by every frame, was last written by the previous
    // frame's depth tests: the fragment-test stages and their writes order the clear after them.
    VkSubpassDependency incoming{};
    incoming.srcSubpass = VK_SUBPASS_EXTERNAL;
    incoming.dstSubpass = 0;
    incoming.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    incoming.dstStageMask = incoming.srcStageMask;
    incoming.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    incoming.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

    // The outgoing dependency stays implicit: the frame's semaphore signal, which the present waits
    // for, follows every command of the submission, the change to the present layout included.
    VkRenderPassCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    createInfo.attachmentCount = 2;
    createInfo.pAttachments = attachments;
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    createInfo.dependencyCount = 1;
    createInfo.pDependencies = &incoming;
    // The framebuffers and three of the pipelines are made for this pass.
    requireCreated(vkCreateRenderPass(vars.device, &createInfo, nullptr, &vars.renderPass), vars.renderPass,
                   "Failed to create the main render pass!");
}

void destroyMainRenderPass(VulkanVars& vars)
{
    vkDestroyRenderPass(vars.device, vars.renderPass, nullptr);
}

void createFramebuffers(VulkanVars& vars)
{
    vars.framebuffers.resize(vars.swapchainImageViews.size());
    for (size_t i = 0; i < vars.swapchainImageViews.size(); ++i) {
        const VkImageView attachments[2] = {vars.swapchainImageViews[i], vars.depthImageView};
        VkFramebufferCreateInfo createInfo{};
        createInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        createInfo.renderPass = vars.renderPass;
        createInfo.attachmentCount = 2;
        createInfo.pAttachments = attachments;
        createInfo.width = vars.swapchainExtent.width;
        createInfo.height = vars.swapchainExtent.height;
        createInfo.layers = 1;
        // Every frame's render pass begins on the framebuffer of its image.
        requireCreated(vkCreateFramebuffer(vars.device, &createInfo, nullptr, &vars.framebuffers[i]), vars.framebuffers[i],
                       [&] { return "Failed to create the framebuffer of swapchain image " + std::to_string(i) + "!"; });
    }
}

void destroyFramebuffers(VulkanVars& vars)
{
    for (VkFramebuffer framebuffer : vars.framebuffers) {
        vkDestroyFramebuffer(vars.device, framebuffer, nullptr);
    }
}

// ---- Descriptor pool, default sampler, whole set-up ---------------------------------------------

namespace {

// The most one set of any of the game's layouts takes of each type: the scene object's main set two
// image samplers, the smoke's compute set one uniform and three storage buffers. Each set the scene
// leaves of the pool's maximum may take that much, so a pool that runs out of sets never runs out
// of descriptors first.
constexpr DescriptorBudget kHungriestSet{.sets = 1, .uniformBuffers = 1, .imageSamplers = 2, .storageBuffers = 3};

} // namespace

std::array<VkDescriptorPoolSize, 3> descriptorPoolSizes(const DescriptorBudget& scene)
{
    const uint32_t spareSets = scene.sets < kDescriptorPoolMaxSets ? kDescriptorPoolMaxSets - scene.sets : 0;
    const DescriptorBudget pool = scene + spareSets * kHungriestSet;
    return {{
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, pool.uniformBuffers},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, pool.imageSamplers},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, pool.storageBuffers},
    }};
}

void createDescriptorPool(VulkanVars& vars, const DescriptorBudget& scene)
{
    const std::array<VkDescriptorPoolSize, 3> poolSizes = descriptorPoolSizes(scene);
    VkDescriptorPoolCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    createInfo.flags = 0; // sets die with the pool, never one by one
    createInfo.maxSets = kDescriptorPoolMaxSets;
    createInfo.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
    createInfo.pPoolSizes = poolSizes.data();
    // Every scene object, HUD quad and particle system takes its sets from this pool.
    requireCreated(vkCreateDescriptorPool(vars.device, &createInfo, nullptr, &vars.descriptorPool), vars.descriptorPool,
                   "Failed to create the descriptor pool!");
}

void destroyDescriptorPool(VulkanVars& vars)
{
    vkDestroyDescriptorPool(vars.device, vars.descriptorPool, nullptr); // with it every descriptor set
}

void createDefaultSampler(VulkanVars& vars)
{
    // Every texture's descriptor write names this sampler; a maximum LOD of 1000 reaches every mip
    // level of every texture.
    const SamplerSettings textures{VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, false, 1000.0f,
                                   VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK};
    vars.sampler = createSampler(vars.device, textures, "Failed to create the default sampler!");
}

void destroyDefaultSampler(VulkanVars& vars)
{
    vkDestroySampler(vars.device, vars.sampler, nullptr);
}

void initVulkan(VulkanVars& vars, VulkanArgs& args, const DescriptorBudget& sceneDescriptors)
{
    createWindow(vars, args);
    createVulkanInstance(vars, args);
    createVulkanWindowSurface(vars);
    selectPhysicalDevice(vars);
    createLogicalDeviceAndQueue(vars);
    createCommandPoolAndBuffer(vars);
    createSwapchain(vars, args);
    createSwapchainImageViews(vars);

    VkClearValue colorClear{};
    colorClear.color = {{args.background_r, args.background_g, args.background_b, 1.0f}};
    vars.clearValues.push_back(colorClear);

    createSwapchainDepthResources(vars);
    createMainRenderPass(vars);
    createFramebuffers(vars);
    createDescriptorPool(vars, sceneDescriptors);
    createDefaultSampler(vars);
    createShadowMapImage(vars);
    createShadowRenderPass(vars);
    createShadowFramebuffer(vars);
}

void destroyVulkan(VulkanVars& vars)
{
    // initVulkan's stages in reverse: what was made last goes first.
    destroyShadowFramebuffer(vars);
    destroyShadowRenderPass(vars);
    destroyShadowMapImage(vars);
    destroyDefaultSampler(vars);
    destroyDescriptorPool(vars);
    destroyFramebuffers(vars);
    destroyMainRenderPass(vars);
    destroySwapchainDepthResources(vars);
    destroySwapchainImageViews(vars);
    destroySwapchain(vars);
    destroyCommandPoolAndBuffer(vars);
    destroyLogicalDeviceAndQueue(vars);
    destroyVulkanWindowSurface(vars);
    destroyVulkanInstance(vars);
    destroyWindow(vars);
}
