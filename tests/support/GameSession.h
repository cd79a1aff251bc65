#pragma once
// Driving the real game from a test, as a player would: a copy of the executable in a project tree
// of its own (so a test's settings file is the one the game finds), the process started with its
// output collected, its window found with xdotool, real key events sent to it, screenshots taken
// with ImageMagick's `import` and read back pixel by pixel. Run inside an XvfbDisplay.

#include "TempDir.h"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

/// Standard output and exit status of a shell command.
struct CommandResult {
    int status = -1;    ///< exit status; -1 when the command could not run or was signalled
    std::string output; ///< standard output (standard error is not captured)
};

/// Runs `command` with /bin/sh and waits for it.
CommandResult runCommand(const std::string& command);

/// A copy of the game in a temporary project tree:
///   <root>/CMakeLists.txt                  marker that stops the asset search at <root>
///   <root>/assets/settings/settings.ini    the test's settings
///   <root>/assets/<other entries>          links to the source tree's other asset folders
///   <root>/build/skidmire                  a copy of the executable (a link would resolve back)
///   <root>/build/assets                    link to the build's generated assets
class GameSandbox {
public:
    GameSandbox(const std::filesystem::path& executable, const std::filesystem::path& sourceDir,
                const std::filesystem::path& binaryDir, const std::string& settingsIni);

    const std::filesystem::path& root() const { return m_dir.path(); }
    const std::filesystem::path& executable() const { return m_executable; }

    /// Puts `content` at root()/relative (for example "build/assets/shaders/HUD/hud.spirv.frag")
    /// in place of what the links there lead to; the linked folders on the way become folders of
    /// links, so the real assets stay untouched and everything else is still found.
    void replaceAsset(const std::string& relative, const std::string& content) const;

    /// As replaceAsset, with a FIFO in the asset's place (nothing ever writes to it).
    void replaceAssetWithFifo(const std::string& relative) const;
    /// As replaceAsset, with a symbolic link to `target` (for example /dev/zero) in the asset's place.
    void replaceAssetWithLink(const std::string& relative, const std::filesystem::path& target) const;
    /// As replaceAsset, with nothing in the asset's place.
    void removeAsset(const std::string& relative) const;

private:
    /// Makes root()/relative a path of its own (see replaceAsset) with nothing at it; returns it.
    std::filesystem::path detachAsset(const std::string& relative) const;


    TempDir m_dir;
    std::filesystem::path m_executable;
};

/// An RGB picture, rows top to bottom.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; ///< 3 bytes per pixel

    std::array<uint8_t, 3> pixel(int x, int y) const;
    /// True when every pixel has exactly this colour (and there is at least one).
    bool isUniform(std::array<uint8_t, 3> color) const;
};

/// Reads a binary PPM (P6, maximum value 255). Throws std::runtime_error on anything else.
Screenshot readPpm(const std::filesystem::path& path);

/// `import -window <window>` ("root" or a window id) into a PPM, read back.
Screenshot takeScreenshot(const std::string& window);

/// `import -window <window>` into `file`, in the format its extension names (e.g. ".png"); false
/// when nothing was written.
bool saveScreenshot(const std::string& window, const std::filesystem::path& file);

/// Size and position of a window on the X screen.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Counts the frames a window shows, so a test can wait for the game to have run a number of frames
/// instead of waiting for a time that a busy machine may not give it. Every frame the game presents
/// is drawn into its window, and the X server's DAMAGE extension reports each such drawing.
class FrameCounter {
public:
    /// Watches the window with this id (as xdotool prints it) on the display named by DISPLAY.
    /// Throws std::runtime_error when the display or its DAMAGE extension is missing.
    explicit FrameCounter(const std::string& window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    /// Frames drawn since the counter was made.
    uint64_t frames();

    /// Waits until `count` frames have been drawn after the call began; false when `timeout`
    /// passes first.
    bool waitForFrames(uint64_t count, std::chrono::seconds timeout);

private:
    void readReports(int waitMilliseconds);

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    uint64_t m_frames = 0;
};

/// The release of one key, sent to a window through an X connection opened beforehand, as
/// `xdotool keyup --window` sends it. Each xdotool call starts two processes and opens a connection,
/// which on a busy machine may cost the game several frames; a test that must let a key go within
/// a frame of something it waited for prepares the release first and sends it then.
class PreparedKeyRelease {
public:
    /// For the window with this id (as xdotool prints it) on the display named by DISPLAY and an X
    /// keysym name such as "w". Throws std::runtime_error when the display cannot be opened or the
    /// keysym names no key of its keyboard.
    PreparedKeyRelease(const std::string& window, const std::string& keysym);
    ~PreparedKeyRelease();
    PreparedKeyRelease(const PreparedKeyRelease&) = delete;
    PreparedKeyRelease& operator=(const PreparedKeyRelease&) = delete;

