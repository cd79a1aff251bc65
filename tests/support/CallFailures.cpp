#include "CallFailures.h"

#include <cstdlib>
#include <mutex>

namespace callfailures {

namespace {

struct Request {
    std::string function;
    int callsLeft = 0; ///< calls of `function` up to and including the failing one
    VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
};

// A test may call Vulkan from more than one thread; the one request is shared by all.
std::mutex g_mutex;
std::optional<Request> g_request;

} // namespace

void failCall(const std::string& function, int occurrence, VkResult result)
{
    const std::lock_guard lock(g_mutex);
    g_request = Request{function, occurrence, result};
}

bool failCallAsRequested(const std::string& request)
{
    const size_t colon = request.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char* end = nullptr;
    const long occurrence = std::strtol(request.c_str() + colon + 1, &end, 10);
    if (end == request.c_str() + colon + 1 || *end != '\0' || occurrence < 1) {
        return false;
    }
    failCall(request.substr(0, colon), static_cast<int>(occurrence));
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
    if (!g_request.has_value() || g_request->function != function || --g_request->callsLeft > 0) {
        return std::nullopt;
    }
    const VkResult result = g_request->result;
    g_request.reset();
    return result;
}

} // namespace callfailures
