/*
 * Tests the asset path look-up and the checks used before reading a file. appFindFileInParentDir
 * walks up from a start directory and tries the relative path at each level. It records hits
 * nearest first in the caller's list and stops at a directory holding CMakeLists.txt. It returns
 * an empty string when nothing is found and ends with a fatal error when more than one location
 * matches. appNonRegularFileRefusal and AppOpenedFile refuse FIFOs, devices and directories. Cases
 * that could block, or that need another user, run in a forked child.
 */
#include "PathUtils.h"

#include "BoundedCall.h"
#include "FatalError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace {

// The project /p of the examples: /p/CMakeLists.txt, executable directory /p/build/bin.
class PathLookupTest : public testing::Test {
protected:
    // project and exeDir are built from tmp, and members initialise in declaration order, so tmp
    // must stay declared first.
    TempDir tmp;
    std::filesystem::path project = tmp.path() / "p";
    std::filesystem::path exeDir = project / "build" / "bin";

    void SetUp() override
    {
        // This CMakeLists.txt makes p the project root, where the upward search stops.
        tmp.write("p/CMakeLists.txt", "project(p)\n");
        std::filesystem::create_directories(exeDir);
    }

    std::string find(const std::filesystem::path& from, const std::string& relative, std::list<std::string>& candidates)
    {
        return appFindFileInParentDir(from, relative, candidates);
    }
};

TEST_F(PathLookupTest, FindsAssetInProjectRoot)
{
    tmp.write("p/assets/x.dds", "dds");
    std::list<std::string> candidates;
    EXPECT_EQ(find(exeDir, "assets/x.dds", candidates), (project / "assets/x.dds").string());
    // There is one candidate because only the project root holds the file; bin and build do not.
    EXPECT_EQ(candidates.size(), 1u);
}

TEST_F(PathLookupTest, MissingFileGivesEmptyPath)
{
    std::list<std::string> candidates;
    EXPECT_EQ(find(exeDir, "assets/models/none.obj", candidates), "");
    // Only hits are recorded, so a miss leaves the list empty.
    EXPECT_TRUE(candidates.empty());
}

