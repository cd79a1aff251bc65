/*
 * Builds a Vulkan 1.1 instance and device with no window using the game's own setup and teardown
 * functions, so tests can record commands, render into an offscreen image standing where the
 * swapchain image would be, and read its pixels back. The constructor makes the instance, an
 * optional validation messenger, the device and one command pool and buffer. createRenderTargets
 * must run before renderMainPass, beginMainPass, beginShadowPass or readColorTarget. submitAndWait
 * is the single path to the queue and blocks until the work is done. The destructor undoes the
 * render targets only when they were made, then the device, messenger and instance.
 */
#include "HeadlessVulkan.h"

#include "SolidTexture.h"

#include "SceneContent.h"
#include "Vulkan/Buffers.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/FramePasses.h"
#include "Vulkan/Images.h"
#include "Vulkan/Setup.h"
#include "Vulkan/ShadowMap.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

} // namespace

HeadlessVulkan::HeadlessVulkan(bool validation, Extensions extensions)
{
    std::vector<const char*> layers;
    std::vector<const char*> instanceExtensions;
    if (validation) {
        addValidationLayerNameToVectorIfSupported(kValidationLayer, layers);
        // m_validation stays false when the layer is not installed, so the tests still run on such
        // a machine, only without validation.
        m_validation = !layers.empty();
    }
    // The game's device enables VK_KHR_swapchain, which needs the surface extension on the instance.
    addInstanceExtensionToVectorIfSupported(VK_KHR_SURFACE_EXTENSION_NAME, instanceExtensions);
    if (m_validation) {
        // Needed for the messenger created below, and requested only when the layer was found.
        instanceExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }

    VkApplicationInfo applicationInfo{};

    applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    applicationInfo.pApplicationName = "Skidmire tests";
    applicationInfo.apiVersion = VK_API_VERSION_1_1;
    // Chained as well, so instance creation and destruction are watched too.
    VkDebugUtilsMessengerCreateInfoEXT debugInfo = m_findings.messengerInfo(
        VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
        VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT);
    VkInstanceCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pNext = m_validation ? &debugInfo : nullptr;
    createInfo.pApplicationInfo = &applicationInfo;
    createInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
    createInfo.ppEnabledLayerNames = layers.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(instanceExtensions.size());
    createInfo.ppEnabledExtensionNames = instanceExtensions.data();
    if (vkCreateInstance(&createInfo, nullptr, &m_vars.instance) != VK_SUCCESS) {
        throw std::runtime_error("vkCreateInstance failed");
    }
    if (m_validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(m_vars.instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create != nullptr) {
            // Without the function, no messenger is made; the destructor looks up the destroy
            // function the same way.
            create(m_vars.instance, &debugInfo, nullptr, &m_messenger);
        }
    }

    // Asks for at most one device: with count 1 the driver fills only the first entry and may
    // return VK_INCOMPLETE, which is accepted here.
    uint32_t count = 1;
    VkPhysicalDevice first = VK_NULL_HANDLE;
    const VkResult enumerated = vkEnumeratePhysicalDevices(m_vars.instance, &count, &first);
    if ((enumerated != VK_SUCCESS && enumerated != VK_INCOMPLETE) || first == VK_NULL_HANDLE) {
        throw std::runtime_error("no Vulkan physical device");
    }
    m_vars.physicalDevice = first;

    // No surface to present to: the first family with graphics and compute, as the game needs.
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(first, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(first, &familyCount, families.data());
    const std::vector<VkBool32> everyFamilyPresents(familyCount, VK_TRUE);
    m_vars.queueFamilyIndex = chooseQueueFamilyIndex(families, everyFamilyPresents, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT);
    // UINT32_MAX is the value chooseQueueFamilyIndex gives when no family fits.
    if (m_vars.queueFamilyIndex == UINT32_MAX) {
        throw std::runtime_error("no queue family with graphics and compute");
    }

    // The default builds the device exactly as the game does; the other choice gives a device
    // without either extended-dynamic-state extension, as a driver lacking them would.
    if (extensions == Extensions::AS_THE_GAME_CHOOSES) {
        createLogicalDeviceOnQueueFamily(m_vars);
    } else {
        // The game's choice, less the two dynamic-state extensions.
        uint32_t extensionCount = 0;
        vkEnumerateDeviceExtensionProperties(first, nullptr, &extensionCount, nullptr);
        std::vector<VkExtensionProperties> available(extensionCount);
        vkEnumerateDeviceExtensionProperties(first, nullptr, &extensionCount, available.data());
        // The usual two-call enumeration; the resize keeps only the entries the second call
        // filled, in case the count fell between calls.
        available.resize(extensionCount);
        DeviceExtensionChoice choice = chooseDeviceExtensions(available);
        std::erase_if(choice.names, [](const char* name) {
            return std::strcmp(name, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME) == 0 ||
                   std::strcmp(name, VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME) == 0;
        });
        // Cleared along with the names, so the choice never claims a feature the device was
        // created without.
        choice.extendedDynamicState3 = false;
        createLogicalDeviceWithExtensions(m_vars, choice);
    }
    // One pool and one command buffer, reused by every submitAndWait.
    createCommandPoolAndBuffer(m_vars);
}

HeadlessVulkan::~HeadlessVulkan()
{
    VulkanVars& v = m_vars;
    // Called before anything is destroyed and ended only after the instance is gone, so the whole
    // teardown falls between the two calls.
    m_findings.beginTeardown();
    if (v.device != VK_NULL_HANDLE) {
        // Waits for any queued work, so nothing is destroyed while the device may still be using
        // it.
        vkDeviceWaitIdle(v.device);
        // The game's own destroying functions, in destroyVulkan's order, for what this object made
        // with their creating twins.
        if (m_renderTargets) {
            destroyShadowFramebuffer(v);
            destroyShadowRenderPass(v);
            destroyShadowMapImage(v);
            destroyDefaultSampler(v);
            destroyDescriptorPool(v);
            destroyFramebuffers(v);
            destroyMainRenderPass(v);
            destroySwapchainDepthResources(v);
            destroySwapchainImageViews(v);
            // The stand-in for the swapchain's image is this object's own.
            for (VkImage image : v.swapchainImages) {
                vkDestroyImage(v.device, image, nullptr);
            }
            // The memory was allocated by createRenderTargets rather than by the game's helpers,
            // so it is freed here, after the image bound to it.
            vkFreeMemory(v.device, m_colorMemory, nullptr);
        }
        destroyCommandPoolAndBuffer(v);
        destroyLogicalDeviceAndQueue(v);
    }
    if (m_messenger != VK_NULL_HANDLE) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(v.instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy != nullptr) {
            destroy(v.instance, m_messenger, nullptr);
        }
    }
    // The instance goes last, after the device and the messenger made on it.
    destroyVulkanInstance(v);
    m_findings.endTeardown("headless test device");
}

