#pragma once
// A headless renderer on lavapipe for the pipeline tests: a VulkanVars filled the way initVulkan
// fills it (device with geometry shaders and non-solid fill, main and shadow render passes, shadow
// map, descriptor pool, sampler, command buffer), but drawing into an offscreen colour image that
// can be read back, and with the Khronos validation layer collecting every message it reports.

#include "Vulkan/VulkanVars.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OffscreenRenderer {
public:
    /// `extendedDynamicState`: enable VK_EXT_extended_dynamic_state and _state3 (polygon mode) on
    /// the device and set extendedDynamicState3Enabled with both command functions; false creates
    /// the device without them.
    explicit OffscreenRenderer(bool extendedDynamicState, VkExtent2D extent = {64, 64});
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    VulkanVars vars;

    /// Warnings and errors the validation layer has reported so far.
    const std::vector<std::string>& validationMessages() const { return m_messages; }
    /// True when the validation layer is present and enabled on the instance.
    bool validationEnabled() const { return m_validationEnabled; }

    /// A host-visible, host-coherent buffer holding `size` bytes of `data` (zeros when null).
    VulkanBuffer createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data = nullptr);
    void destroyBuffer(VulkanBuffer& buffer);

    /// A 1 x 1 RGBA8 texture of the given colour in shader-read-only layout, with its view.
    VulkanImageAndView createTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void destroyTexture(VulkanImageAndView& texture);

    /// Records `record` into the command buffer, submits it and waits until the queue is idle.
    void submitAndWait(const std::function<void(VkCommandBuffer)>& record);

    /// Begins the main pass on the offscreen target, cleared to `clearColor` and depth 1.
    void beginMainPass(VkCommandBuffer commandBuffer, const float clearColor[4]);
    /// Begins the shadow pass, cleared to depth 1.
    void beginShadowPass(VkCommandBuffer commandBuffer);

    /// The offscreen colour image after the last main pass, RGBA8 row by row.
    std::vector<uint8_t> readColor();
    /// RGBA of one pixel of a readColor() result.
    std::vector<int> pixel(const std::vector<uint8_t>& image, uint32_t x, uint32_t y) const;

private:
    uint32_t memoryType(uint32_t allowed, VkMemoryPropertyFlags properties) const;
    void createDevice(bool extendedDynamicState);
    void createTargets();
    void createShadowMap();

    bool m_validationEnabled = false;
    std::vector<std::string> m_messages;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    VkImage m_colorImage = VK_NULL_HANDLE;
    VkDeviceMemory m_colorMemory = VK_NULL_HANDLE;
    VkImageView m_colorView = VK_NULL_HANDLE;
};
