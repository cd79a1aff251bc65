#pragma once
// Forgeline: a small Vulkan teaching framework (prefix gfx).
//
// The framework creates no instance, device or swapchain. A program that has made them hands them
// over once with gfxInitFramework, together with a GfxSwapchainConfig that describes, per swapchain
// image, the colour image and the optional depth image of its framebuffer. From these the framework
// builds one render pass, the framebuffers, the synchronisation of one frame in flight, a built-in
// pipeline and a command pool; gfxDestroyFramework releases them again. Everything runs on the one
// thread that owns the caller's Vulkan objects.

#include "GfxDdsImage.h"

#include <vulkan/vulkan.hpp>

#include <glslang/Include/glslang_c_interface.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

struct GLFWwindow;

// ================================================================================================
// Hand-over records
// ================================================================================================

/// One attachment image of one framebuffer; the caller owns the image.
struct GfxSwapchainImageDetails {
    VkImage imageHandle = VK_NULL_HANDLE;     ///< the image; null means there is no such image
    VkFormat imageFormat = VK_FORMAT_UNDEFINED; ///< the format the image was created with
    VkImageUsageFlags imageUsage = 0;         ///< its usage; the depth-stencil-attachment bit makes it a depth attachment
    VkClearValue clearValue = {};             ///< what the attachment is cleared to when the render pass begins
};

/// The images of the framebuffer of one swapchain image.
struct GfxSwapchainFramebufferComposition {
    GfxSwapchainImageDetails colorAttachmentImageDetails; ///< required; normally the swapchain image itself
    GfxSwapchainImageDetails depthAttachmentImageDetails; ///< optional; a null imageHandle means no depth image
};

/// The whole hand-over: the swapchain, its image size and one composition per swapchain image.
struct GfxSwapchainConfig {
    VkSwapchainKHR swapchainHandle = VK_NULL_HANDLE; ///< acquired from and presented to by the frame protocol
    VkExtent2D imageExtent = {0, 0};                 ///< pixels; size of the framebuffers, render area, viewport and scissor
    std::vector<GfxSwapchainFramebufferComposition> swapchainImages; ///< entry k belongs to acquired image index k
};

/// Shaders, vertex input, rasterisation and descriptor bindings of one framework pipeline.
struct GfxGraphicsPipelineConfig {
    const char* vertexShader = nullptr;   ///< path of the GLSL vertex shader, or its source text when built from memory; not owned
    const char* fragmentShader = nullptr; ///< the same for the fragment shader
    std::vector<VkVertexInputBindingDescription> vertexBindings;     ///< passed through unchanged
    std::vector<VkVertexInputAttributeDescription> vertexAttributes; ///< passed through unchanged
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;                ///< 0 is fill
    VkCullModeFlags cullMode = VK_CULL_MODE_NONE;                    ///< 0 is no culling
    std::vector<VkDescriptorSetLayoutBinding> descriptorBindings;    ///< bindings of descriptor set 0
    bool alphaBlending = false;                                      ///< source-alpha blending on the colour attachment
};

// ================================================================================================
// Framework state accessors (no initialisation test: before gfxInitFramework they return the
// start values, null handles and zero counts)
// ================================================================================================

/// True from the successful end of gfxInitFramework to the start of gfxDestroyFramework.
bool gfxFrameworkInitialized();
/// Index of the swapchain image acquired last (0 before the first frame).
uint32_t gfxGetCurrentSwapChainImageIndex();
/// Number of framebuffers, one per composition handed over.
uint32_t gfxGetNumFramebuffers();
/// Number of clear-value lists, one per swapchain image (not the values within one list).
uint32_t gfxGetNumClearValues();
/// The framework's one render pass, or null.
VkRenderPass gfxGetRenderpass();
/// The built-in pipeline (tightly packed three-float positions, opaque red), or null.
VkPipeline gfxGetBasicPipeline();
/// The device handed over to gfxInitFramework, or null.
VkDevice gfxGetDevice();

// ================================================================================================
// Validation messages
// ================================================================================================
// (to come)

// ================================================================================================
// Hand-over tests
// ================================================================================================
// (to come)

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
// (to come)

// ================================================================================================
// GLSL compilation and shader modules
// ================================================================================================
// (to come)

// ================================================================================================
// DDS images
// ================================================================================================
// Block-compressed DDS files (DXT1, DXT3, DXT5) read through gli. GfxDdsImage and GfxDdsImageInfo
// are declared in GfxDdsImage.h. Every call reads and parses the whole file again; nothing is
// cached. Failures are fatal errors naming this framework's source file.

/// Reads the DDS file at `path` (used unchanged) and describes mip level `level` (0 = full size).
/// Fatal when the file does not load, lacks the level, or is not DXT1/DXT3/DXT5.
GfxDdsImage loadDdsImageWithGli(const char* path, uint32_t level);

/// loadDdsImageWithGli keeping only the level's info; the texture is released before returning.
GfxDdsImageInfo gfxGetDdsImageLevelInfo(const char* path, uint32_t level);

/// gfxGetDdsImageLevelInfo of level 0.
GfxDdsImageInfo gfxGetDdsImageInfo(const char* path);

// ================================================================================================
// Asset loaders
// ================================================================================================
// (to come)
