/*
 * Stands in for a course exercise that drives the framework. It opens a GLFW window, optionally on
 * its own Xvfb display, and creates a FrameworkTestDevice with GLFW's surface extensions and the
 * swapchain extension. It then creates a surface and a swapchain and fills a GfxSwapchainConfig
 * describing them. Tests pass that config to initFramework, may call recreateSwapchain after
 * gfxDestroyFramework, and call finish to get validation findings. finish releases objects in
 * dependency order; the destructor then drops the instance and terminates GLFW. screenPixel reads
 * back what the X server actually displays.
 */
#include "FrameworkWindow.h"

#include "ForgelineState.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {
std::vector<const char*> glfwInstanceExtensions()
{
    uint32_t count = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&count);
    // GLFW returns null when it cannot provide Vulkan surface support.
    if (names == nullptr) throw std::runtime_error("GLFW offers no Vulkan surface extensions");
    return std::vector<const char*>(names, names + count);
}
} // namespace

FrameworkWindow::FrameworkWindow(uint32_t width, uint32_t height, uint32_t minImageCount, bool withDepth, VkClearColorValue clearColor,
                                 Validation validation, Display display)
    : m_display(display == Display::OWN ? std::make_unique<XvfbDisplay>(1024, 768) : nullptr), m_withDepth(withDepth),
      m_clearColor(clearColor)
{
    if (!glfwInit()) throw std::runtime_error("glfwInit failed");
    // NO_API because presentation goes through Vulkan, not an OpenGL context. A fixed size keeps
    // the extent stable.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    m_window = glfwCreateWindow(static_cast<int>(width), static_cast<int>(height), "framework test", nullptr, nullptr);
    if (m_window == nullptr) throw std::runtime_error("glfwCreateWindow failed");
    m_gpu = std::make_unique<FrameworkTestDevice>(glfwInstanceExtensions(), std::vector<const char*>{VK_KHR_SWAPCHAIN_EXTENSION_NAME},
                                                  validation);
    if (glfwCreateWindowSurface(m_gpu->instance(), m_window, nullptr, &m_surface) != VK_SUCCESS) {
        throw std::runtime_error("glfwCreateWindowSurface failed");
    }
    VkBool32 presentable = VK_FALSE;
    // Family 0 is checked because it is the only queue family FrameworkTestDevice creates a queue
    // on.
    vkGetPhysicalDeviceSurfaceSupportKHR(m_gpu->physicalDevice(), 0, m_surface, &presentable);
    if (!presentable) throw std::runtime_error("queue family 0 cannot present");

    createSwapchain({width, height}, minImageCount, VK_NULL_HANDLE);
}

void FrameworkWindow::createSwapchain(VkExtent2D extent, uint32_t minImageCount, VkSwapchainKHR oldSwapchain)
{
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_gpu->physicalDevice(), m_surface, &capabilities);
    VkSwapchainCreateInfoKHR swapchainInfo{};
    swapchainInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    swapchainInfo.surface = m_surface;
    // Never below the surface's own minimum: a request for 2 against a minimum of 3 gives 3.
    swapchainInfo.minImageCount = std::max(minImageCount, capabilities.minImageCount);
    swapchainInfo.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    swapchainInfo.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    swapchainInfo.imageExtent = extent;
    swapchainInfo.imageArrayLayers = 1;
    // TRANSFER_SRC lets tests copy from the swapchain images as well as render into them.
    swapchainInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    swapchainInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    swapchainInfo.preTransform = capabilities.currentTransform;
    swapchainInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the present mode every Vulkan surface is required to support.
    swapchainInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    swapchainInfo.clipped = VK_TRUE;
    swapchainInfo.oldSwapchain = oldSwapchain;
    if (vkCreateSwapchainKHR(m_gpu->device(), &swapchainInfo, nullptr, &m_swapchain) != VK_SUCCESS) {
        throw std::runtime_error("vkCreateSwapchainKHR failed");
    }
    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(m_gpu->device(), m_swapchain, &imageCount, nullptr);
    std::vector<VkImage> images(imageCount);
    vkGetSwapchainImagesKHR(m_gpu->device(), m_swapchain, &imageCount, images.data());

    // The config is reset so that a recreated swapchain lists only its own images.
    m_config = GfxSwapchainConfig{};
    m_config.swapchainHandle = m_swapchain;
    m_config.imageExtent = extent;
    for (VkImage image : images) {
        GfxSwapchainFramebufferComposition composition;
        composition.colorAttachmentImageDetails = {image, swapchainInfo.imageFormat, swapchainInfo.imageUsage, {}};
        composition.colorAttachmentImageDetails.clearValue.color = m_clearColor;
        if (m_withDepth) {
            // One depth image per swapchain image, each recorded in m_depthImages so
            // destroyDepthImages can release it.
            const VkImage depth = gfxCreateDeviceLocalImageWithBackingMemory(m_gpu->physicalDevice(), m_gpu->device(), extent.width,
                                                                             extent.height, VK_FORMAT_D32_SFLOAT,
                                                                             VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
            m_depthImages.push_back(depth);
            composition.depthAttachmentImageDetails = {depth, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, {}};
            composition.depthAttachmentImageDetails.clearValue.depthStencil = {1.0f, 0};
        }
        m_config.swapchainImages.push_back(composition);
    }
}

