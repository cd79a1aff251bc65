#include "FatalError.h"

#include "BoundedCall.h"

#include <gtest/gtest.h>

#include <stdexcept>

FatalOutcome runCatchingFatal(const std::function<void()>& call)
{
    FatalOutcome outcome;
    testing::internal::CaptureStdout();
    try {
        call();
    } catch (const std::runtime_error& error) {
        outcome.message = error.what();
    }
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

std::optional<ChildOutcome> runInChildWithin(std::chrono::seconds limit, const std::function<ChildOutcome()>& child)
{
    // The three texts travel as one, each ended by a character that none of them holds.
    constexpr char kEnd = '\x1f';
    const std::optional<std::string> reported = callInChildWithin(limit, [&] {
        const ChildOutcome outcome = child();
        return outcome.fatal.message + kEnd + outcome.fatal.printed + kEnd + outcome.note + kEnd;
    });
    if (!reported.has_value()) {
        return std::nullopt;
    }
    ChildOutcome outcome;
    std::string* parts[] = {&outcome.fatal.message, &outcome.fatal.printed, &outcome.note};
    size_t start = 0;
    for (std::string* part : parts) {
        const size_t end = reported->find(kEnd, start);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        *part = reported->substr(start, end - start);
        start = end + 1;
    }
    return outcome;
}
