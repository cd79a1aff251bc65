/*
 * Stands up a Vulkan instance and device without any window, with an image-backed main pass, a
 * shadow-map pass and the shared objects that rendering code reads from vars, so tests can record
 * real draws and read the colour back. The constructor runs in a fixed order: the instance and,
 * when the validation layer is installed, a messenger that collects warnings and errors into
 * m_messages; then createDevice, createTargets and createShadowMap; then the descriptor pool,
 * sampler, command pool and one command buffer. Every upload, draw and readback goes through
 * submitAndWait on that single command buffer and waits for the queue, so no two submissions
 * overlap. The destructor releases the device objects and the device, then the messenger and the
 * instance.
 */
#include "OffscreenRenderer.h"

#include <cstring>
#include <stdexcept>

namespace {

// Side of the square shadow map; the image, its framebuffer and beginShadowPass's render area all
// use it, so they always match in size.
constexpr uint32_t kShadowMapSize = 2048;
// Format of the colour target, also stored as swapchainImageFormat so pipelines built from vars
// match the target.
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;

// Turns any result other than VK_SUCCESS into an exception naming the call and the numeric result,
// so a failed setup step stops at once.
void check(VkResult result, const char* what)
{
    if (result != VK_SUCCESS) {
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(result));
    }
}

// Appends each message text to the vector passed as user data, an empty string when the text is
// null; returning VK_FALSE lets the reported call go on.
VKAPI_ATTR VkBool32 VKAPI_CALL collectMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(data->pMessage != nullptr ? data->pMessage : "");
    return VK_FALSE;
}

// The usual two-call enumeration, count first and then the properties; true as soon as one layer
// name matches exactly.
bool hasLayer(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) {
            return true;
        }
    }
    return false;
}

// A 2D view over the first mip level and the first array layer only, which is all the images made
// here have.
VkImageView createView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect)
{
    VkImageViewCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    createInfo.image = image;
    createInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    createInfo.format = format;
    createInfo.subresourceRange = {aspect, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    check(vkCreateImageView(device, &createInfo, nullptr, &view), "vkCreateImageView");
    return view;
}

} // namespace

OffscreenRenderer::OffscreenRenderer(bool extendedDynamicState, VkExtent2D extent)
{
    vars.swapchainExtent = extent;
    vars.swapchainImageFormat = kColorFormat;

    // Validation is used only when the layer is installed; otherwise no layer, extension or
    // messenger is enabled and m_messages stays empty.
    m_validationEnabled = hasLayer("VK_LAYER_KHRONOS_validation");
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;

    // Only warnings and errors of the general, validation and performance types are reported; the
    // same info is also chained into instance creation, so messages from vkCreateInstance itself
    // reach m_messages.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = collectMessage;
    messengerInfo.pUserData = &m_messages;

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Skidmire tests";
    application.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &application;
    if (m_validationEnabled) {
        instanceInfo.enabledLayerCount = 1;
        instanceInfo.ppEnabledLayerNames = &layer;
        instanceInfo.enabledExtensionCount = 1;
        instanceInfo.ppEnabledExtensionNames = &extension;
        instanceInfo.pNext = &messengerInfo;
    }
    check(vkCreateInstance(&instanceInfo, nullptr, &vars.instance), "vkCreateInstance");
    // The messenger function belongs to an instance extension, so it is looked up through the
    // instance once that exists.
    if (m_validationEnabled) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(vars.instance, "vkCreateDebugUtilsMessengerEXT"));
        check(create(vars.instance, &messengerInfo, nullptr, &m_messenger), "vkCreateDebugUtilsMessengerEXT");
    }

    // The device must exist before any image, pass or framebuffer is made.
    createDevice(extendedDynamicState);
    createTargets();
    createShadowMap();

    // Room for up to 64 sets, with 64 descriptors of each of the three types across the whole
    // pool.
    VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 64},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 64},
    };
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 64;
    poolInfo.poolSizeCount = 3;
    poolInfo.pPoolSizes = sizes;
    check(vkCreateDescriptorPool(vars.device, &poolInfo, nullptr, &vars.descriptorPool), "vkCreateDescriptorPool");

    // Linear filtering with repeat addressing; maxLod 1000 leaves level selection unclamped for
    // textures with several mip levels.
    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    samplerInfo.maxLod = 1000.0f;
    check(vkCreateSampler(vars.device, &samplerInfo, nullptr, &vars.sampler), "vkCreateSampler");

    // The pool lets single buffers be reset, which submitAndWait needs because it resets and
    // rerecords the one command buffer on every call.
    VkCommandPoolCreateInfo commandPoolInfo{};
    commandPoolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    commandPoolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    commandPoolInfo.queueFamilyIndex = vars.queueFamilyIndex;
    check(vkCreateCommandPool(vars.device, &commandPoolInfo, nullptr, &vars.commandPool), "vkCreateCommandPool");
    VkCommandBufferAllocateInfo commandBufferInfo{};
    commandBufferInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandBufferInfo.commandPool = vars.commandPool;
    commandBufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandBufferInfo.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(vars.device, &commandBufferInfo, &vars.commandBuffer), "vkAllocateCommandBuffers");
}

