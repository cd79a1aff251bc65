#include "Settings.h"

#include "BoundedCall.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(Settings, AFileThatIsNoRegularFileIsNamedUnreadAndTheDefaultsAreUsed)
{
    // A FIFO would block the reader for good and /dev/zero would fill the memory: each is named
    // with the reason, then reported as a file that cannot be loaded, and the defaults hold.
    TempDir tmp;
    const std::filesystem::path fifo = tmp.path() / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::filesystem::path zero = tmp.path() / "zero.ini";
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::filesystem::path directory = tmp.path() / "directory.ini";
    std::filesystem::create_directory(directory);
    const std::filesystem::path toFifo = tmp.path() / "to_fifo.ini";
    std::filesystem::create_symlink(fifo, toFifo);
    // Beside them, a regular file reached through a link is read as usual.
    const std::filesystem::path regular = tmp.path() / "regular.ini";
    std::ofstream(regular) << "[window]\nwidth = 1280\n";
    const std::filesystem::path toRegular = tmp.path() / "to_regular.ini";
    std::filesystem::create_symlink(regular, toRegular);
    struct Case {
        std::filesystem::path path;
        const char* kind; ///< nullptr: read
    };
    const Case cases[] = {
        {fifo, "a FIFO"}, {toFifo, "a FIFO"}, {zero, "a character device"}, {directory, "a directory"}, {toRegular, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // In a child with a time limit: a reader that opened the file would never come back.
        const std::optional<std::string> outcome = callInChildWithin(std::chrono::seconds(30), [&] {
            VulkanArgs args;
            const std::string printed = readSettingsOutput(c.path.string(), args);
            std::ostringstream values;
            values << args.title << " " << args.width << "x" << args.height << " " << args.fullscreen << " "
                   << args.background_r << " " << args.background_g << " " << args.background_b << " " << args.fov << " "
                   << args.near << " " << args.far << " " << args.aspect;
            return printed + values.str();
        });
        ASSERT_TRUE(outcome.has_value()) << "the reader did not come back";
        if (c.kind == nullptr) {
            EXPECT_EQ(*outcome, "Skidmire 1280x1000 0 0.05 0.05 0.05 60 0.1 100 1.28");
            continue;
        }
        const std::string reason = "ERROR:   Refusing to read the settings file '" + c.path.string() + "': it is " +
                                   c.kind + ", not a regular file. (in Settings.cpp at line #";
        EXPECT_EQ(outcome->rfind(reason, 0), 0u) << *outcome;
        const size_t lineEnd = outcome->find(")\n");
        ASSERT_NE(lineEnd, std::string::npos) << *outcome;
        EXPECT_EQ(outcome->substr(lineEnd + 2), std::string(kMissingLine) + "Skidmire 1000x1000 0 0.05 0.05 0.05 60 0.1 100 1")
            << *outcome;
    }
}

} // namespace
