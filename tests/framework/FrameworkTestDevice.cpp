/*
 * Builds a headless Vulkan instance, the first physical device, a device with one queue of family
 * 0 and a transient command pool for tests, with every validation message routed into m_findings.
 * The constructor creates these in order and throws on the first failed step. destroyDevice and
 * the destructor tear them down in reverse. The device may go early, so that its leak reports can
 * be read while the instance stays. handOverToFramework and withdrawFromFramework copy the handles
 * into the framework's global state and clear them again. submitAndWait runs recorded commands
 * through beginOneTimeCommands and endAndSubmitOneTimeCommands, blocking until the queue is idle.
 */
#include "FrameworkTestDevice.h"

#include "ForgelineState.h"
#include "Vulkan/ShaderModuleCheck.h"

#include <cstring>
#include <stdexcept>

namespace {
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Uses the usual two-call pattern: the first call asks only for the count, the second fills a
// vector of that size.
bool layerAvailable(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) return true;
    }
    return false;
}

void check(VkResult result, const char* what)
{
    // Turns any result other than VK_SUCCESS into an exception, for example "test device:
    // vkCreateInstance failed".
    if (result != VK_SUCCESS) throw std::runtime_error(std::string("test device: ") + what + " failed");
}
} // namespace

const char* nameOf(Validation validation)
{
    // Any value other than SYNCHRONISATION reads as "Standard".
    return validation == Validation::SYNCHRONISATION ? "Synchronisation" : "Standard";
}

void PrintTo(Validation validation, std::ostream* out) { *out << nameOf(validation); }

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    // Every line gets its own newline, so {"a", "b"} gives "a\nb\n" and an empty vector gives an
    // empty string.
    for (const auto& line : lines) all += line + "\n";
    return all;
}

FrameworkTestDevice::FrameworkTestDevice(const std::vector<const char*>& instanceExtensions,
                                         const std::vector<const char*>& deviceExtensions, Validation validation,
                                         const void* deviceFeatures)
{
    std::vector<const char*> extensions = instanceExtensions;
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // Without the layer installed, the instance is created with no layers, and synchronisation
    // validation is not requested either.
    m_validating = layerAvailable(kValidationLayer);

    // Synchronisation validation is off by default; the layer's own extension switches it on.
    const VkValidationFeatureEnableEXT synchronisation = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features{};
    features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &synchronisation;
    const bool checkSynchronisation = m_validating && validation == Validation::SYNCHRONISATION;
    // VkValidationFeaturesEXT needs its extension enabled before it can sit in the instance chain.
    if (checkSynchronisation) extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);

    // Only validation findings that matter: warnings and errors.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = m_findings.messengerInfo(VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT);

    VkApplicationInfo appInfo{};
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "framework tests";
    appInfo.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pNext = &messengerInfo; // also covers instance creation and destruction
    if (checkSynchronisation) {
        // With synchronisation checks the chain becomes features, then the messenger info, so both
        // reach vkCreateInstance.
        features.pNext = &messengerInfo;
        instanceInfo.pNext = &features;
    }
    instanceInfo.pApplicationInfo = &appInfo;
    instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    if (m_validating) {
        instanceInfo.enabledLayerCount = 1;
        // The pointer to the file-scope constant serves as a one-element array of layer names.
        instanceInfo.ppEnabledLayerNames = &kValidationLayer;
    }
    check(vkCreateInstance(&instanceInfo, nullptr, &m_instance), "vkCreateInstance");
    auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(m_instance, "vkCreateDebugUtilsMessengerEXT"));
    // This second messenger, from the same create info, collects findings for the instance's
    // lifetime. The one in the pNext chain only covers vkCreateInstance and vkDestroyInstance.
    check(createMessenger(m_instance, &messengerInfo, nullptr, &m_messenger), "vkCreateDebugUtilsMessengerEXT");

    uint32_t count = 1;
    // Asking for exactly one device fills m_physicalDevice with the first one. When more exist,
    // the call returns VK_INCOMPLETE, which counts as success here.
    VkResult enumerated = vkEnumeratePhysicalDevices(m_instance, &count, &m_physicalDevice);
    if ((enumerated != VK_SUCCESS && enumerated != VK_INCOMPLETE) || count == 0) {
        throw std::runtime_error("test device: no physical device");
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = 0;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // maintenance4 where the device has it, as a course exercise's device would enable it: the
    // framework then lets a stage read fewer components of a vector than the stage before writes.
    std::vector<const char*> enabledExtensions = deviceExtensions;
    VkPhysicalDeviceMaintenance4FeaturesKHR maintenance4{};
    maintenance4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES_KHR;
    maintenance4.maintenance4 = deviceOffersMaintenance4(m_physicalDevice) ? VK_TRUE : VK_FALSE;
    if (maintenance4.maintenance4 == VK_TRUE) {
        enabledExtensions.push_back(VK_KHR_MAINTENANCE_4_EXTENSION_NAME);
    }
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The caller's feature records follow this one.
    maintenance4.pNext = const_cast<void*>(deviceFeatures);
    // maintenance4.pNext is always linked to the caller's chain, but the record itself joins the
    // chain only when enabled. Otherwise the device sees the caller's features directly, or none
    // if deviceFeatures is null.
    deviceInfo.pNext = maintenance4.maintenance4 == VK_TRUE ? &maintenance4 : deviceFeatures;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(enabledExtensions.size());
    deviceInfo.ppEnabledExtensionNames = enabledExtensions.data();
    check(vkCreateDevice(m_physicalDevice, &deviceInfo, nullptr, &m_device), "vkCreateDevice");
    // Queue family 0 and index 0 match the single queue requested above.
    vkGetDeviceQueue(m_device, 0, 0, &m_queue);

    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // TRANSIENT fits the pool's use: each command buffer lives for a single submission.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = 0;
    check(vkCreateCommandPool(m_device, &poolInfo, nullptr, &m_commandPool), "vkCreateCommandPool");
}

