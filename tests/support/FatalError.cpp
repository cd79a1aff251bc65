#include "FatalError.h"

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
