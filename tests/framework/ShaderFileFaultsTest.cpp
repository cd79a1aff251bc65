// Shader files that once reached the driver and crashed it, or were read for minutes, given to a
// framework program as a student runs one: each ends on its ERROR line with status 1 within
// seconds, and the shader that is fine beside them becomes a pipeline.

#include "TestTriangle.h"

#include "GameSession.h"
#include "TempDir.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// The program started on `vertex` and `fragment` through a script (the process helper starts a
/// program without arguments).
fs::path launcher(const TempDir& dir, const fs::path& vertex, const fs::path& fragment)
{
    // The program path is a string literal joined at compile time, and the two shader paths are
    // single-quoted so paths with spaces arrive as one argument each. Because the script uses
    // exec, the shell is replaced, so the exit status and output the test reads are the program's
    // own.
    const fs::path script = dir.write("run-program.sh", "#!/bin/sh\nexec '" SHADER_FILES_PROGRAM "' '" + vertex.string() + "' '" +
                                                            fragment.string() + "'\n");
    // The process helper starts the script directly, so the script needs owner execute permission
    // or the start fails.
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    return script;
}

std::string lastLineOf(const std::string& output)
{
    // Trailing newlines are skipped first. For example, "a\nb\n\n" gives end 2, start 1 and the
    // result "b". Empty or all-newline output gives "".
    const size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// This is the expected last line for the two cases whose shader compiles but fails at pipeline
// creation.
constexpr const char* kCreationFailed =
    "Failed to create graphics pipeline. Check console output if there were any problems with shader compilation!";
} // namespace

TEST(ShaderFileFaults, AFrameworkProgramEndsOnTheShadersErrorLineWithinSeconds)
{
    XvfbDisplay display(1024, 768);
    TempDir dir;
    const fs::path vertex = dir.write("triangle.vert", kTriangleVertexShader);
    // Every generated fragment shader enables GL_EXT_spirv_intrinsics so that the spirv_decorate
    // in the "twice" case compiles, and it samples one texel into location 0.
    const auto fragment = [&](const std::string& name, const std::string& declaration, const std::string& sampler) {
        return dir.write(name, "#version 450\n#extension GL_EXT_spirv_intrinsics : require\nlayout(location = 0) out vec4 color;\n" +
                                   declaration + "\nvoid main() { color = texture(" + sampler + ", vec2(0.5)); }\n");
    };
    const fs::path huge = dir.path() / "huge.frag";
    std::ofstream(huge).close();
    // 1 << 30 is 1073741824 bytes, the count the expected rejection quotes. That is 1024 times the
    // 1048576 limit.
    fs::resize_file(huge, uint64_t(1) << 30); // sparse: nothing is written
    struct Case {
        const char* name;
        fs::path fragment;
        // A null `fatal` means the expected last line is "Unable to load file[<path>].", built
        // below.
        std::string rejection; ///< after "Shader[<path>] is rejected: "; "" when the pipeline is made
        const char* fatal;
    };
    // The first case is the control: one sampler, matching the single binding that
    // ShaderFilesProgram declares.
    const Case cases[] = {
        {"a texture of its binding's size", fragment("one.frag", "layout(set = 0, binding = 0) uniform sampler2D t;", "t"), "", nullptr},
        {"a texture array sized by a specialisation constant",
         fragment("array.frag", "layout(constant_id = 0) const int N = 4;\nlayout(set = 0, binding = 0) uniform sampler2D t[N];", "t[N - 1]"),
         "its fragment stage reads combined image sampler set 0 binding 0 ('t'), as an array of 4 where its pipeline has 1",
         kCreationFailed},
        {"a texture given two descriptor sets",
         fragment("twice.frag", "spirv_decorate(34, 1) layout(set = 0, binding = 0) uniform sampler2D t;", "t"),
         "it decorates 't' twice with DescriptorSet", kCreationFailed},
        {"a 1 GiB file", huge, "its 1073741824 bytes are more than the 1048576 a shader may have", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wait allows 60s but the expectation is 20s, so a slow run still yields a status and
        // output to report instead of stalling. If the program does not exit within 60s, `status`
        // is empty and equals neither 0 nor 1.
        const auto started = std::chrono::steady_clock::now();
        GameProcess program(launcher(dir, vertex, c.fragment));
        const std::optional<int> status = program.waitForExit(60s);
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string output = program.output();
        EXPECT_LT(took, 20s) << output;
        if (c.rejection.empty()) {
            EXPECT_EQ(status, std::optional<int>(0)) << output;
            EXPECT_NE(output.find("pipeline made\n"), std::string::npos) << output;
            // A "validation: " line would mean the driver's validation reported a finding during a
            // successful run.
            EXPECT_EQ(output.find("validation: "), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(status, std::optional<int>(1)) << output;
        // Only the prefix is searched for, because the source line number after '#' varies.
        const std::string line = "ERROR:   Shader[" + c.fragment.string() + "] is rejected: " + c.rejection + " (in Forgeline.cpp at line #";
        EXPECT_NE(output.find(line), std::string::npos) << output;
        const std::string fatal = c.fatal != nullptr ? c.fatal : "Unable to load file[" + c.fragment.string() + "].";
        // Each regex metacharacter in `fatal` is escaped with `$&`, so "file[x]." becomes
        // "file\[x\]\.". The last line must then be that text exactly, followed by a numeric line.
        EXPECT_TRUE(std::regex_match(lastLineOf(output),
                                     std::regex("ERROR:   " + std::regex_replace(fatal, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                " \\(in Forgeline\\.cpp at line #[0-9]+\\)")))
            << output;
        // A rejected shader must never get as far as a pipeline.
        EXPECT_EQ(output.find("pipeline made"), std::string::npos) << output;
    }
}
