// The real game with one Vulkan call of its start-up failing, under the validation layer. A failed
// call either ends the run (exit status 1, an ERROR line last) or, where the game can do without
// what the call makes, the game runs on and quits cleanly; never a signal, never a hang, and
// nothing later may use what the failed call should have made.
//
// The sweep first runs the game once with the failing-call library only logging, to learn which
// functions the start-up calls and how often; it then fails the first, the middle and the last
// call of each. The rows are spread over a few tests that CTest can run side by side.
#include "FailedCallRuns.h"
#include "TextureSlots.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The textures of the scene, each uploaded with a fence of its own.
constexpr int kTextures = int(kTextureSlotCount);

/// The calls of the start-up, in the order each function is first called, with their numbers: the
/// log up to the frame loop's fence, which `main` creates after the frame's semaphores (the image
/// available one and one per swapchain image), last of all its start-up calls.
std::vector<std::pair<std::string, int>> startUpCalls(const std::string& callLog)
{
    std::vector<std::string> calls;
    int semaphores = 0;
    for (const std::string& name : linesOf(callLog)) {
        calls.push_back(name);
        semaphores += name == "vkCreateSemaphore";
        if (semaphores >= 2 && name == "vkCreateFence") {
            return callCounts(calls);
        }
    }
    ADD_FAILURE() << "the log ends before the frame loop's fence was made:\n" << callLog;
    return callCounts(calls);
}

/// What a run of the game without any failure calls at start-up, learnt once per test.
std::vector<std::pair<std::string, int>> measureStartUpCalls()
{
    const Ending clean = runGame("");
    EXPECT_EQ(clean.kind, Ending::RanOn) << clean.output;
    EXPECT_EQ(clean.status, 0) << clean.output;
    return startUpCalls(clean.callLog);
}

// Where the game can do without what the failed call makes, and goes on after its result line:
// an instance extension list it cannot read enables none of the optional extensions, and a texture
// upload without a fence waits for the whole queue instead.
const std::set<std::string> kMayRunOn = {"vkEnumerateInstanceExtensionProperties", "vkCreateFence"};

void expectSoundEnding(const std::string& function, const Ending& ending)
{
    switch (ending.kind) {
    case Ending::Hung:
        ADD_FAILURE() << "neither ended nor drew a frame within " << kRunLimit.count() << " s:\n" << ending.output;
        return;
    case Ending::Signalled:
        ADD_FAILURE() << "killed by a signal:\n" << ending.output;
        return;
    case Ending::Exited:
        expectFatalEnd(ending);
        break;
    case Ending::RanOn: {
        EXPECT_TRUE(kMayRunOn.contains(function)) << "the game ran on after a failed " << function << ":\n" << ending.output;
        expectCleanRunOn(ending);
        break;
    }
    }
    expectNoValidationFinding(ending);
}

/// First, middle and last call of every function of the start-up.
std::vector<std::string> sweepRows(const std::vector<std::pair<std::string, int>>& calls)
{
    std::vector<std::string> rows;
    for (const auto& [function, count] : calls) {
        for (const int n : std::set<int>{1, (count + 1) / 2, count}) {
            rows.push_back(function + ":" + std::to_string(n));
        }
    }
    return rows;
}

constexpr int kSweepParts = 6;

class StartUpCallSweep : public testing::TestWithParam<int> {};

