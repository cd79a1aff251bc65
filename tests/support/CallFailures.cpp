#include "CallFailures.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace callfailures {

namespace {

/// The call that ends a frame: the frames a request waits for are counted by it.
constexpr const char* kFrameEnd = "vkQueuePresentKHR";

struct Request {
    std::string function;
    int callsLeft = 0;  ///< calls of `function` up to and including the failing one
    int framesLeft = 0; ///< frames to be presented before the calls are counted
    VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
};

// A test may call Vulkan from more than one thread; the one request is shared by all.
std::mutex g_mutex;
std::optional<Request> g_request;

// The results a test may ask for by name: those the wrapped calls can return, and the status codes
// a faulty driver or layer might give back where only VK_SUCCESS is expected.
constexpr std::pair<const char*, VkResult> kResultNames[] = {
    {"VK_SUCCESS", VK_SUCCESS},
    {"VK_NOT_READY", VK_NOT_READY},
    {"VK_TIMEOUT", VK_TIMEOUT},
    {"VK_INCOMPLETE", VK_INCOMPLETE},
    {"VK_SUBOPTIMAL_KHR", VK_SUBOPTIMAL_KHR},
    {"VK_ERROR_OUT_OF_HOST_MEMORY", VK_ERROR_OUT_OF_HOST_MEMORY},
    {"VK_ERROR_OUT_OF_DEVICE_MEMORY", VK_ERROR_OUT_OF_DEVICE_MEMORY},
    {"VK_ERROR_INITIALIZATION_FAILED", VK_ERROR_INITIALIZATION_FAILED},
    {"VK_ERROR_DEVICE_LOST", VK_ERROR_DEVICE_LOST},
    {"VK_ERROR_MEMORY_MAP_FAILED", VK_ERROR_MEMORY_MAP_FAILED},
    {"VK_ERROR_UNKNOWN", VK_ERROR_UNKNOWN},
    {"VK_ERROR_SURFACE_LOST_KHR", VK_ERROR_SURFACE_LOST_KHR},
    {"VK_ERROR_OUT_OF_DATE_KHR", VK_ERROR_OUT_OF_DATE_KHR},
};

/// A whole decimal number of `text` within [minimum, maximum].
std::optional<long> wholeNumber(const std::string& text, long minimum, long maximum)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno != 0 || value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

} // namespace

void failCall(const std::string& function, int occurrence, VkResult result)
{
    failCallAfterFrames(function, occurrence, 0, result);
}

void failCallAfterFrames(const std::string& function, int occurrence, int framesFirst, VkResult result)
{
    const std::lock_guard lock(g_mutex);
    g_request = Request{function, occurrence, framesFirst, result};
}

std::optional<VkResult> resultNamed(const std::string& name)
{
    for (const auto& [known, result] : kResultNames) {
        if (name == known) {
            return result;
        }
    }
    if (const std::optional<long> value = wholeNumber(name, INT_MIN, INT_MAX)) {
        return static_cast<VkResult>(*value);
    }
    return std::nullopt;
}

bool failCallAsRequested(const std::string& request)
{
    // <function>:<n>[@<frames>][=<result>], read from the right.
    std::string rest = request;
    VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    if (const size_t equals = rest.find('='); equals != std::string::npos) {
        const std::optional<VkResult> named = resultNamed(rest.substr(equals + 1));
        if (!named) {
            return false;
        }
        result = *named;
        rest.resize(equals);
    }
    long frames = 0;
    if (const size_t at = rest.find('@'); at != std::string::npos) {
        const std::optional<long> count = wholeNumber(rest.substr(at + 1), 0, INT_MAX);
        if (!count) {
            return false;
        }
        frames = *count;
        rest.resize(at);
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::optional<long> occurrence = wholeNumber(rest.substr(colon + 1), 1, INT_MAX);
    if (!occurrence) {
        return false;
    }
    failCallAfterFrames(rest.substr(0, colon), static_cast<int>(*occurrence), static_cast<int>(frames), result);
    return true;
}

void clear()
{
    const std::lock_guard lock(g_mutex);
    g_request.reset();
}

std::optional<VkResult> failureOf(const char* function)
{
    const std::lock_guard lock(g_mutex);
    if (!g_request.has_value()) {
        return std::nullopt;
    }
    if (g_request->framesLeft > 0) {
        // The present that ends a frame still belongs to the frames waited for.
        if (std::strcmp(function, kFrameEnd) == 0) {
            --g_request->framesLeft;
        }
        return std::nullopt;
    }
    if (g_request->function != function || --g_request->callsLeft > 0) {
        return std::nullopt;
    }
    const VkResult result = g_request->result;
    g_request.reset();
    return result;
}

} // namespace callfailures
