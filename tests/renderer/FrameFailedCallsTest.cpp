// The real game with one Vulkan call of its frame loop failing, under the validation layer: a call
// of the frame after the first kFramesFirst frames, so the start-up is over (the failing-call
// library counts frames by vkQueuePresentKHR: "vkQueueSubmit:3@3" is the third submit of the 4th
// frame). A failed call ends the run (exit status 1, the failed call's result line, then the fatal
// ERROR line last) or, where the game can do without what the call does, the game runs on and
// quits cleanly; never a signal, never a hang, never a wait that cannot end.
//
// The sweep learns the calls of one frame from a run with the library only logging. Every frame
// makes the same calls in the same order: the frame's own, the scene objects' uniform uploads, each
// smoke system's compute step (two buffer copies for its count read-back, its dispatch) and draw.
// A run of calls of one function between the same neighbours is the same statement for the next
// object of a kind (the next scene object's upload, the next smoke system's step); of each such
// run the first and the last call are failed, every other call of the frame on its own: each place
// in the code that a frame passes, at both ends of its repetitions, in about forty starts of the
// game instead of one for each of the nearly two hundred calls of a frame (each start costs the
// whole start-up). The rows are spread over a few tests that CTest can run side by side.
#include "FailedCallRuns.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Frames presented before the failing call's frame: the frame loop has been running for a while.
constexpr int kFramesFirst = 3;
// A run that is still presenting this many frames went on after the failed call.
constexpr int kFramesToRunOn = kFramesFirst + 4;

/// One call of the frame: its function, which call of that function in the frame it is (from 1),
/// and the calls made right before and after it ("" at the frame's ends).
struct FrameCall {
    std::string function;
    int occurrence = 0;
    std::string before;
    std::string after;
};

/// The calls of the frame after the first kFramesFirst, its closing present included.
std::vector<FrameCall> frameCalls(const std::string& callLog)
{
    std::vector<std::string> names;
    int presents = 0;
    for (const std::string& name : linesOf(callLog)) {
        if (presents == kFramesFirst) {
            names.push_back(name);
        }
        presents += name == "vkQueuePresentKHR";
        if (presents > kFramesFirst) {
            break;
        }
    }
    std::vector<FrameCall> calls;
    std::map<std::string, int> numbers;
    for (size_t i = 0; i < names.size(); ++i) {
        calls.push_back({names[i], ++numbers[names[i]], i > 0 ? names[i - 1] : "", i + 1 < names.size() ? names[i + 1] : ""});
    }
    return calls;
}

/// What a run of the game without any failure calls in a frame, learnt once per test.
std::vector<FrameCall> measureFrameCalls()
{
    const Ending clean = runGame("", {}, kFramesToRunOn);
    EXPECT_EQ(clean.kind, Ending::RanOn) << clean.output;
    EXPECT_EQ(clean.status, 0) << clean.output;
    const std::vector<FrameCall> calls = frameCalls(clean.callLog);
    EXPECT_FALSE(calls.empty()) << "no frame after the first " << kFramesFirst << " in the log:\n" << clean.callLog;
    EXPECT_TRUE(!calls.empty() && calls.back().function == "vkQueuePresentKHR");
    return calls;
}

std::string request(const std::string& function, int occurrence, const std::string& result = "")
{
    return function + ":" + std::to_string(occurrence) + "@" + std::to_string(kFramesFirst) + (result.empty() ? "" : "=" + result);
}

/// The first and the last call of each run of calls of one function between the same neighbours.
std::vector<FrameCall> sweepRows(const std::vector<FrameCall>& frame)
{
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<const FrameCall*>> runs;
    for (const FrameCall& call : frame) {
        runs[{call.function, call.before, call.after}].push_back(&call);
    }
    std::vector<FrameCall> rows;
    for (const FrameCall& call : frame) {
        const std::vector<const FrameCall*>& run = runs[{call.function, call.before, call.after}];
        if (&call == run.front() || &call == run.back()) {
            rows.push_back(call);
        }
    }
    return rows;
}

// Where the game can do without what the failed call does, and goes on after its result line: a
// smoke system's count read-back, mapped between the copy of the count out and the copy of the
// zero back in. Unread, the count of the frame before stays in use and the counter is not cleared;
// for a frame or two the smoke is drawn from a stale count (puffs missing or shown again), every
// access still within the particle buffers, and nothing is used that does not exist.
bool mayRunOn(const FrameCall& call)
{
    return call.function == "vkMapMemory" && call.before == "vkQueueWaitIdle" && call.after == "vkAllocateCommandBuffers";
}

