#pragma once
// The one way the tests make the n-th call of a Vulkan function fail. Whatever stands in front of
// the Vulkan loader — the library preloaded into the real game (FailingVulkan.cpp) or a wrapper
// linked into a test program — asks here, on every call of a function it wraps, whether this call
// is the one to fail, and then returns the result given here without reaching the driver.

#include <vulkan/vulkan.h>

#include <optional>
#include <string>

namespace callfailures {

/// From now on the `occurrence`-th call of `function` (1 = the next one) fails with `result`; the
/// calls before it go through. A new request replaces the one before.
void failCall(const std::string& function, int occurrence = 1, VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY);

/// Reads a request of the form "<function>:<n>" (n counting from 1), as the environment variable
/// FAIL_VULKAN_CALL gives it; false, and no request made, when the text is not of that form.
bool failCallAsRequested(const std::string& request);

/// Forgets the request, if one is still waiting.
void clear();

/// Counts one call of `function`: the result it is to fail with when it is the requested one (the
/// request is then used up), otherwise nothing.
std::optional<VkResult> failureOf(const char* function);

} // namespace callfailures
