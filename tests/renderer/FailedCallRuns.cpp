/*
 * Runs the game in a sandbox with a Vulkan driver, the validation layer and a preloaded library
 * chosen through the environment. The library writes a call log, and FAIL_VULKAN_CALL gives it a
 * call name when one is passed. runGame polls the process and the log until the game exits,
 * presents enough frames or passes kRunLimit, and returns an Ending with the output and the log.
 * Pattern helpers build regular expressions for the game's error lines, and the expect helpers
 * check an Ending against them.
 */
#include "FailedCallRuns.h"

#include "GameSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kSettings = "[window]\nwidth = 320\nheight = 240\n";

// Any ERROR line ending in a parenthesised source-file location; the pattern below is its
// Vulkan-result form.
const std::regex kAnyErrorLine("ERROR:   .* \\(in [A-Za-z]+\\.(cpp|h) at line #[0-9]+\\)");
const std::regex kAnyVulkanLine("ERROR:   Vulkan operation was not successful with error code VK_[A-Z_]+ \\(in [A-Za-z]+\\.(cpp|h) at line #[0-9]+\\)");

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

Ending runGame(const std::string& failedCall, const std::vector<std::string>& extraEnvironment, int framesToRunOn)
{
    const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR, kSettings);
    const std::filesystem::path log = sandbox.root() / "vulkan-calls.log";
    std::vector<std::string> environment = {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD, "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                                            "LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, "LOG_VULKAN_CALLS=" + log.string()};
    // An empty name runs the game without FAIL_VULKAN_CALL.
    if (!failedCall.empty()) {
        environment.push_back("FAIL_VULKAN_CALL=" + failedCall);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    GameProcess game(sandbox.executable(), environment);

    Ending ending;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (true) {
        // Exit is checked before frames. A status that waitForExit cannot give is counted as a
        // signal.
        if (!game.running()) {
            const std::optional<int> status = game.waitForExit(kRunLimit);
            ending.kind = status.has_value() ? Ending::Exited : Ending::Signalled;
            ending.status = status.value_or(-1);
            break;
        }
        // The frame loop has begun once frames are presented.
        if (occurrences(readFile(log), "vkQueuePresentKHR\n") >= static_cast<size_t>(framesToRunOn)) {
            ending.kind = Ending::RanOn;
            // Escape should quit the game; the exit status is read afterwards.
            if (game.waitForWindow("Skidmire", kRunLimit).empty()) {
                ADD_FAILURE() << "the game presents frames but no window of it was found";
            } else {
                game.key("Escape");
            }
            ending.status = game.waitForExit(kRunLimit).value_or(-1);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ending.kind = Ending::Hung;
            game.waitForExit(0s); // kills it
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ending.output = game.output();
    ending.callLog = readFile(log);
    return ending;
}

std::string describe(const Ending& ending)
{
    switch (ending.kind) {
    case Ending::Exited: return "exit " + std::to_string(ending.status);
    case Ending::Signalled: return "killed by a signal";
    case Ending::RanOn: return "ran on";
    case Ending::Hung: return "hung";
    }
    // Reached only for a kind outside the four cases.
    return "?";
}

std::string literal(const std::string& text)
{
    // Puts a backslash before each regex special character ($& is the match), so file names match
    // literally.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string errorPattern(const std::string& pattern, const std::string& file)
{
    // An empty file matches any .cpp or .h name.
    return "ERROR:   " + pattern + " \\(in " + (file.empty() ? std::string("[A-Za-z]+\\.(cpp|h)") : literal(file)) +
           " at line #[0-9]+\\)";
}

std::string vulkanLine(const std::string& file, const std::string& result)
{
    return errorPattern("Vulkan operation was not successful with error code " + result, file);
}

bool isErrorLine(const std::string& line)
{
    return std::regex_match(line, kAnyErrorLine);
}

bool isVulkanResultLine(const std::string& line)
{
    return std::regex_match(line, kAnyVulkanLine);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

size_t occurrences(const std::string& text, const std::string& word)
{
    size_t count = 0;
    // Counts non-overlapping matches by resuming after each one.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

void expectNoValidationFinding(const Ending& ending)
{
    for (const char* finding : {"VUID", "Validation Error"}) {
        EXPECT_EQ(ending.output.find(finding), std::string::npos) << ending.output;
    }
}

// Needs exit 0, exactly one Vulkan result line and no other ERROR line.
void expectCleanRunOn(const Ending& ending)
{
    EXPECT_EQ(ending.status, 0) << "no clean quit on Escape:\n" << ending.output;
    size_t resultLines = 0;
    for (const std::string& line : linesOf(ending.output)) {
        if (isVulkanResultLine(line)) {
            ++resultLines;
        } else {
            EXPECT_EQ(line.find("ERROR:"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(resultLines, 1u) << ending.output;
}

void expectFatalEnd(const Ending& ending)
{
    EXPECT_EQ(ending.status, EXIT_FAILURE) << ending.output;
    const std::vector<std::string> lines = linesOf(ending.output);
    ASSERT_FALSE(lines.empty()) << "the game printed nothing";
    // The error line must be the last line, and the output must end with its newline.
    EXPECT_TRUE(isErrorLine(lines.back())) << "the last line is '" << lines.back() << "'\n" << ending.output;
    EXPECT_EQ(ending.output.back(), '\n') << "the fatal line ends the output";
}

void expectFatalRun(const Ending& ending)
{
    ASSERT_EQ(ending.kind, Ending::Exited) << describe(ending) << ":\n" << ending.output;
    expectFatalEnd(ending);
    expectNoValidationFinding(ending);
}

std::vector<std::pair<std::string, int>> callCounts(const std::vector<std::string>& calls)
{
    std::vector<std::pair<std::string, int>> counts;
    std::map<std::string, size_t> index;
    for (const std::string& name : calls) {
        // The first sighting fixes each name's position, so counts keep first-call order.
        if (!index.contains(name)) {
            index[name] = counts.size();
            counts.emplace_back(name, 0);
        }
        ++counts[index[name]].second;
    }
    return counts;
}

int countOf(const std::vector<std::pair<std::string, int>>& counts, const std::string& function)
{
    for (const auto& [name, count] : counts) {
        if (name == function) {
            return count;
        }
    }
    // The failure is recorded, and 1 is returned so the caller can carry on.
    ADD_FAILURE() << function << " is not among the calls counted";
    return 1;
}
