// Command-line options and the banner.

#include "Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument-dependent lookup, so at global scope like CMDLineArgs.
static bool operator==(const CMDLineArgs& a, const CMDLineArgs& b)
{
    return a.run_headless == b.run_headless && a.init_camera == b.init_camera && a.init_renderer == b.init_renderer &&
           a.set_filename == b.set_filename && a.filename == b.filename && a.init_camera_value == b.init_camera_value &&
           a.init_renderer_value == b.init_renderer_value;
}

static std::ostream& operator<<(std::ostream& out, const CMDLineArgs& a)
{
    return out << "{headless " << a.run_headless << ", camera " << a.init_camera << " '" << a.init_camera_value << "', renderer "
               << a.init_renderer << " '" << a.init_renderer_value << "', filename " << a.set_filename << " '" << a.filename << "'}";
}

namespace {

// Every run starts from values the caller set before, to show which fields the parser touches.
CMDLineArgs preset()
{
    CMDLineArgs args;
    args.filename = "kept.ppm";
    args.init_camera_value = "kept camera";
    args.init_renderer_value = "kept renderer";
    return args;
}

struct ParseCase {
    const char* name;
    std::vector<std::string> arguments; // after the program name
    CMDLineArgs expected;
    bool warns; // a value option without its value
};

CMDLineArgs with(void (*change)(CMDLineArgs&))
{
    CMDLineArgs args = preset();
    change(args);
    return args;
}

const std::vector<ParseCase> kCases = {
    {"program name only", {}, preset(), false},
    {"headless", {"--run_headless"}, with([](CMDLineArgs& a) { a.run_headless = true; }), false},
    {"renderer value", {"--init_renderer", "forward"},
     with([](CMDLineArgs& a) { a.init_renderer = true; a.init_renderer_value = "forward"; }), false},
    {"every value option",
     {"--filename", "shot", "--init_camera", "0,1,5", "--init_renderer", "deferred"},
     with([](CMDLineArgs& a) {
         a.set_filename = true; a.filename = "shot";
         a.init_camera = true; a.init_camera_value = "0,1,5";
         a.init_renderer = true; a.init_renderer_value = "deferred";
     }),
     false},
    // A value is examined as an argument of its own, too.
    {"value that is an option", {"--filename", "--run_headless"},
     with([](CMDLineArgs& a) { a.set_filename = true; a.filename = "--run_headless"; a.run_headless = true; }), false},
    {"value option after value option", {"--init_camera", "--init_renderer", "x"},
     with([](CMDLineArgs& a) {
         a.init_camera = true; a.init_camera_value = "--init_renderer";
         a.init_renderer = true; a.init_renderer_value = "x";
     }),
     false},
    // Options match exactly; anything else is ignored.
    {"unknown arguments", {"--verbose", "-run_headless", "--RUN_HEADLESS", "--filename=shot", "run_headless", ""}, preset(), false},
    {"repeated option, last value wins", {"--filename", "a", "--filename", "b"},
     with([](CMDLineArgs& a) { a.set_filename = true; a.filename = "b"; }), false},
    // A value option with nothing after it has no value to take: it is ignored.
    {"value option last", {"--run_headless", "--filename"}, with([](CMDLineArgs& a) { a.run_headless = true; }), true},
    {"camera option last", {"--init_camera"}, preset(), true},
};

} // namespace

TEST(AppParseArgs, OptionsTable)
{
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> storage = {"course_exercise"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr); // as the system passes it

        CMDLineArgs args = preset();
        testing::internal::CaptureStdout();
        appParseArgs(args, static_cast<int>(storage.size()), argv.data());
        const std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(args, c.expected);
        if (c.warns) {
            EXPECT_EQ(output.rfind("WARNING: Option --", 0), 0u) << output;
            EXPECT_NE(output.find("expects a value after it; it is ignored (in Utils.cpp at line #"), std::string::npos) << output;
        } else {
            EXPECT_EQ(output, "");
        }
    }
}

TEST(AppParseArgs, NoArgumentsAtAll)
{
    // argc 0 happens when a program is started with an empty argument vector.
    CMDLineArgs args = preset();
    char* argv[] = {nullptr};
    appParseArgs(args, 0, argv);
    EXPECT_EQ(args, preset());
}

TEST(GetVersion, NamesEditionAndStep)
{
    const std::string banner = getVersion();
    const std::string head = "APP Framework; Version APP ";
    const std::string tail = "; Step 6";
    ASSERT_GT(banner.size(), head.size() + tail.size()) << "the edition label is missing: " << banner;
    EXPECT_EQ(banner.substr(0, head.size()), head);
    EXPECT_EQ(banner.substr(banner.size() - tail.size()), tail);
}