void expectSoundEnding(const FrameCall& call, const Ending& ending)
{
    switch (ending.kind) {
    case Ending::Hung:
        ADD_FAILURE() << "neither ended nor drew frames on within " << kRunLimit.count() << " s:\n" << ending.output;
        return;
    case Ending::Signalled:
        ADD_FAILURE() << "killed by a signal:\n" << ending.output;
        return;
    case Ending::Exited: {
        expectFatalEnd(ending);
        // The cause before the fatal line: the failed call's result line.
        const std::vector<std::string> lines = linesOf(ending.output);
        ASSERT_GE(lines.size(), 2u) << ending.output;
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(vulkanLine("")))) << ending.output;
        break;
    }
    case Ending::RanOn: {
        EXPECT_TRUE(mayRunOn(call)) << "the game ran on after a failed " << call.function << ":\n" << ending.output;
        expectCleanRunOn(ending);
        break;
    }
    }
    expectNoValidationFinding(ending);
}

// The sweep's rows are shared out over three tests, each taking every third row, so that CTest
// runs them side by side.
constexpr int kSweepShares = 3;

class FrameCallSweep : public testing::TestWithParam<int> {};

TEST_P(FrameCallSweep, EveryFailedCallOfAFrameEndsTheRunOrLetsItRunOnSoundly)
{
    XvfbDisplay display(640, 480);
    const std::vector<FrameCall> frame = measureFrameCalls();
    // The frame as it is known: a list that lost these would sweep less than it claims.
    for (const char* function : {"vkWaitForFences", "vkResetFences", "vkMapMemory", "vkQueueWaitIdle", "vkAcquireNextImageKHR",
                                 "vkResetCommandBuffer", "vkBeginCommandBuffer", "vkEndCommandBuffer", "vkQueueSubmit"}) {
        EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [&](const FrameCall& call) { return call.function == function; }))
            << function << " is not called in a frame";
    }
    const std::vector<FrameCall> rows = sweepRows(frame);
    for (size_t i = GetParam(); i < rows.size(); i += kSweepShares) {
        const std::string call = request(rows[i].function, rows[i].occurrence);
        SCOPED_TRACE(call + " (after " + rows[i].before + ", before " + rows[i].after + ")");
        const Ending ending = runGame(call, {}, kFramesToRunOn);
        std::cout << call << ": " << describe(ending) << ", last line '" << (linesOf(ending.output).empty() ? "" : linesOf(ending.output).back())
                  << "'" << std::endl;
        expectSoundEnding(rows[i], ending);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryThirdRow, FrameCallSweep, testing::Range(0, kSweepShares));

/// The number of the first call of `function` in the frame after the first call of `marker`.
int firstAfter(const std::vector<FrameCall>& frame, const std::string& function, const std::string& marker)
{
    bool seen = false;
    for (const FrameCall& call : frame) {
        if (seen && call.function == function) {
            return call.occurrence;
        }
        seen = seen || call.function == marker;
    }
    ADD_FAILURE() << "no " << function << " after " << marker << " in a frame";
    return 1;
}

/// The number of the last call of `function` in the frame.
int lastOf(const std::vector<FrameCall>& frame, const std::string& function)
{
    int last = 0;
    for (const FrameCall& call : frame) {
        last = call.function == function ? call.occurrence : last;
    }
    EXPECT_GT(last, 0) << function << " is not called in a frame";
    return last;
}

struct NamedFailure {
    std::string function;
    int occurrence;      ///< which call of the function in the frame
    std::string result;  ///< the result it fails with
    std::string file;    ///< where both lines are printed
    std::string fatal;   ///< the fatal line's message, a regular expression
};