    /// Sends the release; it has reached the X server when the call returns. A key the X server
    /// holds down (xdotool presses keys for the focused window through XTEST) is let go there, which
    /// also ends its auto-repeat; a press that came as an event sent to the window gets its release
    /// the same way.
    void send();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

/// Another client's drag-and-drop over a window whose source window is gone: the client makes a
/// window of its own, destroys it, and sends the window XdndEnter and XdndPosition naming the gone
/// one as the drag's source, as a drag whose source went away in between would. The client's
/// connection stays open while the object lives, so the gone window's id goes to nobody else.
class DragFromGoneWindow {
public:
    /// Sends both messages to the window with this id (as xdotool prints it) on the display named
    /// by DISPLAY; they have reached the X server when the constructor returns. Throws
    /// std::runtime_error when the display cannot be opened.
    explicit DragFromGoneWindow(const std::string& window);
    ~DragFromGoneWindow();
    DragFromGoneWindow(const DragFromGoneWindow&) = delete;
    DragFromGoneWindow& operator=(const DragFromGoneWindow&) = delete;

    /// The id of the gone source window.
    unsigned long source() const { return m_source; }

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    unsigned long m_source = 0;
};

/// The game process. Standard output and error go to one file, readable at any time. A process
/// still running when the object goes away is killed.
class GameProcess {
public:
    /// Starts `executable` with the current environment plus `environment` ("NAME=value" each). The
    /// descriptors in `closedDescriptors` (for example STDOUT_FILENO) are closed in the new process,
    /// as a shell's `>&-` leaves them; what it writes to them is then not in output().
    explicit GameProcess(const std::filesystem::path& executable, const std::vector<std::string>& environment = {},
                         const std::vector<int>& closedDescriptors = {});
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    /// Waits for a visible window whose name is exactly `title`; its id, or "" when the time ran
    /// out or the process ended first. From then on the window's frames are counted.
    std::string waitForWindow(const std::string& title, std::chrono::seconds timeout);

    /// Waits until the game has drawn `count` more frames (waitForWindow must have found the
    /// window); false when `timeout` passes first or the game ends. Two frames after an input
    /// event, the game has seen it: the frame drawn first may have read its input just before the
    /// event came, the next one reads it after.
    bool waitForFrames(uint64_t count, std::chrono::seconds timeout = std::chrono::seconds(120));

    /// The window found by waitForWindow.
    const std::string& window() const { return m_window; }

    /// Sends press and release of a key (an X keysym name such as "Escape", "F2", "r").
    void key(const std::string& keysym) const;
    /// Sends only the press, or only the release.
    void keyDown(const std::string& keysym) const;
    void keyUp(const std::string& keysym) const;

    /// Drags with the left mouse button from (fromX, fromY) to (toX, toY), window coordinates (the
    /// press must land inside the window; the drag may leave it). After each of move, press, move
    /// and release it waits for the game's next two frames, so the game sees every state on a
    /// frame of its own however slowly it runs. False when the game stopped drawing frames.
    bool drag(int fromX, int fromY, int toX, int toY);

    /// Resizes the window from outside, as a window manager would.
    void resizeWindow(int width, int height) const;

    /// Destroys the window from a connection of the test's own, as any other client of the X
    /// server may.
    void destroyWindowFromAnotherClient() const;

    /// The window's geometry and name, as the X server sees them.
    WindowGeometry windowGeometry() const;
    std::string windowName() const;

    /// Screenshots of the window until one is uniformly `color`; false when `timeout` passes first.
    bool waitForUniformColor(std::array<uint8_t, 3> color, std::chrono::seconds timeout, Screenshot* last = nullptr) const;

    /// True while the process has not ended.
    bool running();

    /// Waits for the process to end: its exit status, or nullopt when it was killed by a signal
    /// or `timeout` passed (the process is then killed).
    std::optional<int> waitForExit(std::chrono::seconds timeout);

    /// Everything the process wrote so far.
    std::string output() const;

    /// Waits until the process has written `text` (true), or `timeout` passed or the process ended
    /// without it (false).
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout);
    /// The same for a line or lines that match `pattern` (what the process writes holds values the
    /// test knows only in part, such as a window's id).
    bool waitForOutput(const std::regex& pattern, std::chrono::seconds timeout);

    pid_t pid() const { return m_pid; }

private:
    bool waitUntilOutput(const std::function<bool(const std::string&)>& holds, std::chrono::seconds timeout);
    TempDir m_dir;
    std::filesystem::path m_outputPath;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    std::string m_window;
    std::unique_ptr<FrameCounter> m_frames;
};

/// Presses Escape and expects the game to end with status 0 within `timeout`, with neither the
/// validation layer nor the game reporting anything wrong on the way (no "VUID", "Validation Error"
/// or "ERROR:" in its output). Failures are reported as test failures.
void expectCleanQuit(GameProcess& game, std::chrono::seconds timeout);
