#pragma once
// Running code that is expected to stop with a fatal error: FATAL_ERROR prints its ERROR line and
// throws std::runtime_error with the bare message, which a test catches to look at both.

#include <functional>
#include <string>

/// What a call did that may end in a fatal error.
struct FatalOutcome {
    std::string message; ///< the fatal error's text, "" when the call returned normally
    std::string printed; ///< everything written to standard output during the call
};

/// Runs `call` with standard output captured and a std::runtime_error caught.
FatalOutcome runCatchingFatal(const std::function<void()>& call);
