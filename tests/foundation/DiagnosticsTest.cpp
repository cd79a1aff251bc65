/*
 * Tests the diagnostic helpers that the rest of the game reports through. It covers naming of
 * VkResult codes, the report and check macros, the GLFW error callback, FATAL_ERROR, and the
 * terminate handler that runs in forked child processes. Most cases capture stdout with gtest and
 * compare it exactly or with a whole-string regex. That makes the padded prefixes, the message and
 * the trailing "(in File at line #N)" part of what is checked. FATAL_ERROR is expected to print
 * its line first, then shut GLFW down if it was running, then throw a std::runtime_error that
 * carries only the message.
 */
#include "Vulkan/Diagnostics.h"

#include "XvfbDisplay.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <vulkan/vulkan.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct ResultName {
    int value;
    const char* expected;
};

// The table mixes named success, error and extension codes of both signs with unnamed values. The
// unnamed ones must come back as their decimal text, not as a catch-all name.
TEST(ToStringVkResult, NamesKnownCodesAndPrintsOthersInDecimal)
{
    const ResultName cases[] = {
        {0, "VK_SUCCESS"},
        {1, "VK_NOT_READY"},
        {5, "VK_INCOMPLETE"},
        {1000001003, "VK_SUBOPTIMAL_KHR"},
        {1000297000, "VK_PIPELINE_COMPILE_REQUIRED_EXT"},
        {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
        {-13, "VK_ERROR_UNKNOWN"},
        {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
        {-1000255000, "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT"},
        {7, "7"},                       // a positive value without a name
        {-14, "-14"},                   // a gap in the negative range
        {-1000338000, "-1000338000"},   // a code newer than the named set
    };
    for (const ResultName& c : cases) {
        EXPECT_STREQ(to_string(static_cast<VkResult>(c.value)), c.expected) << "value " << c.value;
    }
}

TEST(ToStringVkResult, UnnamedCodesShareOneBuffer)
{
    // The two unnamed codes return the same pointer, so their text lives in one reused buffer and
    // each call overwrites the one before.
    const char* first = to_string(static_cast<VkResult>(7));
    EXPECT_STREQ(first, "7");
    const char* second = to_string(static_cast<VkResult>(-1000338000));
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "-1000338000"); // the first text is overwritten
    // Named codes do not touch the buffer.
    to_string(VK_SUCCESS);
    EXPECT_STREQ(second, "-1000338000");
}

TEST(Diagnostics, ReportLineHasPrefixMessageAndOwnLocation)
{
    testing::internal::CaptureStdout();
    REPORT_WARNING("upload of " << 17 << " bytes");
    // Subtracting one gives the line of the macro call above. The report must name that line, not
    // one inside the header that defines the macro.
    const int warningLine = __LINE__ - 1;
    REPORT_LOG("next");
    const int logLine = __LINE__ - 1;
    const std::string out = testing::internal::GetCapturedStdout();
    // The prefixes are padded to one width, so "LOG:" is followed by spaces, and only the file's
    // base name appears in the location.
    EXPECT_EQ(out, "WARNING: upload of 17 bytes (in DiagnosticsTest.cpp at line #" + std::to_string(warningLine) +
                       ")\nLOG:     next (in DiagnosticsTest.cpp at line #" + std::to_string(logLine) + ")\n");
}

TEST(Diagnostics, VulkanCheckReportsOnlyErrors)
{
    struct Case {
        VkResult result;
        bool verbose;
        std::string expectedPattern;
    };
    // Plain VK_CHECK prints nothing for success or positive statuses such as SUBOPTIMAL and
    // INCOMPLETE, which the empty pattern demands. The verbose form also reports a non-error
    // status, with a CHECK line.
    const Case cases[] = {
        {VK_SUCCESS, false, ""},
        {VK_SUBOPTIMAL_KHR, false, ""},
        {VK_INCOMPLETE, false, ""},
        {VK_ERROR_DEVICE_LOST, false,
         R"(ERROR:   Vulkan operation was not successful with error code VK_ERROR_DEVICE_LOST \(in DiagnosticsTest\.cpp at line #\d+\)\n)"},
        {VK_SUBOPTIMAL_KHR, true,
         R"(CHECK:   Vulkan operation returned status code: VK_SUBOPTIMAL_KHR \(in DiagnosticsTest\.cpp at line #\d+\)\n)"},
        {VK_ERROR_OUT_OF_DEVICE_MEMORY, true,
         R"(ERROR:   Vulkan operation was not successful with error code VK_ERROR_OUT_OF_DEVICE_MEMORY \(in DiagnosticsTest\.cpp at line #\d+\)\n)"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        if (c.verbose) {
            VK_CHECK_VERBOSE(c.result);
        } else {
            VK_CHECK(c.result);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // regex_match must match the whole capture, so an empty pattern passes only when nothing
        // was printed.
        EXPECT_TRUE(std::regex_match(out, std::regex(c.expectedPattern))) << to_string(c.result) << ": " << out;
    }
}

TEST(Diagnostics, GlfwErrorCallbackPrintsPlainLine)
{
    testing::internal::CaptureStdout();
    // The code and text are passed through unchanged; only the line's format is checked.
    errorCallbackFromGlfw(65543, "X");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GLFW error 65543: X\n");
}

TEST(FatalError, ThrowsBareMessageAfterItsLine)
{
    testing::internal::CaptureStdout();
    try {
        FATAL_ERROR("Could not find shader file: " << "x.spv");
        // This line is reached only if FATAL_ERROR returned without throwing.
        FAIL() << "fatal error returned";
    } catch (const std::runtime_error& error) {
        // what() holds the bare message, while the printed line adds the prefix and the location.
        EXPECT_STREQ(error.what(), "Could not find shader file: x.spv");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(ERROR:   Could not find shader file: x\.spv \(in DiagnosticsTest\.cpp at line #\d+\)\n)")))
        << out;
}

TEST(FatalError, TerminatesGlfwBeforeThrowing)
{
    // The virtual display lets glfwInit succeed without a real screen.
    XvfbDisplay display;
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    bool terminatedAtThrow = false;
    testing::internal::CaptureStdout();
    try {
        FATAL_ERROR("boom");
    } catch (const std::runtime_error&) {
        // Any GLFW call now reports "not initialised" if the fatal form terminated the library.
        glfwGetError(nullptr);
        // The glfwGetError call just before this one clears any earlier error. The error read on
        // the next line therefore comes from this call alone.
        glfwGetTime();
        terminatedAtThrow = glfwGetError(nullptr) == GLFW_NOT_INITIALIZED;
    }
    // The capture is ended even though it is not checked, so later tests start with stdout
    // uncaptured.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(terminatedAtThrow);
}

TEST(FatalError, WithoutGlfwStillPrintsAndThrows)
{
    testing::internal::CaptureStdout();
    // GLFW was never initialised here, and the fatal form must still print and throw.
    EXPECT_THROW(FATAL_ERROR("before any window"), std::runtime_error);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR:   before any window (in "), std::string::npos);
}

// ---- The terminate handler ----------------------------------------------------------------------

/// How a child process ended: its exit status (-1 when a signal ended it) and its standard output.
struct ChildOutcome {
    // The default of -1 is also what a failed pipe returns.
    int status = -1;
    std::string output;
};

/// Runs `body` on a thread of its own in a child process whose terminate handler is the game's, so
/// an exception that leaves `body` is uncaught, as it would be in the game's main.
ChildOutcome runUncaught(const std::function<void()>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    // Flushing before fork keeps buffered output from being copied into the child and printed
    // twice.
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0) {
        // Stdout goes into the pipe, and both original ends are closed, so the parent's read sees
        // end of file once the child is gone.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::set_terminate(diag::endProcessAfterUncaughtError);
        // The std::thread calls std::terminate when an exception leaves body, which hands it to
        // the installed handler. _exit skips the copied test process's exit handlers.
        std::thread(body).join();
        _exit(0);
    }
    // The parent must close its own write end, or the read loop below would never get end of file.
    close(pipeEnds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    // Reads until end of file, which comes once every copy of the write end is closed.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) {
        outcome.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal maps to -1, so an abort fails the EXIT_FAILURE expectation.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(UncaughtExceptions, AFatalErrorStaysSilentAfterItsLineAndAnythingElseNamesItsTypeAndMessage)
{
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string output; ///< regular expression for the whole output
    };
    // All cases but the fatal one end with this suffix, because the handler reports from itself
    // rather than from the throw site.
    const std::string location = R"( \(in the terminate handler\)\n)";
    // A fatal error has already printed its own line, so the handler must add nothing after it.
    const Case cases[] = {
        {"a fatal error", [] { FATAL_ERROR("The track is gone"); },
         R"(ERROR:   The track is gone \(in DiagnosticsTest\.cpp at line #\d+\)\n)"},
        {"out of memory", [] { throw std::bad_alloc(); },
         "ERROR:   Uncaught exception of type std::bad_alloc: std::bad_alloc" + location},
        {"a filesystem error", [] { static_cast<void>(std::filesystem::file_size("/no/such/skidmire/file")); },
         "ERROR:   Uncaught exception of type std::filesystem::(__cxx11::)?filesystem_error: filesystem error: cannot get "
         "file size: No such file or directory \\[/no/such/skidmire/file\\]" + location},
        {"a Vulkan-Hpp error",
         [] {
             // According to the expected output, creating an instance with this layer throws
             // vk::LayerNotPresentError.
             const char* layer = "VK_LAYER_SKIDMIRE_no_such_layer";
             vk::InstanceCreateInfo info;
             info.enabledLayerCount = 1;
             info.ppEnabledLayerNames = &layer;
             static_cast<void>(vk::createInstance(info));
         },
         "ERROR:   Uncaught exception of type vk::LayerNotPresentError: vk::createInstance: ErrorLayerNotPresent" + location},
        {"a runtime error that is not a fatal error", [] { throw std::runtime_error("half a lap"); },
         "ERROR:   Uncaught exception of type std::runtime_error: half a lap" + location},
        {"something that is no std::exception", [] { throw 42; }, "ERROR:   Uncaught exception of type int" + location},
        {"terminate without an exception", [] { std::terminate(); },
         "ERROR:   The program was terminated without an exception" + location},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = runUncaught(c.body);
        // Every case must exit with EXIT_FAILURE, including a bare std::terminate, rather than be
        // killed by a signal.
        EXPECT_EQ(outcome.status, EXIT_FAILURE) << c.what << ": " << outcome.output;
        EXPECT_TRUE(std::regex_match(outcome.output, std::regex(c.output))) << c.what << ": " << outcome.output;
    }
}

} // namespace