FrameworkTestDevice::~FrameworkTestDevice()
{
    // destroyDevice checks for a null device, so it does nothing if a test already called it.
    destroyDevice();
    // The framework keeps its messenger on this instance until told; the instance goes now.
    if (mInstance == m_instance && !gfxFrameworkInitialized()) gfxDestroyValidationMessenger();
    auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(m_instance, "vkDestroyDebugUtilsMessengerEXT"));
    destroyMessenger(m_instance, m_messenger, nullptr);
    vkDestroyInstance(m_instance, nullptr);
    // Runs after vkDestroyInstance, so the messages from instance destruction are already recorded
    // when teardown ends.
    m_findings.endTeardown("framework test device");
}

const std::vector<std::string>& FrameworkTestDevice::destroyDevice()
{
    m_findings.beginTeardown();
    // The null check makes repeated calls harmless; each call still returns every finding so far.
    if (m_device != VK_NULL_HANDLE) {
        vkDestroyCommandPool(m_device, m_commandPool, nullptr);
        vkDestroyDevice(m_device, nullptr);
        m_device = VK_NULL_HANDLE;
        m_commandPool = VK_NULL_HANDLE;
    }
    return m_findings.all();
}

void FrameworkTestDevice::handOverToFramework(bool markInitialized) const
{
    // These are the framework's global handles, which is why a const method can set them.
    mInstance = m_instance;
    mPhysicalDevice = m_physicalDevice;
    mDevice = m_device;
    mQueue = m_queue;
    mFrameworkInitialized = markInitialized;
}

void FrameworkTestDevice::withdrawFromFramework() const
{
    // Resetting everything to null and uninitialised keeps later framework calls from using this
    // device's handles.
    mFrameworkInitialized = false;
    mInstance = VK_NULL_HANDLE;
    mPhysicalDevice = VK_NULL_HANDLE;
    mDevice = VK_NULL_HANDLE;
    mQueue = VK_NULL_HANDLE;
}

VkCommandBuffer FrameworkTestDevice::beginOneTimeCommands() const
{
    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = m_commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(m_device, &allocateInfo, &commandBuffer), "vkAllocateCommandBuffers");
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // ONE_TIME_SUBMIT matches the buffer being submitted once and then freed.
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(commandBuffer, &beginInfo), "vkBeginCommandBuffer");
    return commandBuffer;
}

void FrameworkTestDevice::endAndSubmitOneTimeCommands(VkCommandBuffer commandBuffer) const
{
    check(vkEndCommandBuffer(commandBuffer), "vkEndCommandBuffer");
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    check(vkQueueSubmit(m_queue, 1, &submitInfo, VK_NULL_HANDLE), "vkQueueSubmit");
    // Waiting for the queue to go idle is what lets the buffer be freed on the next line. Without
    // it, the buffer could still be executing when released.
    check(vkQueueWaitIdle(m_queue), "vkQueueWaitIdle");
    vkFreeCommandBuffers(m_device, m_commandPool, 1, &commandBuffer);
}
