#pragma once
// Runs of the real game with one Vulkan call failing (through the preloaded failing-call library,
// tests/support/FailingVulkan.cpp, under the validation layer), and the checks of how each ended.
// Shared by the start-up and the frame-loop tables. Run inside an XvfbDisplay.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

/// The whole start-up takes seconds; the limit is for a loaded machine. A run still starting (or
/// still in the frame that failed) when it passes has hung.
inline constexpr std::chrono::seconds kRunLimit{90};

/// How one run of the game ended.
struct Ending {
    enum Kind { Exited, Signalled, RanOn, Hung } kind = Hung;
    int status = -1;     ///< Exited: the exit status; RanOn: the status after Escape (-1: none)
    std::string output;  ///< everything the game printed
    std::string callLog; ///< the Vulkan calls it made, one name a line
};

/// Starts the game in a sandbox of its own with `failedCall` (a FAIL_VULKAN_CALL request such as
/// "vkQueueSubmit:3@5=VK_ERROR_DEVICE_LOST", or "" for none) and every call logged, and waits until
/// it ends or has presented `framesToRunOn` frames; a game that runs on is then quit with Escape.
/// `extraEnvironment` is added to the game's environment.
Ending runGame(const std::string& failedCall, const std::vector<std::string>& extraEnvironment = {}, int framesToRunOn = 3);

/// "exit 1", "ran on", ...
std::string describe(const Ending& ending);

/// Regex-escapes a fixed message.
std::string literal(const std::string& text);

/// An ERROR line of the diagnostic form issued in `file`, whose message matches `pattern`.
std::string errorPattern(const std::string& pattern, const std::string& file);

/// The result-check line of a failed Vulkan call made in `file` (any source file when empty).
std::string vulkanLine(const std::string& file, const std::string& result = "VK_ERROR_OUT_OF_DEVICE_MEMORY");

/// True for any ERROR line of the diagnostic form, and for any Vulkan result line.
bool isErrorLine(const std::string& line);
bool isVulkanResultLine(const std::string& line);

std::vector<std::string> linesOf(const std::string& text);
size_t occurrences(const std::string& text, const std::string& word);

/// No finding of the validation layer: nothing used what a failed call did not make.
void expectNoValidationFinding(const Ending& ending);

/// A game that ran on after its failed call and quit cleanly on Escape: exit status 0, the failed
/// call's result line printed once and no other ERROR line.
void expectCleanRunOn(const Ending& ending);

/// Exit status 1, the last line printed an ERROR line that ends the output.
void expectFatalEnd(const Ending& ending);

/// The run ended by itself with exit status 1 (neither hung, nor signalled, nor ran on), an ERROR
/// line last, nothing for the validation layer to find.
void expectFatalRun(const Ending& ending);

/// How often each function was called in `calls` (one name a line), in the order each is first
/// called.
std::vector<std::pair<std::string, int>> callCounts(const std::vector<std::string>& calls);

/// The count of `function` in `counts`; a test failure and 1 when it is not there.
int countOf(const std::vector<std::pair<std::string, int>>& counts, const std::string& function);