void HeadlessVulkan::createRenderTargets(VkFormat colorFormat, VkExtent2D extent, VkClearColorValue clearColor)
{
    VulkanVars& v = m_vars;
    // Tells the destructor to run the render-target teardown as well.
    m_renderTargets = true;
    v.swapchainImageFormat = colorFormat;
    // Filled in as a swapchain would fill them, before the game's helpers below are handed v.
    v.swapchainExtent = extent;

    // The stand-in for one swapchain image.
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = colorFormat;
    imageInfo.extent = VkExtent3D{extent.width, extent.height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // A colour attachment to render into, and a transfer source so readColorTarget can copy it
    // out.
    imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    VK_CHECK(vkCreateImage(v.device, &imageInfo, nullptr, &image));
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(v.device, image, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    // Only device-local memory is asked for; the host reads the pixels through readColorTarget's
    // staging buffer.
    allocateInfo.memoryTypeIndex = getMemoryTypeIndex(v, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VK_CHECK(vkAllocateMemory(v.device, &allocateInfo, nullptr, &m_colorMemory));
    VK_CHECK(vkBindImageMemory(v.device, image, m_colorMemory, 0));
    // A single image, so index 0 is the only framebuffer and image the other methods use.
    v.swapchainImages = {image};
    v.swapchainImageViews = {createImageViewForImage(v.device, image, VK_IMAGE_VIEW_TYPE_2D, colorFormat)};

    VkClearValue colorClear{};
    colorClear.color = clearColor;
    // Only a colour clear is stored; beginMainPass supplies its own colour and depth clears
    // instead.
    v.clearValues = {colorClear};
    // Depth resources and render pass come before the framebuffers that use them, and the shadow
    // image and pass before the shadow framebuffer; the destructor undoes these steps in exactly
    // the reverse order.
    createSwapchainDepthResources(v);
    createMainRenderPass(v);
    createFramebuffers(v);
    createDescriptorPool(v, kSceneDescriptors); // sized for the game's scene, as initVulkan sizes it
    createDefaultSampler(v);
    createShadowMapImage(v);
    createShadowRenderPass(v);
    createShadowFramebuffer(v);
}

void HeadlessVulkan::submitAndWait(const std::function<void(VkCommandBuffer)>& record)
{
    VulkanVars& v = m_vars;
    // Resetting and rerecording the one buffer is allowed because each call waits at its end, so
    // no earlier submission can still be using it.
    VK_CHECK(vkResetCommandBuffer(v.commandBuffer, 0));
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VK_CHECK(vkBeginCommandBuffer(v.commandBuffer, &beginInfo));
    record(v.commandBuffer);
    VK_CHECK(vkEndCommandBuffer(v.commandBuffer));
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &v.commandBuffer;
    // No fence: vkQueueWaitIdle blocks until all work on the queue is done, so results can be read
    // as soon as the call returns.
    VK_CHECK(vkQueueSubmit(v.queue, 1, &submitInfo, VK_NULL_HANDLE));
    VK_CHECK(vkQueueWaitIdle(v.queue));
}

void HeadlessVulkan::renderMainPass(const std::function<void(VkCommandBuffer)>& draw)
{
    VulkanVars& v = m_vars;
    submitAndWait([&](VkCommandBuffer commandBuffer) {
        VkRenderPassBeginInfo beginInfo = mainPassBeginInfo(v, v.swapchainExtent);
        beginInfo.framebuffer = v.framebuffers[0];
        vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
        // With an empty function, only the begin and end of the pass are recorded, so the pass's
        // clear alone reaches the image.
        if (draw) {
            draw(commandBuffer);
        }
        vkCmdEndRenderPass(commandBuffer);
    });
}

std::vector<uint8_t> HeadlessVulkan::readColorTarget()
{
    VulkanVars& v = m_vars;
    // Four bytes per texel: a 256 by 128 target needs 256*128*4 = 131072 bytes.
    const VkDeviceSize size = VkDeviceSize{v.swapchainExtent.width} * v.swapchainExtent.height * 4;
    VulkanBuffer staging = createHostCoherentBuffer(v, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

    submitAndWait([&](VkCommandBuffer commandBuffer) {
        VkImageMemoryBarrier toTransfer{};
        toTransfer.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        // Makes the copy wait for the colour writes of the last render pass.
        toTransfer.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        toTransfer.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        toTransfer.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        toTransfer.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        toTransfer.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toTransfer.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toTransfer.image = v.swapchainImages[0];
        toTransfer.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &toTransfer);
        VkBufferImageCopy region{};
        // Mip 0, layer 0, one layer; buffer offset, row length and image height stay zero, so rows
        // are packed tightly at width*4 bytes.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = VkExtent3D{v.swapchainExtent.width, v.swapchainExtent.height, 1};
        vkCmdCopyImageToBuffer(commandBuffer, v.swapchainImages[0], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer, 1, &region);
        // Back to where the main pass leaves it, so renderMainPass and this can alternate.
        VkImageMemoryBarrier back = toTransfer;
        back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        // Nothing later in this submission touches the image, so no destination access is given.
        back.dstAccessMask = 0;
        back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        back.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &back);
    });

    std::vector<uint8_t> texels(static_cast<size_t>(size));
    void* mapped = nullptr;
    // The buffer is host-coherent, so the mapped bytes can be read without an invalidate once
    // submitAndWait has returned.
    VK_CHECK(vkMapMemory(v.device, staging.memory, 0, size, 0, &mapped));
    std::memcpy(texels.data(), mapped, texels.size());
    vkUnmapMemory(v.device, staging.memory);
    destroyBuffer(v, staging);
    return texels;
}

std::vector<int> HeadlessVulkan::pixel(const std::vector<uint8_t>& texels, uint32_t x, uint32_t y) const
{
    // Row-major at 4 bytes per texel: on a width of 256, the texel (10, 2) starts at byte
    // (2*256+10)*4 = 2088.
    const size_t offset = (size_t{y} * m_vars.swapchainExtent.width + x) * 4;
    // at() throws std::out_of_range for a point past the end of texels instead of reading beyond
    // it.
    return {texels.at(offset), texels.at(offset + 1), texels.at(offset + 2), texels.at(offset + 3)};
}

void HeadlessVulkan::beginMainPass(VkCommandBuffer commandBuffer, const float clearColor[4])
{
    VkClearValue clears[2] = {};
    // The caller's four floats become the colour clear; clearColor must hold at least four.
    std::memcpy(clears[0].color.float32, clearColor, 4 * sizeof(float));
    // Depth is cleared to 1.0, the far end of the default depth range.
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo beginInfo = mainPassBeginInfo(m_vars, m_vars.swapchainExtent);
    beginInfo.framebuffer = m_vars.framebuffers[0];
    // Replaces the begin info's clear values with these two, indexed by attachment: colour first,
    // then depth.
    beginInfo.clearValueCount = 2;
    beginInfo.pClearValues = clears;
    // Only begins the pass; the caller records the draws and must end it.
    vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
}

void HeadlessVulkan::beginShadowPass(VkCommandBuffer commandBuffer)
{
    const VkRenderPassBeginInfo beginInfo = shadowPassBeginInfo(m_vars);
    // As with beginMainPass, the caller records into the shadow pass and ends it.
    vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
}

VulkanImageAndView HeadlessVulkan::createTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Each 0-255 channel is scaled to 0.0-1.0; for example, 128 becomes about 0.502.
    return createSolidTexture(m_vars, r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f, VK_FORMAT_R8G8B8A8_UNORM);
}

void HeadlessVulkan::destroyTexture(VulkanImageAndView& texture)
{
    destroySolidTexture(m_vars, texture);
}
