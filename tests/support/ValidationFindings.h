#pragma once
// What the Khronos validation layer says to a test device, collected for the test to read, and
// one rule for what it says while the device and the instance are destroyed. The layer lists every
// Vulkan object that is still alive at vkDestroyDevice (and every child of the instance at
// vkDestroyInstance): those are objects the code under test made and forgot, and they fail the
// run even though no test is left to look at them.

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

class ValidationFindings {
public:
    /// A messenger description that records warnings and errors of the given message types here.
    /// Chain it into VkInstanceCreateInfo as well, so that instance destruction is watched too.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo(VkDebugUtilsMessageTypeFlagsEXT types);

    /// Every finding so far, one message text each.
    const std::vector<std::string>& all() const { return m_findings; }

    /// The message ID of each finding (pMessageIdName, such as "SYNC-HAZARD-WRITE-AFTER-WRITE" or a
    /// VUID), in the order of all(); "" for a message without one. Current layers name the ID only
    /// there, no longer in the text, so a test that looks for a particular finding reads it here.
    const std::vector<std::string>& ids() const { return m_ids; }

    /// Marks the start of teardown: what the layer reports from here on is a forgotten object.
    /// Called once, before the device is destroyed; later calls keep the first mark.
    void beginTeardown();

    /// Called once the device and the instance are destroyed: every finding since beginTeardown
    /// fails the running test, or, outside of any test (a device that lives in a static, as in the
    /// fuzz programs), is printed and ends the process with a failure.
    void endTeardown(const char* device) const;

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL record(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT types,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

    std::vector<std::string> m_findings;
    std::vector<std::string> m_ids;
    size_t m_teardownBegins = SIZE_MAX;
};
