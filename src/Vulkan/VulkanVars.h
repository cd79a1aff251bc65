#pragma once
// The renderer's state: one VulkanVars record for the whole run, value-initialised by main, filled by
// initVulkan and the start-up, passed by reference to every renderer function, and released
// explicitly at shut-down (the record's own destructor frees only the lists' storage).

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

struct GLFWwindow;

/// A buffer with its own dedicated allocation. A plain value copied freely; copies do not own it.
/// An all-zero record is the absent buffer.
struct VulkanBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;       ///< null marks an absent buffer
    VkDeviceMemory memory = VK_NULL_HANDLE; ///< bound to buffer at offset 0
    VkDeviceSize size = 0;                  ///< bytes asked for at creation: the upload capacity
};

/// One image with a 2D view (colour aspect, all mip levels, first layer) and its dedicated memory.
struct VulkanImageAndView {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

/// The three objects of one pipeline.
struct VulkanPipeline {
    VkPipelineLayout layout = VK_NULL_HANDLE;                   ///< one set layout (+ HUD push constants)
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE; ///< layout of descriptor set 0
};

/// The shared HUD quad mesh: three host-coherent buffers; every HUD draw uses 6 indices.
struct HUDGeometry {
    VulkanBuffer positions; ///< vec2 corners (-1,-1), (1,-1), (-1,1), (1,1)
    VulkanBuffer indices;   ///< uint32 0, 2, 3, 3, 1, 0
    VulkanBuffer uvs;       ///< vec2 (0,0), (1,0), (0,1), (1,1)
};

/// Index of a mesh in VulkanVars::hudGeometries.
enum HUDGEOMETRIES : uint32_t { RECTANGLE = 0 };

struct VulkanVars {
    GLFWwindow* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamilyIndex = 0; ///< family with graphics, compute and presentation
    VkQueue queue = VK_NULL_HANDLE; ///< the only queue
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkExtent2D swapchainExtent{}; ///< the window's size in pixels (the surface's, where it fixes one)
    std::vector<VkClearValue> clearValues; ///< [0] colour, [1] depth of the main pass
    std::vector<VkImage> swapchainImages;
    std::vector<VkImageView> swapchainImageViews;
    VkFormat swapchainImageFormat = VK_FORMAT_UNDEFINED;
    VkImage depthImage = VK_NULL_HANDLE;
    VkImageView depthImageView = VK_NULL_HANDLE;
    VkDeviceMemory depthImageMemory = VK_NULL_HANDLE;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED; ///< always VK_FORMAT_D32_SFLOAT once set
    std::vector<VkFramebuffer> framebuffers; ///< one per swapchain image
    uint32_t currentImageIndex = 0;          ///< image acquired for the frame being drawn
    bool synchronization2Enabled = false;
    PFN_vkCmdPipelineBarrier2KHR cmdPipelineBarrier2 = nullptr; ///< valid while the flag above is set
    VkRenderPass renderPass = VK_NULL_HANDLE; ///< the main render pass
    VulkanPipeline sceneObjectPipeline;
    bool extendedDynamicState3Enabled = false;
    /// maintenance4 is on: a stage may read fewer components of a vector than the stage before writes.
    bool maintenance4Enabled = false;
    PFN_vkCmdSetPolygonModeEXT cmdSetPolygonMode = nullptr;
    PFN_vkCmdSetCullModeEXT cmdSetCullMode = nullptr;
    VulkanPipeline smokeParticlePipeline;
    VulkanPipeline hudPipeline;
    std::vector<HUDGeometry> hudGeometries; ///< indexed by HUDGEOMETRIES
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE; ///< the one primary buffer recorded each frame
    VkSampler sampler = VK_NULL_HANDLE;             ///< default texture sampler
    std::vector<VulkanImageAndView> textures;       ///< indexed by texture slot
    std::vector<VulkanImageAndView> additionalTextures; ///< never filled; released like textures
    VkImage shadowMapImage = VK_NULL_HANDLE;
    VkImageView shadowMapImageView = VK_NULL_HANDLE;
    VkDeviceMemory shadowMapMemory = VK_NULL_HANDLE;
    VkSampler shadowMapSampler = VK_NULL_HANDLE; ///< depth-compare sampler
    VkFramebuffer shadowFramebuffer = VK_NULL_HANDLE;
    VkRenderPass shadowRenderPass = VK_NULL_HANDLE;
    VulkanPipeline shadowPipeline;
};