void FrameworkWindow::destroyDepthImages()
{
    // Also after gfxDestroyFramework: a tracked image knows its device.
    for (VkImage depth : m_depthImages) {
        gfxDestroyDeviceLocalImageAndItsBackingMemory(depth);
    }
    m_depthImages.clear();
}

void FrameworkWindow::recreateSwapchain(uint32_t minImageCount)
{
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_gpu->physicalDevice(), m_surface, &capabilities);
    // A width of UINT32_MAX means the swapchain decides the size, so the previous extent is kept.
    const VkExtent2D extent = capabilities.currentExtent.width == UINT32_MAX ? m_config.imageExtent : capabilities.currentExtent;
    // The old swapchain hands over to the new one, then goes with its depth images.
    const VkSwapchainKHR oldSwapchain = m_swapchain;
    // Has to happen before createSwapchain, which appends the new swapchain's depth images to the
    // same vector.
    destroyDepthImages();
    createSwapchain(extent, minImageCount, oldSwapchain);
    // The old swapchain is destroyed only after the new one has been created with it as
    // oldSwapchain.
    vkDestroySwapchainKHR(m_gpu->device(), oldSwapchain, nullptr);
}

bool FrameworkWindow::initFramework(const GfxSwapchainConfig& config)
{
    return gfxInitFramework(m_gpu->instance(), m_surface, m_gpu->physicalDevice(), m_gpu->device(), m_gpu->queue(), config);
}

std::vector<std::string> FrameworkWindow::finish()
{
    // A second call releases nothing again and just returns the findings recorded so far.
    if (m_finished) return m_gpu->validationFindings();
    m_finished = true;
    // The framework goes first because it uses the swapchain, images and device released below.
    if (gfxFrameworkInitialized()) gfxDestroyFramework();
    destroyDepthImages();
    vkDestroySwapchainKHR(m_gpu->device(), m_swapchain, nullptr);
    std::vector<std::string> findings = m_gpu->destroyDevice();
    gfxDestroyValidationMessenger(); // after the device, so that its leak reports came through it
    // The surface must go before the instance, which is destroyed when the destructor resets
    // m_gpu.
    vkDestroySurfaceKHR(m_gpu->instance(), m_surface, nullptr);
    return findings;
}

FrameworkWindow::~FrameworkWindow()
{
    finish();
    m_gpu.reset();
    // Runs after m_gpu.reset, so the Vulkan instance is gone before GLFW shuts down.
    glfwTerminate(); // also closes the window
}

std::array<uint8_t, 3> FrameworkWindow::screenPixel(int x, int y) const
{
    // What the X server shows, as a player would see it.
    glfwPollEvents();
    // The process id in the name keeps concurrent test processes from sharing a file.
    const std::string path = "/tmp/framework_screen_" + std::to_string(getpid()) + ".ppm";
    const std::string command = "import -window root -depth 8 " + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("import failed");
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    file >> magic >> width >> height >> maxValue;
    // Skips the single whitespace byte that separates the PPM header from the binary pixel data.
    file.get();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::remove(path.c_str());
    int windowX = 0, windowY = 0;
    glfwGetWindowPos(m_window, &windowX, &windowY);
    // Converts window coordinates to screen coordinates, three bytes per pixel. Example: screen
    // width 1024, window at (10, 20), pixel (3, 4) gives ((24 * 1024) + 13) * 3 = 73767.
    const size_t at = (static_cast<size_t>(windowY + y) * width + windowX + x) * 3;
    // Also rejects a file that was not binary PPM, and any position whose three bytes fall outside
    // the image read.
    if (magic != "P6" || at + 2 >= pixels.size()) throw std::runtime_error("unexpected screenshot");
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}
