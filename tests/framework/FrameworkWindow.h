#pragma once
// A caller of the framework as a course exercise would be one: a GLFW window on a private Xvfb
// display, its own instance, device and swapchain (with optional depth images), and the
// GfxSwapchainConfig that hands them over.

#include "FrameworkTestDevice.h"

#include "Forgeline.h"
#include "XvfbDisplay.h"

#include <GLFW/glfw3.h>

#include <memory>
#include <string>
#include <vector>

class FrameworkWindow {
public:
    /// Where the window is shown.
    enum class Display {
        OWN,       ///< on an Xvfb display of the window's own
        INHERITED, ///< on the display that DISPLAY names (a child process's window on its parent's server)
    };

    /// Opens a window of the given size and makes a swapchain with (at least) `minImageCount`
    /// images of format B8G8R8A8_UNORM, each cleared to `clearColor`; with `withDepth`, one D32
    /// depth image per swapchain image, cleared to depth 1. `validation` says what the validation
    /// layer checks.
    FrameworkWindow(uint32_t width, uint32_t height, uint32_t minImageCount, bool withDepth,
                    VkClearColorValue clearColor = {{0.0f, 0.0f, 1.0f, 1.0f}}, Validation validation = Validation::STANDARD,
                    Display display = Display::OWN);
    ~FrameworkWindow();
    FrameworkWindow(const FrameworkWindow&) = delete;
    FrameworkWindow& operator=(const FrameworkWindow&) = delete;

    GLFWwindow* window() const { return m_window; }
    FrameworkTestDevice& gpu() { return *m_gpu; }
    VkSurfaceKHR surface() const { return m_surface; }
    /// The hand-over for this window's swapchain.
    const GfxSwapchainConfig& config() const { return m_config; }

    /// gfxInitFramework with this window's objects and `config`.
    bool initFramework(const GfxSwapchainConfig& config);
    bool initFramework() { return initFramework(m_config); }

    /// Re-creates the swapchain, as a course exercise does once it is out of date: after
    /// gfxDestroyFramework, a new swapchain at the surface's current extent with (at least)
    /// `minImageCount` images takes over from the old one, which then goes with its depth images;
    /// config() describes the new one.
    void recreateSwapchain(uint32_t minImageCount);

    /// Releases swapchain, depth images and device (after gfxDestroyFramework) and returns every
    /// validation finding, leak reports included.
    std::vector<std::string> finish();

    /// The colour of the window's pixel at (x, y), read from the X server as R, G, B.
    std::array<uint8_t, 3> screenPixel(int x, int y) const;

private:
    void createSwapchain(VkExtent2D extent, uint32_t minImageCount, VkSwapchainKHR oldSwapchain);
    void destroyDepthImages();

    std::unique_ptr<XvfbDisplay> m_display;
    bool m_withDepth = false;
    VkClearColorValue m_clearColor = {};
    GLFWwindow* m_window = nullptr;
    std::unique_ptr<FrameworkTestDevice> m_gpu;
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> m_depthImages;
    GfxSwapchainConfig m_config;
    bool m_finished = false;
};
