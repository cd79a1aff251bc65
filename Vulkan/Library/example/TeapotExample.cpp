// A course exercise in one file: the red teapot on a coloured background.
//
// The program makes every Vulkan object the framework needs from its caller itself, so that each
// one can be followed: a GLFW window, the instance, the window surface, the physical device, the
// logical device with its queue, and the swapchain. It hands them to the framework with
// appInitFramework, draws the library's teapot with the framework's built-in pipeline in every
// frame, and takes a screenshot when S is pressed. Escape closes the window.
//
// Options: --filename <name> saves screenshots to <name>.ppm (default "teapot.ppm");
// --run_headless draws until every swapchain image has been drawn twice, saves one screenshot and
// ends without waiting for a key.

#include "Utils.h"

#include "GfxInstanceExtensions.h"
#include "Vulkan/Diagnostics.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
/// The background: a dark slate blue, stored as it is given (the swapchain format is UNORM).
constexpr VkClearColorValue kClearColor = {{0.2f, 0.3f, 0.4f, 1.0f}};
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

/// Set by the key callback, taken by the frame loop.
bool gScreenshotRequested = false;

void onKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/)
{
    if (action != GLFW_PRESS) return;
    if (key == GLFW_KEY_ESCAPE) glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (key == GLFW_KEY_S) gScreenshotRequested = true;
}

bool layerAvailable(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& layer) { return std::strcmp(layer.layerName, name) == 0; });
}

/// The instance: the surface extensions GLFW needs plus the framework's debug utilities, and the
/// validation layer whenever it is installed (the framework prints what it reports).
VkInstance createInstance()
{
    uint32_t glfwCount = 0;
    const char** glfwExtensions = glfwGetRequiredInstanceExtensions(&glfwCount);
    std::vector<const char*> extensions(glfwExtensions, glfwExtensions + glfwCount);
    uint32_t frameworkCount = 0;
    const char* const* frameworkExtensions = gfxGetRequiredInstanceExtensions(&frameworkCount);
    extensions.insert(extensions.end(), frameworkExtensions, frameworkExtensions + frameworkCount);

    VkApplicationInfo appInfo{};
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "Teapot example";
    appInfo.apiVersion = VK_API_VERSION_1_1;

    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &appInfo;
    instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    if (layerAvailable(kValidationLayer)) {
        instanceInfo.enabledLayerCount = 1;
        instanceInfo.ppEnabledLayerNames = &kValidationLayer;
    }
    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance);
    if (result != VK_SUCCESS) FATAL_ERROR("Failed to create the Vulkan instance: " << to_string(result));
    return instance;
}

/// The first GPU whose queue family 0 draws and presents to the surface: the framework submits
/// and presents on a queue of family 0.
VkPhysicalDevice choosePhysicalDevice(VkInstance instance, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice device : devices) {
        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, families.data());
        VkBool32 presents = VK_FALSE;
        if (familyCount > 0) vkGetPhysicalDeviceSurfaceSupportKHR(device, 0, surface, &presents);
        if (familyCount > 0 && (families[0].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && presents == VK_TRUE) return device;
    }
    FATAL_ERROR("No GPU can draw and present with its first queue family");
}

/// The logical device with the swapchain extension and one queue of family 0.
VkDevice createDevice(VkPhysicalDevice physicalDevice)
{
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = 0;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = &swapchainExtension;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult result = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device);
    if (result != VK_SUCCESS) FATAL_ERROR("Failed to create the logical device: " << to_string(result));
    return device;
}

/// What the swapchain was made with, for the hand-over and for screenshots.
struct Swapchain {
    VkSwapchainKHR handle = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageUsageFlags usage = 0;
    VkExtent2D extent = {0, 0};
    std::vector<VkImage> images;
};

/// A swapchain at the surface's current size. Its images are colour attachments and, so that
/// screenshots can copy from them, transfer sources.
Swapchain createSwapchain(VkPhysicalDevice physicalDevice, VkDevice device, VkSurfaceKHR surface)
{
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities);
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, formats.data());
    if (formats.empty()) FATAL_ERROR("The window surface offers no image format");

    // B8G8R8A8_UNORM where offered (the clear colour is then stored unconverted), else the first.
    VkSurfaceFormatKHR chosen = formats.front();
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_UNORM && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) chosen = format;
    }

    Swapchain swapchain;
    swapchain.format = chosen.format;
    swapchain.extent = capabilities.currentExtent;
    if (swapchain.extent.width == UINT32_MAX) swapchain.extent = {kWindowWidth, kWindowHeight}; // the surface lets us choose
    swapchain.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if ((capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) {
        swapchain.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    } else {
        std::cout << "Screenshots are not possible: the swapchain images cannot be copied from" << std::endl;
    }

    VkSwapchainCreateInfoKHR swapchainInfo{};
    swapchainInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    swapchainInfo.surface = surface;
    swapchainInfo.minImageCount = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount != 0) swapchainInfo.minImageCount = std::min(swapchainInfo.minImageCount, capabilities.maxImageCount);
    swapchainInfo.imageFormat = chosen.format;
    swapchainInfo.imageColorSpace = chosen.colorSpace;
    swapchainInfo.imageExtent = swapchain.extent;
    swapchainInfo.imageArrayLayers = 1;
    swapchainInfo.imageUsage = swapchain.usage;
    swapchainInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    swapchainInfo.preTransform = capabilities.currentTransform;
    swapchainInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    swapchainInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR; // always available
    swapchainInfo.clipped = VK_TRUE;
    const VkResult result = vkCreateSwapchainKHR(device, &swapchainInfo, nullptr, &swapchain.handle);
    if (result != VK_SUCCESS) FATAL_ERROR("Failed to create the swapchain: " << to_string(result));

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device, swapchain.handle, &imageCount, nullptr);
    swapchain.images.resize(imageCount);
    vkGetSwapchainImagesKHR(device, swapchain.handle, &imageCount, swapchain.images.data());
    return swapchain;
}