void OffscreenRenderer::createDevice(bool extendedDynamicState)
{
    // With count set to 1 only the first device is fetched; VK_INCOMPLETE then just means more
    // exist, and a count of 0 means none does.
    uint32_t count = 1;
    VkResult result = vkEnumeratePhysicalDevices(vars.instance, &count, &vars.physicalDevice);
    if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || count == 0) {
        throw std::runtime_error("no Vulkan device (is VK_ICD_FILENAMES set to lavapipe?)");
    }

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(vars.physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(vars.physicalDevice, &familyCount, families.data());
    // UINT32_MAX marks "not found"; the first family offering both graphics and compute is taken.
    vars.queueFamilyIndex = UINT32_MAX;
    for (uint32_t i = 0; i < familyCount; ++i) {
        if ((families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) {
            vars.queueFamilyIndex = i;
            break;
        }
    }
    if (vars.queueFamilyIndex == UINT32_MAX) {
        throw std::runtime_error("no graphics and compute queue family");
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = vars.queueFamilyIndex;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    // Geometry shaders and non-solid fill modes are enabled for the pipelines that tests build.
    VkPhysicalDeviceFeatures features{};
    features.geometryShader = VK_TRUE;
    features.fillModeNonSolid = VK_TRUE;

    // The two feature structs form a chain, dynamicState3 then dynamicState, attached to the
    // device together with both extensions only when extendedDynamicState is asked for.
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamicState{};
    dynamicState.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT;
    dynamicState.extendedDynamicState = VK_TRUE;
    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT dynamicState3{};
    dynamicState3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT;
    dynamicState3.extendedDynamicState3PolygonMode = VK_TRUE;
    dynamicState3.pNext = &dynamicState;
    const char* extensions[] = {VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME, VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME};

    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.pEnabledFeatures = &features;
    if (extendedDynamicState) {
        deviceInfo.pNext = &dynamicState3;
        deviceInfo.enabledExtensionCount = 2;
        deviceInfo.ppEnabledExtensionNames = extensions;
    }
    check(vkCreateDevice(vars.physicalDevice, &deviceInfo, nullptr, &vars.device), "vkCreateDevice");
    vkGetDeviceQueue(vars.device, vars.queueFamilyIndex, 0, &vars.queue);

    // The dynamic polygon and cull mode commands are device functions, so they are fetched after
    // device creation; extendedDynamicState3Enabled is true only if both are found, and otherwise
    // the constructor throws.
    if (extendedDynamicState) {
        vars.cmdSetPolygonMode =
            reinterpret_cast<PFN_vkCmdSetPolygonModeEXT>(vkGetDeviceProcAddr(vars.device, "vkCmdSetPolygonModeEXT"));
        vars.cmdSetCullMode = reinterpret_cast<PFN_vkCmdSetCullModeEXT>(vkGetDeviceProcAddr(vars.device, "vkCmdSetCullModeEXT"));
        vars.extendedDynamicState3Enabled = vars.cmdSetPolygonMode != nullptr && vars.cmdSetCullMode != nullptr;
        if (!vars.extendedDynamicState3Enabled) {
            throw std::runtime_error("the dynamic polygon and cull mode commands are missing");
        }
    }
}

// Picks the first memory type whose bit is set in allowed and whose flags include every requested
// property: allowed = 0b0110 considers types 1 and 2 only, and returns 1 if that type has the
// flags. Throws when none fits.
uint32_t OffscreenRenderer::memoryType(uint32_t allowed, VkMemoryPropertyFlags properties) const
{
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(vars.physicalDevice, &memory);
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((allowed & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & properties) == properties) {
            return i;
        }
    }
    throw std::runtime_error("no suitable memory type");
}

// Makes the colour and depth images that stand in for the swapchain, the main render pass and one
// framebuffer over both.
void OffscreenRenderer::createTargets()
{
    // Every image made here is 2D with one mip level, one layer and one sample, in optimal tiling
    // and bound to device-local memory at offset 0.
    auto createImage = [this](VkFormat format, VkExtent2D extent, VkImageUsageFlags usage, VkImage& image, VkDeviceMemory& memory) {
        VkImageCreateInfo imageInfo{};
        imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = format;
        imageInfo.extent = {extent.width, extent.height, 1};
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = usage;
        imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        check(vkCreateImage(vars.device, &imageInfo, nullptr, &image), "vkCreateImage");
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(vars.device, image, &requirements);
        VkMemoryAllocateInfo allocateInfo{};
        allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocateInfo.allocationSize = requirements.size;
        allocateInfo.memoryTypeIndex = memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(vkAllocateMemory(vars.device, &allocateInfo, nullptr, &memory), "vkAllocateMemory");
        check(vkBindImageMemory(vars.device, image, memory, 0), "vkBindImageMemory");
    };

    // The colour image is also a transfer source so readColor can copy it out.
    createImage(kColorFormat, vars.swapchainExtent, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, m_colorImage,
                m_colorMemory);
    m_colorView = createView(vars.device, m_colorImage, kColorFormat, VK_IMAGE_ASPECT_COLOR_BIT);
    // 32-bit float depth, set in vars so pipelines built from vars use the same format.
    vars.depthFormat = VK_FORMAT_D32_SFLOAT;
    createImage(vars.depthFormat, vars.swapchainExtent, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, vars.depthImage,
                vars.depthImageMemory);
    vars.depthImageView = createView(vars.device, vars.depthImage, vars.depthFormat, VK_IMAGE_ASPECT_DEPTH_BIT);
    // Two clear values, colour then depth, matching the pass's two attachments; beginMainPass
    // passes its own values instead.
    vars.clearValues.resize(2);

    // The main pass as the game makes it, except that the colour ends ready to be copied out.
    VkAttachmentDescription attachments[2] = {};
    attachments[0].format = kColorFormat;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // The depth attachment starts as a copy of the colour one, then takes its own format, drops
    // its contents at the end and stays in its attachment layout.
    attachments[1] = attachments[0];
    attachments[1].format = vars.depthFormat;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colorReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depthReference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colorReference;
    subpass.pDepthStencilAttachment = &depthReference;
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 2;
    passInfo.pAttachments = attachments;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    check(vkCreateRenderPass(vars.device, &passInfo, nullptr, &vars.renderPass), "vkCreateRenderPass");

    const VkImageView views[2] = {m_colorView, vars.depthImageView};
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = vars.renderPass;
    framebufferInfo.attachmentCount = 2;
    framebufferInfo.pAttachments = views;
    framebufferInfo.width = vars.swapchainExtent.width;
    framebufferInfo.height = vars.swapchainExtent.height;
    framebufferInfo.layers = 1;
    // Only one framebuffer exists, so beginMainPass always uses framebuffers[0].
    vars.framebuffers.resize(1);
    check(vkCreateFramebuffer(vars.device, &framebufferInfo, nullptr, &vars.framebuffers[0]), "vkCreateFramebuffer");
}

// Builds the shadow map: a depth image that is both rendered to and sampled, a comparison sampler,
// a depth-only pass and its framebuffer.
void OffscreenRenderer::createShadowMap()
{
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_D32_SFLOAT;
    imageInfo.extent = {kShadowMapSize, kShadowMapSize, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(vkCreateImage(vars.device, &imageInfo, nullptr, &vars.shadowMapImage), "vkCreateImage");
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vars.device, vars.shadowMapImage, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    check(vkAllocateMemory(vars.device, &allocateInfo, nullptr, &vars.shadowMapMemory), "vkAllocateMemory");
    check(vkBindImageMemory(vars.device, vars.shadowMapImage, vars.shadowMapMemory, 0), "vkBindImageMemory");
    vars.shadowMapImageView = createView(vars.device, vars.shadowMapImage, VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT);

    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Comparison sampling with LESS returns a filtered pass or fail result against the reference
    // depth instead of the raw stored depth.
    samplerInfo.compareEnable = VK_TRUE;
    samplerInfo.compareOp = VK_COMPARE_OP_LESS;
    samplerInfo.maxLod = 1.0f;
    samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    check(vkCreateSampler(vars.device, &samplerInfo, nullptr, &vars.shadowMapSampler), "vkCreateSampler");

    VkAttachmentDescription attachment{};
    attachment.format = VK_FORMAT_D32_SFLOAT;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass leaves the depth image read-only so later fragment shaders can sample it without
    // another barrier.
    attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    const VkAttachmentReference depthReference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.pDepthStencilAttachment = &depthReference;
    // The first dependency makes the pass's depth writes wait for earlier fragment-shader reads of
    // the map; the second makes the written depth visible to fragment shaders that sample it
    // afterwards.
    VkSubpassDependency dependencies[2] = {};
    dependencies[0] = {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
                       VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_DEPENDENCY_BY_REGION_BIT};
    dependencies[1] = {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_DEPENDENCY_BY_REGION_BIT};
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &attachment;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    passInfo.dependencyCount = 2;
    passInfo.pDependencies = dependencies;
    check(vkCreateRenderPass(vars.device, &passInfo, nullptr, &vars.shadowRenderPass), "vkCreateRenderPass");

    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = vars.shadowRenderPass;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &vars.shadowMapImageView;
    framebufferInfo.width = kShadowMapSize;
    framebufferInfo.height = kShadowMapSize;
    framebufferInfo.layers = 1;
    check(vkCreateFramebuffer(vars.device, &framebufferInfo, nullptr, &vars.shadowFramebuffer), "vkCreateFramebuffer");
}

// Device objects are released only when a device was made; the device is waited on first so no
// queued work still uses what is destroyed, and the messenger goes before the instance it belongs
// to.
OffscreenRenderer::~OffscreenRenderer()
{
    if (vars.device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(vars.device);
        vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &vars.commandBuffer);
        vkDestroyCommandPool(vars.device, vars.commandPool, nullptr);
        vkDestroySampler(vars.device, vars.sampler, nullptr);
        vkDestroyDescriptorPool(vars.device, vars.descriptorPool, nullptr);
        vkDestroyFramebuffer(vars.device, vars.shadowFramebuffer, nullptr);
        vkDestroyRenderPass(vars.device, vars.shadowRenderPass, nullptr);
        vkDestroySampler(vars.device, vars.shadowMapSampler, nullptr);
        vkDestroyImageView(vars.device, vars.shadowMapImageView, nullptr);
        vkDestroyImage(vars.device, vars.shadowMapImage, nullptr);
        vkFreeMemory(vars.device, vars.shadowMapMemory, nullptr);
        for (VkFramebuffer framebuffer : vars.framebuffers) {
            vkDestroyFramebuffer(vars.device, framebuffer, nullptr);
        }
        vkDestroyRenderPass(vars.device, vars.renderPass, nullptr);
        vkDestroyImageView(vars.device, vars.depthImageView, nullptr);
        vkDestroyImage(vars.device, vars.depthImage, nullptr);
        vkFreeMemory(vars.device, vars.depthImageMemory, nullptr);
        vkDestroyImageView(vars.device, m_colorView, nullptr);
        vkDestroyImage(vars.device, m_colorImage, nullptr);
        vkFreeMemory(vars.device, m_colorMemory, nullptr);
        vkDestroyDevice(vars.device, nullptr);
    }
    if (m_messenger != VK_NULL_HANDLE) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(vars.instance, "vkDestroyDebugUtilsMessengerEXT"));
        destroy(vars.instance, m_messenger, nullptr);
    }
    vkDestroyInstance(vars.instance, nullptr);
}

