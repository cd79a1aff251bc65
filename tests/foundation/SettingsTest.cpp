#include "Settings.h"

#include "BoundedCall.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Camera values the projection cannot use (it divides by tan(fov / 2) and by far - near) are refused
// one by one with a WARNING line that names the key and the value, then the key's default is used;
// every value the projection can take is kept as written, however unusual.
struct CameraCase {
    const char* file;                    // whole settings file
    float fov, near, far;                // what the reading gives
    std::vector<std::string> warnings;   // the start of each WARNING line, in order; none when accepted
};

TEST(Settings, DegenerateCameraValuesAreRefusedByNameAndValidOnesKept)
{
    const std::string fov = "WARNING: The camera setting fov = ";
    const std::string near = "WARNING: The camera setting near = ";
    const std::string far = "WARNING: The camera setting far = ";
    const CameraCase cases[] = {
        // Refused: a field of view not strictly between 0 and 180 degrees, or not a number.
        {"[camera]\nfov = 0\n",                     60, 0.1f, 100, {fov + "0 is not between 0 and 180 degrees; using its default 60 instead."}},
        {"[camera]\nfov = 180\n",                   60, 0.1f, 100, {fov + "180 is not"}},
        {"[camera]\nfov = -45\n",                   60, 0.1f, 100, {fov + "-45 is not"}},
        {"[camera]\nfov = 270\n",                   60, 0.1f, 100, {fov + "270 is not"}},
        {"[camera]\nfov = nan\n",                   60, 0.1f, 100, {fov + "nan is not"}},
        {"[camera]\nfov = inf\n",                   60, 0.1f, 100, {fov + "inf is not"}},
        {"[camera]\nfov = 1e39\n",                  60, 0.1f, 100, {fov + "inf is not"}}, // beyond float: infinite
        // Refused: a near plane at or behind the eye, or not a number.
        {"[camera]\nnear = 0\n",                    60, 0.1f, 100, {near + "0 is not above 0; using its default 0.1 instead."}},
        {"[camera]\nnear = -0.5\n",                 60, 0.1f, 100, {near + "-0.5 is not above 0"}},
        {"[camera]\nnear = -inf\n",                 60, 0.1f, 100, {near + "-inf is not above 0"}},
        {"[camera]\nnear = nan\n",                  60, 0.1f, 100, {near + "nan is not above 0"}},
        // Refused: a far plane that is not finite, or not beyond the near one; the near plane stays.
        {"[camera]\nfar = inf\n",                   60, 0.1f, 100, {far + "inf is not a finite distance; using its default 100 instead."}},
        {"[camera]\nfar = nan\n",                   60, 0.1f, 100, {far + "nan is not a finite distance"}},
        {"[camera]\nnear = 10\nfar = 5\n",          60, 10,   100, {far + "5 is not above near = 10; using its default 100 instead."}},
        {"[camera]\nnear = 2\nfar = 2\n",           60, 2,    100, {far + "2 is not above near = 2"}},
        {"[camera]\nfar = -100\n",                  60, 0.1f, 100, {far + "-100 is not above near = 0.1"}},
        {"[camera]\nnear = 0\nfar = 0.05\n",        60, 0.1f, 100, {near + "0 is not above 0", far + "0.05 is not above near = 0.1"}},
        // A near plane beyond even the default far plane: both planes take their defaults.
        {"[camera]\nnear = 150\n",                  60, 0.1f, 100, {near + "150 is not below far = 100; using its default 0.1 instead."}},
        {"[camera]\nnear = 150\nfar = 120\n",       60, 0.1f, 100, {far + "120 is not above near = 150", near + "150 is not below far = 100"}},
        {"[camera]\nfov = 0\nnear = 0\nfar = 0\n",  60, 0.1f, 100, {fov + "0 is not", near + "0 is not", far + "0 is not above near = 0.1"}},
        // Accepted: every value the projection can take, as written.
        {"[camera]\nfov = 170\nnear = 0.001\nfar = 1e6\n", 170, 0.001f, 1e6f, {}},
        {"[camera]\nfov = 0.5\n",                   0.5f, 0.1f, 100, {}},
        {"[camera]\nfov = 179.5\n",                 179.5f, 0.1f, 100, {}},
        {"[camera]\nnear = 99\n",                   60, 99,   100, {}},   // just inside the default far plane
        {"[camera]\nnear = 100\nfar = 100.5\n",     60, 100,  100.5f, {}},
        {"[camera]\nnear = 0.1\nfar = 0.2\n",       60, 0.1f, 0.2f, {}},  // a picture of nothing but sky is a choice
        {"[camera]\nnear = 1e-6\nfar = 3e38\n",     60, 1e-6f, 3e38f, {}},
    };
    TempDir tmp;
    for (const CameraCase& c : cases) {
        VulkanArgs args;
        const std::string output = readSettingsOutput(tmp.write("s.ini", c.file).string(), args);
        EXPECT_FLOAT_EQ(args.fov, c.fov) << c.file;
        EXPECT_FLOAT_EQ(args.near, c.near) << c.file;
        EXPECT_FLOAT_EQ(args.far, c.far) << c.file;
        std::vector<std::string> lines;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), c.warnings.size()) << c.file << output;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.warnings[i], 0), 0u) << c.file << output;
            EXPECT_NE(lines[i].find(" (in Settings.cpp at line #"), std::string::npos) << output;
        }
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
