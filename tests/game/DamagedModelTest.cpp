// The game started with a model file that is no model: the run ends with exit status 1, and the first
// error names the file before the upload's fatal error ends it.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRun = 180s; // the window, the pipelines and the models before it, on lavapipe

// Binary bytes with the high bit set, so no line of them reads as text: the importer takes them for a
// model file without a single object and reports nothing.
std::string noise(size_t bytes)
{
    std::string data(bytes, '\0');
    uint32_t state = 2024;
    for (char& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(0x80u | (state >> 24));
    }
    return data;
}

TEST(DamagedModel, TheFirstErrorNamesTheFileAndTheRunEndsWithStatus1)
{
    struct Case {
        const char* what;
        const char* model;
        std::string content;
    };
    const Case cases[] = {
        {"random bytes as the track", "models/track_vesk2.obj", noise(8192)},
        {"an empty barrier", "models/barrier4.obj", ""},
    };
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                                  "[window]\nwidth = 200\nheight = 150\n");
        sandbox.replaceAsset(std::string("build/assets/") + c.model, c.content);
        const fs::path model = sandbox.root() / "build" / "assets" / c.model;
        GameProcess game(sandbox.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD});
        const std::optional<int> status = game.waitForExit(kRun);
        ASSERT_TRUE(status.has_value()) << c.what << ": no end, or a signal\n" << game.output();
        EXPECT_EQ(*status, EXIT_FAILURE) << c.what << "\n" << game.output();

        const std::string output = game.output();
        const size_t firstError = output.find("ERROR:");
        ASSERT_NE(firstError, std::string::npos) << c.what << "\n" << output;
        const std::string named = "ERROR:   Failed to load model '" + fs::canonical(model).string() + "': ";
        EXPECT_EQ(output.compare(firstError, named.size(), named), 0) << c.what << "\n" << output;
        EXPECT_TRUE(std::regex_search(output, std::regex("(^|\n)ERROR:   An empty GeometryData::positions vector has been passed to "
                                                         "createAndUploadIntoGpuMemory\\(\\.\\.\\.\\) \\(in Geometry\\.cpp at "
                                                         "line #[0-9]+\\)\n$")))
            << c.what << ": the run does not end with the upload's fatal error\n" << output;
    }
}

} // namespace
