/*
 * Runs a call with standard output captured and any std::runtime_error caught. It can also run a
 * whole scenario in a time-limited child process, whose message, printed output and report are
 * sent back as one string and split apart again here.
 */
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

std::optional<ChildOutcome> runInChildWithin(std::chrono::seconds limit, const std::function<ChildOutcome()>& scenario)
{
    // The three texts travel through one pipe, apart by a character none of them holds.
    constexpr char kSeparator = '\x1f';
    const std::optional<std::string> returned = callInChildWithin(limit, [&] {
        const ChildOutcome outcome = scenario();
        return outcome.fatal.message + kSeparator + outcome.fatal.printed + kSeparator + outcome.report;
    });
    if (!returned) return std::nullopt;
    // Example: "boom\x1fERROR: boom\n\x1f" splits into the message "boom", the printed text
    // "ERROR: boom\n" and an empty report; if either separator is missing, the result is nullopt.
    const size_t first = returned->find(kSeparator);
    const size_t second = returned->find(kSeparator, first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    ChildOutcome outcome;
    outcome.fatal.message = returned->substr(0, first);
    outcome.fatal.printed = returned->substr(first + 1, second - first - 1);
    outcome.report = returned->substr(second + 1);
    return outcome;
}
