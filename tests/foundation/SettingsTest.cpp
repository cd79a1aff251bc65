#include "Settings.h"

#include "BoundedCall.h"
#include "FatalError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

namespace {

std::string readSettingsOutput(const std::string& path, VulkanArgs& args)
{
    testing::internal::CaptureStdout();
    readSettingsFile(path, args);
    return testing::internal::GetCapturedStdout();
}

const char* const kMissingLine = "ERROR: Failed to load 'assets/settings/settings.ini'. Using default values instead.\n";

void expectDefaults(const VulkanArgs& args)
{
    EXPECT_EQ(args.title, "Skidmire");
    EXPECT_EQ(args.width, 1000u);
    EXPECT_EQ(args.height, 1000u);
    EXPECT_FALSE(args.fullscreen);
    EXPECT_FLOAT_EQ(args.background_r, 0.05f);
    EXPECT_FLOAT_EQ(args.background_g, 0.05f);
    EXPECT_FLOAT_EQ(args.background_b, 0.05f);
    EXPECT_FLOAT_EQ(args.fov, 60.0f);
    EXPECT_FLOAT_EQ(args.near, 0.1f);
    EXPECT_FLOAT_EQ(args.far, 100.0f);
    EXPECT_FLOAT_EQ(args.aspect, 1.0f);
}

TEST(Settings, MissingFilePrintsOneLineAndUsesDefaults)
{
    TempDir tmp;
    for (const std::string& path : {std::string(), (tmp.path() / "absent.ini").string()}) {
        VulkanArgs args;
        EXPECT_EQ(readSettingsOutput(path, args), kMissingLine);
        expectDefaults(args);
    }
}

TEST(Settings, PartialFileKeepsOtherDefaultsSilently)
{
    TempDir tmp;
    VulkanArgs args;
    EXPECT_EQ(readSettingsOutput(tmp.write("s.ini", "[window]\nwidth = 1280\n").string(), args), "");
    EXPECT_EQ(args.width, 1280u);
    EXPECT_EQ(args.height, 1000u);
    EXPECT_FLOAT_EQ(args.aspect, 1.28f);
    EXPECT_FLOAT_EQ(args.fov, 60.0f);
}

struct ValueCase {
    const char* file;     // whole settings file
    uint32_t width;
    bool fullscreen;
    float fov;
};

TEST(Settings, ValueConversionTable)
{
    const ValueCase cases[] = {
        // file                                                   width  fullscreen  fov
        {"[window]\nwidth = 0x500\n",                             1280,  false,      60},
        {"[window]\nwidth = 010\n",                               8,     false,      60},
        {"[window]\nwidth = 800px\n",                             800,   false,      60},
        {"[window]\nwidth = abc\n",                               1000,  false,      60},
        {"[window]\nwidth = -1\n",                                0xFFFFFFFFu, false, 60}, // low 32 bits kept
        {"[window]\nfullscreen = Yes\n",                          1000,  true,       60},
        {"[window]\nfullscreen = ON\n",                           1000,  true,       60},
        {"[window]\nfullscreen = 1\n",                            1000,  true,       60},
        {"[window]\nfullscreen = enabled\n",                      1000,  false,      60},
        {"[window]\nfullscreen = false\n",                        1000,  false,      60},
        {"[camera]\nfov = 75 ; wider\n",                          1000,  false,      75},
        {"[camera]\nfov = 75;wider\n",                            1000,  false,      75},
        {"[Window]\nWidth = 640\n",                               640,   false,      60}, // names ignore case
        {"[window]\nwidth = 640\nwidth = 320\n",                  640,   false,      60}, // first value read
        {"[window]\nfullscreen = true\nfullscreen = true\n",      1000,  false,      60}, // "true\ntrue" is false
        {"\xEF\xBB\xBF[window]\nwidth = 640\n",                   640,   false,      60}, // byte-order mark
        {"; comment\n# another\n[window]\n  width = 640  \n",     640,   false,      60},
        {"width = 640\n[window]\n",                               1000,  false,      60}, // key outside its section
        {"[window\nwidth = 640\n[camera]\nfov = 90\n",            1000,  false,      90}, // bad header: no section
        {"[window]\nthis line has no separator\nwidth = 640\n",   640,   false,      60}, // error line skipped
    };
    TempDir tmp;
    for (const ValueCase& c : cases) {
        VulkanArgs args;
        EXPECT_EQ(readSettingsOutput(tmp.write("s.ini", c.file).string(), args), "") << c.file;
        EXPECT_EQ(args.width, c.width) << c.file;
        EXPECT_EQ(args.fullscreen, c.fullscreen) << c.file;
        EXPECT_FLOAT_EQ(args.fov, c.fov) << c.file;
    }
}

TEST(Settings, ShippedFileHoldsTheDefaults)
{
    // parseArgs finds the committed assets/settings/settings.ini above the build tree exactly once.
    VulkanArgs args;
    testing::internal::CaptureStdout();
    parseArgs(args);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectDefaults(args);
}

TEST(Settings, AFileThatIsNoRegularFileIsRefusedByNameUnread)
{
    // A FIFO would block the reader for good and /dev/zero would fill the memory: both end the run
    // with the path named, before the reader opens them.
    TempDir tmp;
    const std::filesystem::path fifo = tmp.path() / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::filesystem::path zero = tmp.path() / "zero.ini";
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::filesystem::path directory = tmp.path() / "directory.ini";
    std::filesystem::create_directory(directory);
    struct Case {
        std::filesystem::path path;
        const char* kind;
    };
    for (const Case& c : {Case{fifo, "a FIFO"}, Case{zero, "a character device"}, Case{directory, "a directory"}}) {
        // In a child with a time limit: a reader that opened the file would never come back.
        const std::optional<std::string> outcome = callInChildWithin(std::chrono::seconds(30), [&] {
            VulkanArgs args;
            const FatalOutcome fatal = runCatchingFatal([&] { readSettingsFile(c.path.string(), args); });
            return fatal.message + "\n" + fatal.printed;
        });
        ASSERT_TRUE(outcome.has_value()) << c.path << ": the reader did not come back";
        const std::string message =
            "Refusing to read the settings file '" + c.path.string() + "': it is " + c.kind + ", not a regular file.";
        EXPECT_EQ(outcome->rfind(message + "\nERROR:   " + message + " (in Settings.cpp at line #", 0), 0u) << *outcome;
    }
}

} // namespace