// Host-visible, coherent memory, so the write through the mapping needs no flush. data, when
// given, must hold at least size bytes; without it the buffer is filled with zeros.
VulkanBuffer OffscreenRenderer::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data)
{
    VulkanBuffer buffer;
    buffer.size = size;
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(vars.device, &bufferInfo, nullptr, &buffer.buffer), "vkCreateBuffer");
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(vars.device, buffer.buffer, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex =
        memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    check(vkAllocateMemory(vars.device, &allocateInfo, nullptr, &buffer.memory), "vkAllocateMemory");
    check(vkBindBufferMemory(vars.device, buffer.buffer, buffer.memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    check(vkMapMemory(vars.device, buffer.memory, 0, size, 0, &mapped), "vkMapMemory");
    if (data != nullptr) {
        std::memcpy(mapped, data, size);
    } else {
        std::memset(mapped, 0, size);
    }
    vkUnmapMemory(vars.device, buffer.memory);
    return buffer;
}

// Resetting to a default VulkanBuffer leaves no stale handles in the caller's copy.
void OffscreenRenderer::destroyBuffer(VulkanBuffer& buffer)
{
    vkDestroyBuffer(vars.device, buffer.buffer, nullptr);
    vkFreeMemory(vars.device, buffer.memory, nullptr);
    buffer = VulkanBuffer{};
}

// Makes a one-texel RGBA8 texture of the given colour, uploaded through a staging buffer and left
// ready for shader reads.
VulkanImageAndView OffscreenRenderer::createTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    VulkanImageAndView texture;
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {1, 1, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(vkCreateImage(vars.device, &imageInfo, nullptr, &texture.image), "vkCreateImage");
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vars.device, texture.image, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = memoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    check(vkAllocateMemory(vars.device, &allocateInfo, nullptr, &texture.memory), "vkAllocateMemory");
    check(vkBindImageMemory(vars.device, texture.image, texture.memory, 0), "vkBindImageMemory");
    texture.view = createView(vars.device, texture.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT);

    // The staging buffer can be destroyed right after submitAndWait, because that call returns
    // only once the copy has run.
    const uint8_t texel[4] = {r, g, b, a};
    VulkanBuffer staging = createBuffer(sizeof(texel), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, texel);
    submitAndWait([&](VkCommandBuffer commandBuffer) {
        // First barrier: from UNDEFINED to TRANSFER_DST so the copy may write; nothing earlier
        // needs waiting for, hence TOP_OF_PIPE and an empty source access.
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {1, 1, 1};
        vkCmdCopyBufferToImage(commandBuffer, staging.buffer, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // Second barrier: after the copy's write the image moves to SHADER_READ_ONLY, so fragment
        // shaders see the uploaded texel.
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &barrier);
    });
    destroyBuffer(staging);
    return texture;
}

void OffscreenRenderer::destroyTexture(VulkanImageAndView& texture)
{
    vkDestroyImageView(vars.device, texture.view, nullptr);
    vkDestroyImage(vars.device, texture.image, nullptr);
    vkFreeMemory(vars.device, texture.memory, nullptr);
    texture = VulkanImageAndView{};
}

// Resets the one command buffer, records through the callback, submits and waits for the queue to
// go idle, so every recorded command has finished on return. record must not itself call
// submitAndWait, since both would use the same command buffer.
void OffscreenRenderer::submitAndWait(const std::function<void(VkCommandBuffer)>& record)
{
    check(vkResetCommandBuffer(vars.commandBuffer, 0), "vkResetCommandBuffer");
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(vars.commandBuffer, &beginInfo), "vkBeginCommandBuffer");
    record(vars.commandBuffer);
    check(vkEndCommandBuffer(vars.commandBuffer), "vkEndCommandBuffer");
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &vars.commandBuffer;
    check(vkQueueSubmit(vars.queue, 1, &submitInfo, VK_NULL_HANDLE), "vkQueueSubmit");
    check(vkQueueWaitIdle(vars.queue), "vkQueueWaitIdle");
}

// Begins the main pass over the whole target, clearing colour to the four given floats and depth
// to 1; the caller records the draws and ends the pass.
void OffscreenRenderer::beginMainPass(VkCommandBuffer commandBuffer, const float clearColor[4])
{
    VkClearValue clears[2] = {};
    std::memcpy(clears[0].color.float32, clearColor, 4 * sizeof(float));
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    beginInfo.renderPass = vars.renderPass;
    beginInfo.framebuffer = vars.framebuffers[0];
    beginInfo.renderArea = {{0, 0}, vars.swapchainExtent};
    beginInfo.clearValueCount = 2;
    beginInfo.pClearValues = clears;
    vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
}

// Begins the shadow pass over the whole square map with depth cleared to 1; the caller ends it.
void OffscreenRenderer::beginShadowPass(VkCommandBuffer commandBuffer)
{
    VkClearValue clear{};
    clear.depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    beginInfo.renderPass = vars.shadowRenderPass;
    beginInfo.framebuffer = vars.shadowFramebuffer;
    beginInfo.renderArea = {{0, 0}, {kShadowMapSize, kShadowMapSize}};
    beginInfo.clearValueCount = 1;
    beginInfo.pClearValues = &clear;
    vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
}

// Copies the whole colour image into a fresh host-visible buffer and returns tightly packed RGBA8
// rows: a 64 x 32 target gives 64 × 32 × 4 = 8192 bytes. The copy expects the image in
// TRANSFER_SRC_OPTIMAL, the layout the main pass ends in, so a main pass must have run first.
std::vector<uint8_t> OffscreenRenderer::readColor()
{
    const VkExtent2D extent = vars.swapchainExtent;
    const VkDeviceSize size = VkDeviceSize(extent.width) * extent.height * 4;
    VulkanBuffer readback = createBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    submitAndWait([&](VkCommandBuffer commandBuffer) {
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {extent.width, extent.height, 1};
        vkCmdCopyImageToBuffer(commandBuffer, m_colorImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
    });
    std::vector<uint8_t> pixels(size);
    void* mapped = nullptr;
    check(vkMapMemory(vars.device, readback.memory, 0, size, 0, &mapped), "vkMapMemory");
    std::memcpy(pixels.data(), mapped, size);
    vkUnmapMemory(vars.device, readback.memory);
    destroyBuffer(readback);
    return pixels;
}

// Reads one pixel from readColor's output at offset (y × width + x) × 4, so (4, 2) on a 64-wide
// target starts at (2 × 64 + 4) × 4 = 528; x and y must lie inside the extent.
std::vector<int> OffscreenRenderer::pixel(const std::vector<uint8_t>& image, uint32_t x, uint32_t y) const
{
    const size_t offset = (size_t(y) * vars.swapchainExtent.width + x) * 4;
    return {image[offset], image[offset + 1], image[offset + 2], image[offset + 3]};
}
