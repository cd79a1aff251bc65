#pragma once
// A headless lavapipe instance and device for the framework's tests, with the Khronos validation
// layer switched on (when installed) and every validation warning or error it raises recorded, so
// that a test can insist on silence. An object still alive when the device and instance are
// destroyed fails the test (ValidationFindings.h).

#include "ValidationFindings.h"

#include <vulkan/vulkan.h>

#include <ostream>
#include <string>
#include <vector>

/// What the validation layer checks, when it is installed.
enum class Validation {
    STANDARD,        ///< the layer's default checks
    SYNCHRONISATION, ///< also synchronisation validation: hazards between accesses on the GPU
};

/// "Standard" or "Synchronisation", for test names and messages.
const char* nameOf(Validation validation);
/// How GoogleTest prints a Validation parameter.
void PrintTo(Validation validation, std::ostream* out);

/// Findings (or any lines) one per line, for a failure message.
std::string joined(const std::vector<std::string>& lines);

class FrameworkTestDevice {
public:
    /// Creates instance (with VK_EXT_debug_utils and the given extra instance extensions), the first
    /// physical device and a device with one queue of family 0 (plus the given device extensions, and
    /// the features of the `deviceFeatures` chain of feature structures).
    explicit FrameworkTestDevice(const std::vector<const char*>& instanceExtensions = {},
                                 const std::vector<const char*>& deviceExtensions = {}, Validation validation = Validation::STANDARD,
                                 const void* deviceFeatures = nullptr);
    ~FrameworkTestDevice();
    FrameworkTestDevice(const FrameworkTestDevice&) = delete;
    FrameworkTestDevice& operator=(const FrameworkTestDevice&) = delete;

    VkInstance instance() const { return m_instance; }
    VkPhysicalDevice physicalDevice() const { return m_physicalDevice; }
    VkDevice device() const { return m_device; }
    VkQueue queue() const { return m_queue; }

    /// Whether the validation layer is active in this instance.
    bool validating() const { return m_validating; }
    /// Validation warnings and errors seen so far (message texts).
    const std::vector<std::string>& validationFindings() const { return m_findings.all(); }
    /// The message ID of each finding, in the same order (ValidationFindings::ids).
    const std::vector<std::string>& validationFindingIds() const { return m_findings.ids(); }

    /// Destroys the device now (the instance stays) and returns every validation finding so far,
    /// including the leak reports that device destruction raises.
    const std::vector<std::string>& destroyDevice();

    /// Lets the framework's memory and buffer calls work on this device without gfxInitFramework:
    /// stores the handles in the framework's state and marks it initialised (or not).
    void handOverToFramework(bool markInitialized = true) const;
    /// Undoes handOverToFramework.
    void withdrawFromFramework() const;

    /// Runs `record` in a one-time command buffer on the queue and waits for it.
    template <typename Recorder>
    void submitAndWait(Recorder record) const
    {
        VkCommandBuffer commandBuffer = beginOneTimeCommands();
        record(commandBuffer);
        endAndSubmitOneTimeCommands(commandBuffer);
    }

private:
    VkCommandBuffer beginOneTimeCommands() const;
    void endAndSubmitOneTimeCommands(VkCommandBuffer commandBuffer) const;

    VkInstance m_instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    VkCommandPool m_commandPool = VK_NULL_HANDLE;
    bool m_validating = false;
    ValidationFindings m_findings;
};
