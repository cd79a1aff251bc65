#pragma once
// The one way the tests make the n-th call of a Vulkan function fail. Whatever stands in front of
// the Vulkan loader — the library preloaded into the real game (FailingVulkan.cpp) or a wrapper
// linked into a test program — asks here, on every call of a function it wraps, whether this call
// is the one to fail, and then returns the result given here without reaching the driver.
//
// A request may wait for frames first: the calls are then counted only once that many frames have
// been presented, a frame being one call of vkQueuePresentKHR (the one way every frame of the game
// ends), so "the 3rd vkWaitForFences after frame 5" names the same call in every run.

#include <vulkan/vulkan.h>

#include <optional>
#include <string>

namespace callfailures {

/// From now on the `occurrence`-th call of `function` (1 = the next one) fails with `result`; the
/// calls before it go through. A new request replaces the one before.
void failCall(const std::string& function, int occurrence = 1, VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY);

/// As failCall, with the calls counted only after `framesFirst` more calls of vkQueuePresentKHR
/// (0: at once). The present that ends the last of those frames is not counted as a call of its
/// own: vkQueuePresentKHR:1 after 3 frames is the present of the 4th frame.
void failCallAfterFrames(const std::string& function, int occurrence, int framesFirst, VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY);

/// Reads a request as the environment variable FAIL_VULKAN_CALL gives it:
///   <function>:<n>[@<frames>][=<result>]
/// n counts from 1; @<frames> counts the calls only after that many frames (see
/// failCallAfterFrames); <result> is a result's name such as VK_TIMEOUT or VK_ERROR_DEVICE_LOST,
/// or its decimal value, VK_ERROR_OUT_OF_DEVICE_MEMORY when left out. False, and no request made,
/// when the text is not of that form.
bool failCallAsRequested(const std::string& request);

/// The result a request names: "VK_TIMEOUT", "VK_ERROR_DEVICE_LOST", ... or a decimal value such
/// as "-4"; nullopt for anything else.
std::optional<VkResult> resultNamed(const std::string& name);

/// Forgets the request, if one is still waiting.
void clear();

/// Counts one call of `function`: the result it is to fail with when it is the requested one (the
/// request is then used up), otherwise nothing.
std::optional<VkResult> failureOf(const char* function);

} // namespace callfailures
