#pragma once
// The one check for a Vulkan call whose object the later steps cannot do without: a null handle
// handed on would crash or hang the driver long after the call that failed. A failed call prints
// its Vulkan result line first, then the run ends with the fatal line that names the object. Both
// lines carry the place of the check, as if VK_CHECK and FATAL_ERROR were written there.
//
//   requireCreated(vkCreateSampler(vars.device, &info, nullptr, &vars.sampler), vars.sampler,
//                  "Failed to create the default sampler!");
//   requireCreated(vkCreateBuffer(vars.device, &info, nullptr, &buffer), buffer,
//                  [&] { return "Failed to create a buffer of " + std::to_string(size) + " bytes!"; });
//
// The place comes from __builtin_FILE and __builtin_LINE, which GCC and Clang evaluate where the
// call is written; std::source_location is not available with every compiler the project uses.

#include "Diagnostics.h"

#include <string>
#include <type_traits>

namespace diag {

/// The failure text as given: a fixed text, a text already made, or a callable that makes it. The
/// callable runs only when the check fails, so a check on a path taken every frame allocates
/// nothing; a fixed text is not copied either.
inline const char* failureText(const char* text) { return text; }
inline const std::string& failureText(const std::string& text) { return text; }
template <typename MakeText, typename = std::enable_if_t<std::is_invocable_r_v<std::string, const MakeText&>>>
std::string failureText(const MakeText& makeText)
{
    return makeText();
}

/// Ends the run with `failure` unless `result` is not negative and `made` is true; a negative
/// result is reported by its result line first.
template <typename Failure>
void requireMade(VkResult result, bool made, const Failure& failure, const char* file, int line)
{
    checkVkResult(result, file, line);
    if (result < 0 || !made) {
        fatalError(failureText(failure), file, line);
    }
}

} // namespace diag

/// For a creating call: `handle` is the call's output, read after the call has run (it is taken
/// by reference, so the order in which the arguments are evaluated does not matter). `failure` is
/// a text, or a callable that makes one when the call has failed (for a text with values in it).
template <typename Handle, typename Failure>
void requireCreated(VkResult result, const Handle& handle, const Failure& failure, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE())
{
    diag::requireMade(result, handle != VK_NULL_HANDLE, failure, file, line);
}

/// For a call that makes no object of its own, such as binding memory to an image.
template <typename Failure>
void requireSuccess(VkResult result, const Failure& failure, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    diag::requireMade(result, true, failure, file, line);
}
