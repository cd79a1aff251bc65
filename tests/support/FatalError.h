#pragma once
// Running code that is expected to stop with a fatal error: FATAL_ERROR prints its ERROR line and
// throws std::runtime_error with the bare message, which a test catches to look at both.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

/// What a call did that may end in a fatal error.
struct FatalOutcome {
    std::string message; ///< the fatal error's text, "" when the call returned normally
    std::string printed; ///< everything written to standard output during the call
};

/// Runs `call` with standard output captured and a std::runtime_error caught.
FatalOutcome runCatchingFatal(const std::function<void()>& call);

/// What a scenario run in a child process reports: the outcome of its call that may end in a fatal
/// error, and whatever else it found (validation findings, say).
struct ChildOutcome {
    FatalOutcome fatal;
    std::string report;
};

/// Runs `scenario` in a forked child process that an alarm ends after `limit` (BoundedCall.h): a
/// fatal error terminates GLFW for the whole process, and a call that blocks or crashes then fails
/// its test instead of ending the suite. The scenario makes everything it needs (nothing of a
/// Vulkan device survives a fork). nullopt when the child did not come back.
std::optional<ChildOutcome> runInChildWithin(std::chrono::seconds limit, const std::function<ChildOutcome()>& scenario);