/// The hand-over: one framebuffer per swapchain image, of the image alone (no depth buffer; the
/// teapot is one colour, so the order of its triangles does not show).
GfxSwapchainConfig describeSwapchain(const Swapchain& swapchain)
{
    GfxSwapchainConfig config;
    config.swapchainHandle = swapchain.handle;
    config.imageExtent = swapchain.extent;
    for (VkImage image : swapchain.images) {
        GfxSwapchainFramebufferComposition composition;
        composition.colorAttachmentImageDetails.imageHandle = image;
        composition.colorAttachmentImageDetails.imageFormat = swapchain.format;
        composition.colorAttachmentImageDetails.imageUsage = swapchain.usage;
        composition.colorAttachmentImageDetails.clearValue.color = kClearColor;
        config.swapchainImages.push_back(composition);
    }
    return config;
}

} // namespace

int main(int argc, char** argv)
{
    // A fatal error ends the program with its message and no more.
    std::set_terminate(diag::endProcessAfterUncaughtError);

    CMDLineArgs args;
    appParseArgs(args, argc, argv);
    const std::string screenshotName = args.set_filename ? args.filename : "teapot";
    std::cout << getVersion() << std::endl;

    // The window, with no OpenGL context: Vulkan draws into it.
    glfwSetErrorCallback(errorCallbackFromGlfw);
    if (glfwInit() != GLFW_TRUE) return EXIT_FAILURE;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE); // the framework never re-creates the swapchain
    GLFWwindow* window = glfwCreateWindow(kWindowWidth, kWindowHeight, "Teapot", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return EXIT_FAILURE;
    }
    glfwSetKeyCallback(window, onKey);

    // The caller's Vulkan objects, in the order each needs the one before.
    const VkInstance instance = createInstance();
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    const VkResult surfaceResult = glfwCreateWindowSurface(instance, window, nullptr, &surface);
    if (surfaceResult != VK_SUCCESS) FATAL_ERROR("Failed to create the window surface: " << to_string(surfaceResult));
    const VkPhysicalDevice physicalDevice = choosePhysicalDevice(instance, surface);
    const VkDevice device = createDevice(physicalDevice);
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(device, 0, 0, &queue);
    const Swapchain swapchain = createSwapchain(physicalDevice, device, surface);

    // The framework builds its render pass, framebuffers, synchronisation and built-in pipeline
    // around them; the library adds its teapot.
    appInitFramework(instance, surface, physicalDevice, device, queue, describeSwapchain(swapchain));
    if (!args.run_headless) std::cout << "Press S to save a screenshot, Escape to quit." << std::endl;

    // A headless run takes its picture in the second round through the swapchain images, when
    // each image comes back from the presentation engine as it does in every longer run.
    const int headlessFrames = 2 * static_cast<int>(swapchain.images.size()) + 1;
    int frame = 0;
    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        if (args.run_headless && ++frame == headlessFrames) gScreenshotRequested = true;

        gfxWaitForNextSwapchainImage();
        gfxStartRecordingCommands(); // begins the render pass, clearing to kClearColor
        appDrawTeapot();
        gfxEndRecordingCommands(); // ends the render pass (the image is ready to present) and submits

        // Between submit and present the acquired image still belongs to us. Waiting for the queue
        // makes sure the frame is finished before the copy reads it.
        if (gScreenshotRequested) {
            gScreenshotRequested = false;
            vkQueueWaitIdle(queue);
            appSaveScreenshot(screenshotName, swapchain.images[gfxGetCurrentSwapChainImageIndex()], static_cast<int>(swapchain.extent.width),
                              static_cast<int>(swapchain.extent.height), swapchain.format, device, physicalDevice, queue, 0);
            if (args.run_headless) glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        gfxPresentCurrentSwapchainImage();
    }

    // Tear down in reverse order once the GPU is done with everything.
    vkDeviceWaitIdle(device);
    appDestroyFramework();
    vkDestroySwapchainKHR(device, swapchain.handle, nullptr);
    vkDestroyDevice(device, nullptr);
    gfxDestroyValidationMessenger(); // kept until now, so that the layer's reports at vkDestroyDevice are printed
    vkDestroySurfaceKHR(instance, surface, nullptr);
    vkDestroyInstance(instance, nullptr);
    glfwDestroyWindow(window);
    glfwTerminate();
    return EXIT_SUCCESS;
}
