#pragma once
// Calls that might block for good (a read of a FIFO that nothing writes to, a read of /dev/zero
// that never ends), run so that such a call fails its test instead of hanging the whole suite.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

/// Runs `call` in a forked child process that an alarm ends after `limit`, and returns what the call
/// returned; nullopt when the child did not come back (the alarm or any other signal ended it, or
/// it exited without a result). Whatever the call changes in memory stays in the child.
std::optional<std::string> callInChildWithin(std::chrono::seconds limit, const std::function<std::string()>& call);
