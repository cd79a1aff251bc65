#pragma once
// A real Vulkan device for renderer tests, without a window: instance, the first physical device
// (lavapipe under CTest), the game's own device creation (same extensions and features), the queue,
// the command pool and the frame's command buffer. On request it adds what initVulkan makes after
// the swapchain: an off-screen colour target standing in for one swapchain image, the depth buffer,
// the main and shadow render passes and framebuffers, the shadow map, the descriptor pool and the
// default sampler, all made by the game's own functions; draws into that target can be read back.
// With validation on, every message of the Khronos validation layer is collected, and an object
// still alive when the device and instance are destroyed fails the run (ValidationFindings.h).

#include "ValidationFindings.h"
#include "Vulkan/VulkanVars.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class HeadlessVulkan {
public:
    /// Which of the optional device extensions the device gets.
    enum class Extensions {
        AS_THE_GAME_CHOOSES,   ///< every one the game asks for that the device offers
        WITHOUT_DYNAMIC_STATE, ///< the same less extended_dynamic_state and _state3 (no dynamic polygon or cull mode)
    };

    /// Creates the device. `validation` enables VK_LAYER_KHRONOS_validation when it is installed.
    explicit HeadlessVulkan(bool validation = true, Extensions extensions = Extensions::AS_THE_GAME_CHOOSES);
    /// Waits for the device and releases everything this object made, in reverse order; what the
    /// validation layer then reports (objects nobody destroyed) fails the test or the program.
    ~HeadlessVulkan();
    HeadlessVulkan(const HeadlessVulkan&) = delete;
    HeadlessVulkan& operator=(const HeadlessVulkan&) = delete;

    /// The renderer record, filled like initVulkan fills it (no window, surface or swapchain).
    VulkanVars& vars() { return m_vars; }

    /// True when the validation layer is active on the instance.
    bool validationEnabled() const { return m_validation; }

    /// Every warning and error the validation layer reported so far, one string each.
    const std::vector<std::string>& validationMessages() const { return m_findings.all(); }
    /// The message ID of each of them, in the same order (ValidationFindings::ids).
    const std::vector<std::string>& validationMessageIds() const { return m_findings.ids(); }

    /// Sets swapchainImageFormat and swapchainExtent, then makes one colour image of that format and
    /// size (colour attachment + transfer source) in swapchainImages[0] / swapchainImageViews[0],
    /// the clear values (colour `clearColor`, then depth), the depth buffer, the main render pass,
    /// framebuffers[0], the descriptor pool, the default sampler, the shadow map, its render pass
    /// and framebuffer, all with the game's own functions.
    void createRenderTargets(VkFormat colorFormat = VK_FORMAT_B8G8R8A8_SRGB, VkExtent2D extent = {64, 64},
                             VkClearColorValue clearColor = {{0.0f, 0.0f, 0.0f, 1.0f}});

    /// Records `record` into vars().commandBuffer (reset, begin, record, end), submits it and waits.
    void submitAndWait(const std::function<void(VkCommandBuffer)>& record);

    /// Begins the main render pass on framebuffers[0] with clearValues, runs `draw`, ends the pass,
    /// submits and waits. createRenderTargets must have run.
    void renderMainPass(const std::function<void(VkCommandBuffer)>& draw = {});

    /// The colour target's texels, 4 bytes each, rows top to bottom, in the target's own channel
    /// order (B, G, R, A for the default format). Call after renderMainPass: the image is then in
    /// the presentation layout.
    std::vector<uint8_t> readColorTarget();

    /// RGBA (in the target's channel order) of texel (x, y) of a readColorTarget() result.
    std::vector<int> pixel(const std::vector<uint8_t>& texels, uint32_t x, uint32_t y) const;

    /// Inside a recording: begins the main render pass on framebuffers[0], cleared to `clearColor`
    /// and depth 1. createRenderTargets must have run.
    void beginMainPass(VkCommandBuffer commandBuffer, const float clearColor[4]);

    /// Inside a recording: begins the shadow render pass, cleared to depth 1; ending it leaves the
    /// shadow map ready to be sampled. createRenderTargets must have run.
    void beginShadowPass(VkCommandBuffer commandBuffer);

    /// A 1 x 1 RGBA8 (linear) texture of the given texel, ready to sample, with its view.
    VulkanImageAndView createTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

    /// Destroys a texture made by createTexture (view, image, memory) and clears the record.
    void destroyTexture(VulkanImageAndView& texture);

private:
    VulkanVars m_vars{};
    bool m_validation = false;
    bool m_renderTargets = false;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    VkDeviceMemory m_colorMemory = VK_NULL_HANDLE;
    ValidationFindings m_findings;
};