TEST_F(PathLookupTest, DuplicatesAreListedNearestFirstThenFatal)
{
    tmp.write("p/assets/x.dds", "dds");
    tmp.write("p/build/assets/x.dds", "dds");
    std::list<std::string> candidates;
    // runCatchingFatal runs the look-up and hands back the fatal message and the printed text, so
    // the exception does not escape the test.
    const FatalOutcome outcome = runCatchingFatal([&] { find(exeDir, "assets/x.dds", candidates); });
    EXPECT_EQ(outcome.message, "Remove all duplicates to fix this!") << "ambiguity did not end the search";
    const std::string& out = outcome.printed;
    const std::string near = (project / "build/assets/x.dds").string();
    const std::string far = (project / "assets/x.dds").string();
    // Nearest first: build is one level above bin, and the project root is two levels above.
    ASSERT_EQ(candidates, (std::list<std::string>{near, far}));
    const std::string suffix = R"( \(in PathUtils\.h at line #\d+\)\n)";
    // regex_replace escapes every regex metacharacter in the temporary paths, so they match
    // literally. The "$&" puts each matched character back after a backslash.
    const std::regex expected(
        "WARNING: Ambiguous asset file path: 'assets/x\\.dds'" + suffix +
        "WARNING: Found this path at multiple locations\\. Don't know which one shall be used\\. Candidates are:" + suffix +
        "LOG:       - " + std::regex_replace(near, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + suffix +
        "LOG:       - " + std::regex_replace(far, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + suffix +
        "ERROR:   Remove all duplicates to fix this!" + suffix);
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(PathLookupTest, CMakeListsInStartDirectoryStopsThere)
{
    // A CMakeLists.txt in the start directory makes bin the root, so p/assets is never reached.
    tmp.write("p/build/bin/CMakeLists.txt", "");
    tmp.write("p/assets/x.dds", "dds");
    std::list<std::string> candidates;
    EXPECT_EQ(find(exeDir, "assets/x.dds", candidates), "");
}

TEST(PathLookup, WithoutProjectRootSearchReachesFileSystemRoot)
{
    // The root itself is searched: "tmp" relative to / names the system's temporary directory.
    TempDir tmp;
    std::list<std::string> candidates;
    const std::filesystem::path start = tmp.path() / "a" / "b";
    std::filesystem::create_directories(start);
    // relative is the temporary path seen from "/". It resolves only when the search reaches the
    // file-system root.
    const std::string relative = tmp.path().lexically_relative("/").string() + "/a/marker.txt";
    tmp.write("a/marker.txt", "m");
    EXPECT_EQ(appFindFileInParentDir(start, relative, candidates), (std::filesystem::path("/") / relative).string());
}

TEST_F(PathLookupTest, AbsolutePathIsSeenAtEveryLevel)
{
    const std::filesystem::path absolute = tmp.write("elsewhere/x.dds", "dds");
    std::list<std::string> candidates;
    testing::internal::CaptureStdout();
    EXPECT_THROW(find(exeDir, absolute.string(), candidates), std::runtime_error);
    testing::internal::GetCapturedStdout();
    // Joining an absolute path to any directory leaves it unchanged. Each of the three levels
    // therefore finds it, and the duplicates end in a fatal error.
    EXPECT_EQ(candidates.size(), 3u); // bin, build and the project root
}

TEST_F(PathLookupTest, UnreadableFileCountsAsAbsent)
{
    // Root reads every file, so the look-up runs in a child process that has dropped to "nobody".
    const std::filesystem::path secret = tmp.write("p/assets/secret.dds", "dds");
    // Mode 0 makes the file unreadable. The 0755 on each directory keeps the way to it open, so
    // only the file itself fails.
    chmod(secret.c_str(), 0);
    for (std::filesystem::path dir = project; dir != tmp.path().parent_path(); dir = dir.parent_path()) {
        chmod(dir.c_str(), 0755);
    }
    chmod(tmp.path().c_str(), 0755);
    chmod((project / "build").c_str(), 0755);
    chmod(exeDir.c_str(), 0755);

    const pid_t child = fork();
    if (child == 0) {
        // Exit code 3 marks a failed setuid, kept apart from 1 (found) and 0 (absent).
        if (geteuid() == 0 && setuid(65534) != 0) {
            _exit(3);
        }
        std::list<std::string> candidates;
        const bool found = !appFindFileInParentDir(exeDir, "assets/secret.dds", candidates).empty();
        // _exit keeps the child from running the copied test framework's exit code.
        _exit(found ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable file was reported as found";
}

TEST(PathLookup, ExecutableDirectoryIsThisTestsDirectory)
{
    const std::filesystem::path dir = appGetExecutableDir();
    EXPECT_TRUE(std::filesystem::exists(dir / "foundation_tests"));
}

TEST(PathLookup, OneArgumentFormMissesQuietlyAndShaderFormIsFatal)
{
    std::string found = "unset";
    // An empty message means no fatal error: the one-argument form only returns an empty path.
    EXPECT_EQ(runCatchingFatal([&] { found = appFindFileInParentDir("assets/models/no_such_model.obj"); }).message, "");
    EXPECT_EQ(found, "");
    EXPECT_EQ(runCatchingFatal([] { appFindShaderFile("assets/shaders/no_such_shader.spv"); }).message,
              "Could not find shader file: assets/shaders/no_such_shader.spv")
        << "a missing shader did not end the program";
    // Only that the load form is fatal is checked, not its wording.
    EXPECT_NE(runCatchingFatal([] { appLoadShaderFilePath("assets/shaders/no_such_shader.spv"); }).message, "");
}

TEST_F(PathLookupTest, AFifoIsFoundWithoutWaitingForAWriter)
{
    // Opening a FIFO for reading waits for a writer; nothing writes here.
    const std::filesystem::path fifo = project / "assets" / "settings.ini";
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    // callInChildWithin gives nullopt if the child does not finish in time. An open that blocks
    // then shows as a failure, not a hung test run.
    const std::optional<std::string> found = callInChildWithin(std::chrono::seconds(30), [&] {
        std::list<std::string> candidates;
        return appFindFileInParentDir(exeDir, "assets/settings.ini", candidates);
    });
    ASSERT_TRUE(found.has_value()) << "the look-up waited on the FIFO";
    EXPECT_EQ(*found, fifo.string());
}

TEST(PathLookup, OnlyRegularFilesPassTheReadersCheck)
{
    TempDir tmp;
    const std::filesystem::path regular = tmp.write("regular.ini", "[window]\n");
    const std::filesystem::path fifo = tmp.path() / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto link = [&](const char* name, const std::filesystem::path& target) {
        std::filesystem::create_symlink(target, tmp.path() / name);
        return tmp.path() / name;
    };
    struct Case {
        std::filesystem::path path;
        const char* kind; ///< nullptr: no refusal
    };
    // Missing and dangling paths get no refusal and are left to the reader. The link cases show
    // that symlinks are followed to the kind of their target.
    const Case cases[] = {
        {regular, nullptr},
        {link("to_regular.ini", regular), nullptr},
        {tmp.path() / "absent.ini", nullptr}, // the reader's own error covers a missing file
        {link("dangling.ini", tmp.path() / "nowhere"), nullptr},
        {fifo, "a FIFO"},
        {link("to_fifo.ini", fifo), "a FIFO"},
        {link("zero.ini", "/dev/zero"), "a character device"},
        {link("urandom.ini", "/dev/urandom"), "a character device"},
        {tmp.path(), "a directory"},
    };
    for (const Case& c : cases) {
        const std::string refusal = appNonRegularFileRefusal(c.path.string(), "settings file");
        if (c.kind == nullptr) {
            EXPECT_EQ(refusal, "") << c.path;
        } else {
            EXPECT_EQ(refusal, "Refusing to read the settings file '" + c.path.string() + "': it is " + c.kind +
                                   ", not a regular file.")
                << c.path;
        }
        // The opening form gives the same answer without waiting, and keeps only a regular file open,
        // readable again through its reader path. In a child: an open that waited would not come back.
        const std::optional<std::string> opened = callInChildWithin(std::chrono::seconds(30), [&] {
            const AppOpenedFile file(c.path.string(), "settings file");
            std::string read;
            if (file.isOpen()) {
                std::ifstream again(file.readerPath());
                read.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
            }
            // The refusal and the content are joined with "|" so that one string carries both back
            // from the child.
            return file.refusal() + "|" + read;
        });
        ASSERT_TRUE(opened.has_value()) << c.path << ": the open waited";
        // Missing and dangling paths open nothing, so nothing is read even though there is no
        // refusal.
        const bool present = c.path.filename() != "absent.ini" && c.path.filename() != "dangling.ini";
        EXPECT_EQ(*opened, refusal + "|" + (c.kind == nullptr && present ? "[window]\n" : "")) << c.path;
    }
}

} // namespace
