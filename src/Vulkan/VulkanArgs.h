#pragma once
#include <cstdint>
#include <string>

/// The settings after reading assets/settings/settings.ini (see parseArgs). In full-screen mode
/// createWindow replaces width, height and aspect with the primary monitor's video mode, and
/// createSwapchain with the window's size when its surface fixes another one.
struct VulkanArgs {
    std::string title;          ///< window title and Vulkan application name; always "Skidmire"
    uint32_t width = 0;         ///< window and swapchain width in pixels
    uint32_t height = 0;        ///< window and swapchain height in pixels
    bool fullscreen = false;    ///< open full screen on the primary monitor
    float background_r = 0.0f;  ///< clear colour, 0 to 1
    float background_g = 0.0f;
    float background_b = 0.0f;
    float fov = 0.0f;           ///< vertical field of view in degrees
    float near = 0.0f;          ///< near clip plane in metres
    float far = 0.0f;           ///< far clip plane in metres
    float aspect = 0.0f;        ///< width / height
};
