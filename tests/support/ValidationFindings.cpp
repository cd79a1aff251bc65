/*
 * Collects the layer's warning and error messages through a static callback that finds its
 * collector through pUserData. Text and ID are kept in two parallel vectors. Once destruction
 * ends, endTeardown checks everything that arrived after the teardown mark.
 */
#include "ValidationFindings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

VkDebugUtilsMessengerCreateInfoEXT ValidationFindings::messengerInfo(VkDebugUtilsMessageTypeFlagsEXT types)
{
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = types;
    info.pfnUserCallback = &ValidationFindings::record;
    // The callback receives this object through pUserData, so the object must outlive the
    // messenger and any instance created with this info chained in.
    info.pUserData = this;
    return info;
}

VkBool32 ValidationFindings::record(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void* self)
{
    ValidationFindings& findings = *static_cast<ValidationFindings*>(self);
    // Both vectors always grow together, with "" standing for a missing text or ID, so ids() stays
    // index-aligned with all().
    findings.m_findings.emplace_back(data != nullptr && data->pMessage != nullptr ? data->pMessage : "");
    findings.m_ids.emplace_back(data != nullptr && data->pMessageIdName != nullptr ? data->pMessageIdName : "");
    // Returning VK_FALSE lets the Vulkan call that caused the message go on.
    return VK_FALSE;
}

void ValidationFindings::beginTeardown()
{
    if (m_teardownBegins == SIZE_MAX) {
        m_teardownBegins = m_findings.size();
    }
}

void ValidationFindings::endTeardown(const char* device) const
{
    // This also returns when beginTeardown never ran, because SIZE_MAX is never below the size.
    if (m_teardownBegins >= m_findings.size()) {
        return;
    }
    std::string forgotten;
    for (size_t i = m_teardownBegins; i < m_findings.size(); ++i) {
        forgotten += m_findings[i] + "\n";
    }
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE() << "the validation layer found objects left alive when the " << device << " was destroyed:\n" << forgotten;
        return;
    }
    // After the last test, or in a program without tests: nothing else would read these.
    std::fprintf(stderr, "the validation layer found objects left alive when the %s was destroyed:\n%s", device, forgotten.c_str());
    std::fflush(stderr);
    // _Exit ends the process at once, without running atexit handlers or the remaining static
    // destructors.
    std::_Exit(EXIT_FAILURE);
}