TEST_P(StartUpCallSweep, EveryFailedCallEndsTheRunOrLetsItRunOnSoundly)
{
    XvfbDisplay display(640, 480);
    const std::vector<std::pair<std::string, int>> calls = measureStartUpCalls();
    // The start-up as it is known: a list that lost these would sweep less than it claims.
    for (const char* function : {"vkCreateInstance", "vkCreateDevice", "vkCreateSwapchainKHR", "vkGetSwapchainImagesKHR",
                                 "vkWaitForFences", "vkQueueWaitIdle", "vkCreateSemaphore"}) {
        countOf(calls, function);
    }
    const std::vector<std::string> rows = sweepRows(calls);
    for (size_t i = GetParam(); i < rows.size(); i += kSweepParts) {
        SCOPED_TRACE(rows[i]);
        const std::string function = rows[i].substr(0, rows[i].find(':'));
        const Ending ending = runGame(rows[i]);
        std::cout << rows[i] << " of " << countOf(calls, function) << ": " << describe(ending) << ", last line '"
                  << (linesOf(ending.output).empty() ? "" : linesOf(ending.output).back()) << "'" << std::endl;
        expectSoundEnding(function, ending);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, StartUpCallSweep, testing::Range(0, kSweepParts));

struct NamedFailure {
    std::string call;              ///< function:n, or function:last for its last call at start-up
    std::string file;              ///< where both lines are printed
    std::string fatal;             ///< the fatal line's message, a regular expression
    bool withResultLine = true;    ///< the failed call's result line comes right before it
};

TEST(StartUpFailedCalls, EachFailedCallThatLeavesNothingToUseEndsTheRunNamingIt)
{
    XvfbDisplay display(640, 480);
    const std::vector<std::pair<std::string, int>> calls = measureStartUpCalls();
    const std::vector<NamedFailure> failures = {
        // The swapchain's image count, then its list.
        {"vkGetSwapchainImagesKHR:1", "Setup.cpp", "Failed to get the swapchain images!"},
        {"vkGetSwapchainImagesKHR:2", "Setup.cpp", "Failed to get the swapchain images!"},
        // The wait for the first and the last texture's upload, and for the first buffer copy.
        {"vkWaitForFences:1", "DdsLoader.cpp", "Failed to wait for the upload of texture \\[.*/tree_texture2\\.dds\\]!"},
        {"vkWaitForFences:" + std::to_string(kTextures), "DdsLoader.cpp", "Failed to wait for the upload of texture \\[.*\\.dds\\]!"},
        {"vkQueueWaitIdle:1", "Buffers.cpp", "Failed to wait for a buffer copy!"},
        {"vkQueueWaitIdle:last", "Buffers.cpp", "Failed to wait for a buffer copy!"},
        // The list that the window system's extensions are looked up in (GLFW lists it first), the
        // queries the device and the swapchain are made from.
        {"vkEnumerateInstanceExtensionProperties:3", "Setup.cpp", "No VkInstance created or handle not assigned\\."},
        {"vkEnumeratePhysicalDevices:1", "Setup.cpp", "Failed to list the physical devices!"},
        {"vkEnumeratePhysicalDevices:2", "Setup.cpp", "Failed to list the physical devices!"},
        {"vkEnumerateDeviceExtensionProperties:1", "Setup.cpp", "Failed to list the device's extensions!"},
        {"vkEnumerateDeviceExtensionProperties:2", "Setup.cpp", "Failed to list the device's extensions!"},
        {"vkGetPhysicalDeviceSurfaceCapabilitiesKHR:1", "Setup.cpp", "Failed to get the surface capabilities!"},
        {"vkGetPhysicalDeviceSurfaceFormatsKHR:1", "Setup.cpp", "Failed to get the surface formats!"},
        {"vkGetPhysicalDeviceSurfaceFormatsKHR:2", "Setup.cpp", "Failed to get the surface formats!"},
        {"vkGetPhysicalDeviceSurfaceSupportKHR:1", "Setup.cpp",
         "Unable to find a suitable physical device that supports graphics and presentation on the same queue\\."},
        // Recording the first texture upload, and the last buffer copy.
        {"vkBeginCommandBuffer:1", "DdsLoader.cpp", "Failed to record a texture upload!"},
        {"vkEndCommandBuffer:1", "DdsLoader.cpp", "Failed to record a texture upload!"},
        {"vkBeginCommandBuffer:last", "Buffers.cpp", "Failed to record a buffer copy!"},
        {"vkEndCommandBuffer:last", "Buffers.cpp", "Failed to record a buffer copy!"},
        // The last smoke system's zeroing of its particles.
        {"vkMapMemory:last", "Particles.cpp", "Failed to map the smoke particles' staging buffer!"},
        // The first host-coherent upload: any failed mapping ends the run.
        {"vkMapMemory:1", "Buffers.cpp", "Failed to upload data to host coherent buffer!"},
    };
    for (const NamedFailure& failure : failures) {
        std::string call = failure.call;
        if (const size_t last = call.find(":last"); last != std::string::npos) {
            call = call.substr(0, last) + ":" + std::to_string(countOf(calls, call.substr(0, last)));
        }
        SCOPED_TRACE(call);
        const Ending ending = runGame(call);
        ASSERT_EQ(ending.kind, Ending::Exited) << describe(ending) << ":\n" << ending.output;
        expectFatalEnd(ending);
        expectNoValidationFinding(ending);
        const std::vector<std::string> lines = linesOf(ending.output);
        ASSERT_GE(lines.size(), failure.withResultLine ? 2u : 1u) << ending.output;
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(errorPattern(failure.fatal, failure.file)))) << ending.output;
        if (failure.withResultLine) {
            EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(vulkanLine(failure.file)))) << ending.output;
        }
    }
}

TEST(StartUpFailedCalls, ASwapchainOfNoImagesEndsTheRun)
{
    // The count query succeeds and reports none: there would be nothing to acquire and draw into.
    XvfbDisplay display(640, 480);
    const Ending ending = runGame("", {"EMPTY_SWAPCHAIN=1"});
    ASSERT_EQ(ending.kind, Ending::Exited) << describe(ending) << ":\n" << ending.output;
    expectFatalEnd(ending);
    expectNoValidationFinding(ending);
    const std::vector<std::string> lines = linesOf(ending.output);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(errorPattern("The swapchain has no images!", "Setup.cpp")))) << ending.output;
}

TEST(StartUpFailedCalls, WhatTheGameCanDoWithoutLetsItRunOnAfterTheResultLine)
{
    // A texture upload without its fence waits for the queue; an instance extension list that the
    // optional debug-utils extension cannot be found in leaves that extension out (the last list
    // the start-up asks for).
    XvfbDisplay display(640, 480);
    const std::vector<std::pair<std::string, int>> calls = measureStartUpCalls();
    const std::pair<std::string, const char*> cases[] = {
        {"vkCreateFence:1", "DdsLoader.cpp"},
        {"vkCreateFence:" + std::to_string(kTextures), "DdsLoader.cpp"},
        {"vkEnumerateInstanceExtensionProperties:" + std::to_string(countOf(calls, "vkEnumerateInstanceExtensionProperties")), "Setup.cpp"},
    };
    for (const auto& [call, file] : cases) {
        SCOPED_TRACE(call);
        const Ending ending = runGame(call);
        ASSERT_EQ(ending.kind, Ending::RanOn) << describe(ending) << ":\n" << ending.output;
        EXPECT_EQ(ending.status, 0) << ending.output;
        EXPECT_TRUE(std::regex_search(ending.output, std::regex(vulkanLine(file)))) << ending.output;
        expectNoValidationFinding(ending);
    }
}

} // namespace