TEST(FrameFailedCalls, EachFatalLineOfAFrameComesAfterTheResultLineNamingTheCause)
{
    // The sweep fails every place of the frame with VK_ERROR_OUT_OF_DEVICE_MEMORY; these are the
    // results that tell a lost device from a time-out, and the status codes that are no error but
    // leave the frame nothing to go on with.
    XvfbDisplay display(640, 480);
    const std::vector<FrameCall> frame = measureFrameCalls();
    // A smoke system's compute step begins with the reset of its command buffer, its draw after
    // the acquire; the frame's own submit comes last.
    const auto step = [&](const char* function) { return firstAfter(frame, function, "vkResetCommandBuffer"); };
    const auto draw = [&](const char* function) { return firstAfter(frame, function, "vkAcquireNextImageKHR"); };
    const std::vector<NamedFailure> failures = {
        // The frame fence: a lost device and a time-out end on the same fatal line.
        {"vkWaitForFences", 1, "VK_ERROR_DEVICE_LOST", "Main.cpp", "Failed to wait for the render fence!"},
        {"vkWaitForFences", 1, "VK_TIMEOUT", "Main.cpp", "Failed to wait for the render fence!"},
        // The first scene object's uniform upload.
        {"vkMapMemory", 1, "VK_ERROR_MEMORY_MAP_FAILED", "Buffers.cpp", "Failed to upload data to host coherent buffer!"},
        // The first smoke system's compute step, then its draw's wait for that step.
        {"vkQueueSubmit", step("vkQueueSubmit"), "VK_ERROR_DEVICE_LOST", "Particles.cpp",
         "Failed to submit compute work: ParticleSystem::update"},
        {"vkWaitForFences", draw("vkWaitForFences"), "VK_TIMEOUT", "Particles.cpp", "Failed to wait for the smoke particles' compute fence!"},
        // No image acquired, however long it waited: nothing would signal the semaphore the frame
        // waits on.
        {"vkAcquireNextImageKHR", 1, "VK_NOT_READY", "Main.cpp", "Failed to aquire next swapchain image!"},
        {"vkAcquireNextImageKHR", 1, "VK_TIMEOUT", "Main.cpp", "Failed to aquire next swapchain image!"},
        // The frame's submit and its present.
        {"vkQueueSubmit", lastOf(frame, "vkQueueSubmit"), "VK_ERROR_DEVICE_LOST", "Main.cpp", "Failed to submit the frame's command buffer!"},
        {"vkQueuePresentKHR", 1, "VK_ERROR_DEVICE_LOST", "Main.cpp", "Failed to present!"},
    };
    for (const NamedFailure& failure : failures) {
        const std::string call = request(failure.function, failure.occurrence, failure.result);
        SCOPED_TRACE(call);
        const Ending ending = runGame(call, {}, kFramesToRunOn);
        expectFatalRun(ending);
        const std::vector<std::string> lines = linesOf(ending.output);
        ASSERT_GE(lines.size(), 2u) << ending.output;
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(errorPattern(failure.fatal, failure.file)))) << ending.output;
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(vulkanLine(failure.file, failure.result)))) << ending.output;
    }
}

/// The calls made after the shut-down's wait for the idle device, one name a line.
std::vector<std::string> callsAfterIdleWait(const std::string& callLog)
{
    const std::vector<std::string> calls = linesOf(callLog);
    const auto wait = std::find(calls.begin(), calls.end(), "vkDeviceWaitIdle");
    EXPECT_NE(wait, calls.end()) << "no wait for the idle device";
    return wait == calls.end() ? std::vector<std::string>{} : std::vector<std::string>(wait + 1, calls.end());
}

TEST(FrameFailedCalls, AFailedWaitForTheIdleDeviceAtShutDownFreesNothingUnlessTheDeviceIsLost)
{
    // Escape ends the loop; the shut-down's wait for the idle device is its first call of that
    // function. Each smoke system's release resets its command buffer first, so the log shows
    // whether the tear-down ran.
    XvfbDisplay display(640, 480);
    {
        SCOPED_TRACE("the device may still be at work: nothing is freed");
        const Ending ending = runGame("vkDeviceWaitIdle:1");
        ASSERT_EQ(ending.kind, Ending::RanOn) << describe(ending) << ":\n" << ending.output;
        expectFatalEnd(ending);
        expectNoValidationFinding(ending);
        const std::vector<std::string> lines = linesOf(ending.output);
        ASSERT_GE(lines.size(), 2u) << ending.output;
        EXPECT_TRUE(std::regex_match(lines.back(),
                                     std::regex(errorPattern(literal("Failed to wait for the device to finish its work before shut-down!"), "Main.cpp"))))
            << ending.output;
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(vulkanLine("Main.cpp")))) << ending.output;
        EXPECT_TRUE(callsAfterIdleWait(ending.callLog).empty()) << ending.callLog;
    }
    {
        SCOPED_TRACE("a lost device has no work left: the tear-down runs");
        // The device is not lost, only said to be: its last frame may still run while the
        // tear-down destroys what it uses, which the validation layer would rightly report.
        const Ending ending = runGame("vkDeviceWaitIdle:1=VK_ERROR_DEVICE_LOST", {"VK_INSTANCE_LAYERS="});
        ASSERT_EQ(ending.kind, Ending::RanOn) << describe(ending) << ":\n" << ending.output;
        expectFatalEnd(ending);
        const std::vector<std::string> lines = linesOf(ending.output);
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(vulkanLine("Main.cpp", "VK_ERROR_DEVICE_LOST")))) << ending.output;
        const std::vector<std::string> after = callsAfterIdleWait(ending.callLog);
        EXPECT_EQ(std::count(after.begin(), after.end(), "vkResetCommandBuffer"), 5) << ending.callLog;
    }
}

} // namespace
