/*
 * Drives the real game from tests under X. GameSandbox builds a throwaway project tree (settings
 * written in, other assets linked, executable copied) in which single assets can be swapped
 * without touching the source tree. GameProcess forks and execs the game there with its output
 * going to a file. waitForWindow then finds the window with xdotool and starts a FrameCounter that
 * counts DAMAGE reports as frames; the input, geometry, frame and screenshot helpers all use the
 * window id it stores, and waitForFrames throws if it is called before the window was found.
 * Screenshots come from ImageMagick's import, read back as binary PPM.
 */
#include "GameSession.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    // The command runs through the shell; only its standard output is read, up to end of file, and
    // when popen fails the result is returned as default-constructed.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, read);
    }
    const int status = pclose(pipe);
    // A command ended by a signal reports status -1 rather than an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// ---- GameSandbox --------------------------------------------------------------------------------

GameSandbox::GameSandbox(const fs::path& executable, const fs::path& sourceDir, const fs::path& binaryDir,
                         const std::string& settingsIni)
{
    const fs::path& root = m_dir.path();
    m_dir.write("CMakeLists.txt", "# marks the project root for the asset search\n");
    // The settings folder is written as real files, which is why the loop below skips it instead
    // of linking it.
    m_dir.write("assets/settings/settings.ini", settingsIni);

    // Every other hand-written asset folder as it is in the source tree.
    const fs::path sourceAssets = sourceDir / "assets";
    if (fs::is_directory(sourceAssets)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(sourceAssets)) {
            if (entry.path().filename() != "settings") {
                // These links point into the source tree, so writing through one would change the
                // source; detachAsset replaces links before anything is written.
                fs::create_symlink(entry.path(), root / "assets" / entry.path().filename());
            }
        }
    }

    fs::create_directories(root / "build");
    if (fs::is_directory(binaryDir / "assets")) {
        // The build tree's assets folder is linked only if it exists, so a build without one
        // leaves build/assets absent.
        fs::create_directory_symlink(binaryDir / "assets", root / "build" / "assets");
    }
    // A copy, not a link: the game finds its assets from /proc/self/exe, which resolves links.
    m_executable = root / "build" / executable.filename();
    // copy_file with default options throws if the destination exists; the sandbox directory is
    // new, so it cannot.
    fs::copy_file(executable, m_executable);
    // Owner read, write and execute bits are added, so the copy runs whatever permissions the
    // original had.
    fs::permissions(m_executable, fs::perms::owner_all, fs::perm_options::add);
}

void GameSandbox::replaceAsset(const std::string& relative, const std::string& content) const
{
    // The path returned by detachAsset is a fresh file, so the write never goes through a link
    // into the source tree.
    std::ofstream(detachAsset(relative), std::ios::binary | std::ios::trunc) << content;
}

void GameSandbox::replaceAssetWithFifo(const std::string& relative) const
{
    const fs::path at = detachAsset(relative);
    // A reader that opens the FIFO blocks until some writer opens it, which lets a test stall the
    // game's read of that asset.
    if (mkfifo(at.c_str(), 0644) != 0) {
        throw std::runtime_error("mkfifo failed for " + at.string());
    }
}

void GameSandbox::replaceAssetWithLink(const std::string& relative, const fs::path& target) const
{
    fs::create_symlink(target, detachAsset(relative));
}

void GameSandbox::removeAsset(const std::string& relative) const
{
    // detachAsset already removes the final entry, so this leaves the asset absent while its
    // parent folders exist as real folders.
    detachAsset(relative);
}

fs::path GameSandbox::detachAsset(const std::string& relative) const
{
    // Example: for "assets/shaders/a.glsl", where root/assets is a real folder and
    // root/assets/shaders links into the source, the walk replaces shaders with a real folder
    // holding a link to each of its entries. The link a.glsl is then removed, and
    // root/assets/shaders/a.glsl is returned, free to be written.
    fs::path at = root();
    const fs::path path(relative);
    for (auto part = path.begin(); part != path.end(); ++part) {
        at /= *part;
        if (!fs::is_symlink(at)) {
            continue;
        }
        const fs::path target = fs::read_symlink(at);
        fs::remove(at);
        // The last part is not expanded, because the caller is about to replace it.
        if (std::next(part) != path.end()) {
            // A linked folder on the way: a real one holding links to its entries.
            fs::create_directory(at);
            for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
                fs::create_symlink(entry.path(), at / entry.path().filename());
            }
        }
    }
    // Creates any folders on the path that do not exist yet, so an asset can also be placed in a
    // folder the source tree lacks.
    fs::create_directories(at.parent_path());
    // The final entry is removed whether it is a link or a real file; if nothing is there, this
    // does nothing.
    fs::remove(at);
    return at;
}

// ---- Screenshots --------------------------------------------------------------------------------

std::array<uint8_t, 3> Screenshot::pixel(int x, int y) const
{
    // Example: in a 640-pixel-wide shot, (x=2, y=1) starts at (1*640+2)*3 = 1926; at() throws
    // std::out_of_range for a point past the data.
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb.at(at), rgb.at(at + 1), rgb.at(at + 2)};
}

bool Screenshot::isUniform(std::array<uint8_t, 3> color) const
{
    // An empty shot, such as the one a failed capture returns, never counts as uniform.
    if (rgb.empty()) {
        return false;
    }
    // The loop condition i + 2 < size only looks at complete RGB triples.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (rgb[i] != color[0] || rgb[i + 1] != color[1] || rgb[i + 2] != color[2]) {
            return false;
        }
    }
    return true;
}

namespace {

// The next header token of a PPM, skipping white space and comments.
std::string ppmToken(std::istream& in)
{
    std::string token;
    while (in) {
        // Leading white space is skipped. The white-space byte that ends a token is consumed, and
        // a '#' discards the rest of its line; at end of input, whatever was collected is
        // returned, possibly empty.
        const int c = in.get();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (std::isspace(c)) {
            if (!token.empty()) {
                return token;
            }
        } else if (c != EOF) {
            token += static_cast<char>(c);
        }
    }
    return token;
}

} // namespace

Screenshot readPpm(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (ppmToken(in) != "P6") {
        throw std::runtime_error("not a binary PPM: " + path.string());
    }
    Screenshot shot;
    // std::stoi throws on a header field that is not a number.
    shot.width = std::stoi(ppmToken(in));
    shot.height = std::stoi(ppmToken(in));
    // Only a maximum value of 255 is accepted, so each sample is exactly one byte.
    if (std::stoi(ppmToken(in)) != 255) {
        throw std::runtime_error("PPM without 8-bit channels: " + path.string());
    }
    // ppmToken consumed the single white-space byte after the maximum value.
    shot.rgb.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    // Fewer bytes than width*height*3 means the file was truncated.
    if (in.gcount() != static_cast<std::streamsize>(shot.rgb.size())) {
        throw std::runtime_error("PPM cut short: " + path.string());
    }
    return shot;
}

Screenshot takeScreenshot(const std::string& window)
{
    TempDir dir;
    const fs::path file = dir.path() / "shot.ppm";
    // The ppm: prefix and -depth 8 force an 8-bit binary PPM whatever the file name. On failure,
    // an empty Screenshot is returned, which isUniform rejects.
    const CommandResult result = runCommand("import -window " + window + " -depth 8 ppm:" + file.string() + " 2>/dev/null");
    if (result.status != 0 || !fs::exists(file)) {
        return {};
    }
    return readPpm(file);
}

bool saveScreenshot(const std::string& window, const fs::path& file)
{
    // The output format follows the file's extension; the name is single-quoted for the shell.
    const CommandResult result = runCommand("import -window " + window + " -depth 8 '" + file.string() + "' 2>/dev/null");
    return result.status == 0 && fs::exists(file);
}

// ---- FrameCounter -------------------------------------------------------------------------------

struct FrameCounter::Connection {
    // The counter's own X connection, separate from the game's.
    Display* display = nullptr;
    Damage damage = 0;
    // The event code of DamageNotify is this base plus XDamageNotify, since extension event codes
    // are assigned per server.
    int damageEventBase = 0;
};

FrameCounter::FrameCounter(const std::string& window)
    : m_connection(std::make_unique<Connection>())
{
    Connection& c = *m_connection;
    c.display = XOpenDisplay(nullptr);
    if (c.display == nullptr) {
        throw std::runtime_error("FrameCounter: cannot open the X display");
    }
    int errorBase = 0;
    if (!XDamageQueryExtension(c.display, &c.damageEventBase, &errorBase)) {
        XCloseDisplay(c.display);
        throw std::runtime_error("FrameCounter: the X server has no DAMAGE extension");
    }
    // A report for every drawing into the window: the rectangles of one drawing arrive as a run
    // of reports, the last of which says that no more follow.
    c.damage = XDamageCreate(c.display, std::stoul(window), XDamageReportRawRectangles);
    // The flush sends the create request right away, so reports start arriving before the
    // constructor returns.
    XFlush(c.display);
}

FrameCounter::~FrameCounter()
{
    Connection& c = *m_connection;
    // The window may be gone already (the game ended): errors are nobody's concern here.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XDamageDestroy(c.display, c.damage);
    // XSync waits until any error from the destroy has arrived and gone to the ignoring handler;
    // the previous handler is only restored after that.
    XSync(c.display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(c.display);
}

void FrameCounter::readReports(int waitMilliseconds)
{
    Connection& c = *m_connection;
    pollfd readable{ConnectionNumber(c.display), POLLIN, 0};
    // Waits on the socket only when nothing is queued, and for at most waitMilliseconds; a zero
    // wait just drains what is already there.
    if (XPending(c.display) == 0 && waitMilliseconds > 0) {
        poll(&readable, 1, waitMilliseconds);
    }
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        // A run of reports counts as one frame: only a report whose `more` flag is clear is
        // counted.
        if (event.type == c.damageEventBase + XDamageNotify && !reinterpret_cast<XDamageNotifyEvent&>(event).more) {
            ++m_frames;
        }
    }
}

uint64_t FrameCounter::frames()
{
    readReports(0);
    return m_frames;
}

bool FrameCounter::waitForFrames(uint64_t count, std::chrono::seconds timeout)
{
    // The target is relative to the frames already seen: with 10 counted and count 3, the loop
    // runs until 13.
    const uint64_t target = frames() + count;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_frames < target) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Each wait lasts at most 100 ms, so the deadline is checked at least that often.
        readReports(static_cast<int>(std::min<int64_t>(left.count(), 100)));
    }
    return true;
}

// ---- PreparedKeyRelease -------------------------------------------------------------------------

struct PreparedKeyRelease::Connection {
    Display* display = nullptr;
    Window window = 0;
    // The keycode resolved once in the constructor; zero never reaches send(), because the
    // constructor throws first.
    KeyCode keycode = 0;
};

PreparedKeyRelease::PreparedKeyRelease(const std::string& window, const std::string& keysym)
    : m_connection(std::make_unique<Connection>())
{
    Connection& c = *m_connection;
    c.display = XOpenDisplay(nullptr);
    if (c.display == nullptr) {
        throw std::runtime_error("PreparedKeyRelease: cannot open the X display");
    }
    c.window = std::stoul(window);
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    // An unknown keysym name, or one with no key on the current keyboard map, gives keycode 0, and
    // the constructor throws.
    c.keycode = symbol == NoSymbol ? 0 : XKeysymToKeycode(c.display, symbol);
    if (c.keycode == 0) {
        XCloseDisplay(c.display);
        throw std::runtime_error("PreparedKeyRelease: no key on the keyboard for \"" + keysym + "\"");
    }
}

PreparedKeyRelease::~PreparedKeyRelease()
{
    XCloseDisplay(m_connection->display);
}

void PreparedKeyRelease::send()
{
    Connection& c = *m_connection;
    char keys[32] = {};
    XQueryKeymap(c.display, keys);
    // XQueryKeymap fills a 256-bit map of keycodes: keycode 38, for example, is bit 6 of byte 4.
    if ((keys[c.keycode / 8] >> (c.keycode % 8)) & 1) {
        // Down in the server: only a release there stops the server repeating the press.
        XTestFakeKeyEvent(c.display, c.keycode, False, CurrentTime);
    } else {
        // When the key is not down in the server, a synthetic KeyRelease is sent straight to the
        // window; the server's own key state is left alone.
        XEvent event{};
        XKeyEvent& key = event.xkey;
        key.type = KeyRelease;
        key.display = c.display;
        key.window = c.window;
        key.root = DefaultRootWindow(c.display);
        key.subwindow = None;
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = c.keycode;
        XSendEvent(c.display, c.window, True, KeyReleaseMask, &event);
    }
    // XSync waits until the server has handled the event before send returns.
    XSync(c.display, False);
}

// ---- DragFromGoneWindow -------------------------------------------------------------------------

struct DragFromGoneWindow::Connection {
    Display* display = nullptr;
};

DragFromGoneWindow::DragFromGoneWindow(const std::string& window) : m_connection(std::make_unique<Connection>())
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("DragFromGoneWindow: cannot open the X display");
    }
    m_connection->display = display;
    const Window target = std::stoul(window);
    // The 1×1 window is created and destroyed at once, so the id named as the drag source belongs
    // to no live window.
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, source);
    m_source = source;

    // The drag protocol's version 5 with the three types in the message itself (no type list to
    // fetch), then a position over the window's top left corner asking for a copy.
    const auto message = [&](const char* type, std::array<long, 5> data) {
        XEvent event{};
        XClientMessageEvent& client = event.xclient;
        client.type = ClientMessage;
        client.display = display;
        client.window = target;
        client.message_type = XInternAtom(display, type, False);
        client.format = 32;
        for (size_t i = 0; i < data.size(); ++i) {
            client.data.l[i] = data[i];
        }
        XSendEvent(display, target, False, NoEventMask, &event);
    };
    const long uriList = long(XInternAtom(display, "text/uri-list", False));
    // The version sits in the top byte of the second word, with bit 0 clear, meaning the types are
    // listed in the message's last three words; only the uri list is offered.
    message("XdndEnter", {long(source), 5L << 24, uriList, 0, 0});
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position message carries root coordinates, so the window's point (1,1) is translated
    // first; for example, x=100, y=50 packs as 100<<16 | 50 = 6553650.
    XTranslateCoordinates(display, target, DefaultRootWindow(display), 1, 1, &x, &y, &child);
    message("XdndPosition", {long(source), 0, (long(x) << 16) | long(y), CurrentTime,
                             long(XInternAtom(display, "XdndActionCopy", False))});
    // Flushes both messages and waits for the server to handle them before the constructor
    // returns; no drop or leave message is ever sent.
    XSync(display, False);
}

DragFromGoneWindow::~DragFromGoneWindow()
{
    XCloseDisplay(m_connection->display);
}

// ---- GameProcess --------------------------------------------------------------------------------

GameProcess::GameProcess(const fs::path& executable, const std::vector<std::string>& environment,
                         const std::vector<int>& closedDescriptors)
    : m_outputPath(m_dir.path() / "output.txt")
{
    m_pid = fork();
    if (m_pid == 0) {
        // Standard output and standard error both go into the file in the sandbox directory that
        // output() reads; if the file cannot be opened, the game writes wherever the test process
        // writes.
        const int out = open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        // Descriptors the test wants the game not to inherit are closed before the exec.
        for (const int descriptor : closedDescriptors) {
            close(descriptor);
        }
        for (const std::string& assignment : environment) {
            // Each assignment is added to the environment the child inherited; the strings stay
            // alive because this process image lives on until execl replaces it.
            putenv(const_cast<char*>(assignment.c_str()));
        }
        // Started from elsewhere: the game must not depend on the working directory.
        if (chdir(m_dir.path().c_str()) != 0) {
            // Exit codes 126 and 127 tell a failed chdir apart from a failed exec.
            _exit(126);
        }
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (m_pid < 0) {
        throw std::runtime_error("fork() failed");
    }
}

GameProcess::~GameProcess()
{
    // Kills and reaps only a child not yet reaped, so a process that running() or waitForExit
    // already collected is never waited on twice.
    if (!m_ended && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool GameProcess::running()
{
    if (m_ended) {
        return false;
    }
    int status = 0;
    // A non-blocking wait: once the child is reaped, its status is kept and m_ended set, so later
    // calls return false without calling waitpid again.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        m_status = status;
        return false;
    }
    return true;
}

std::string GameProcess::waitForWindow(const std::string& title, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && running()) {
        // The title is placed between ^ and $ as a whole-name pattern, and the first visible match
        // is taken; polling repeats every 100 ms and stops early if the game ends.
        const CommandResult found = runCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        std::istringstream ids(found.output);
        std::string id;
        if (ids >> id) {
            m_window = id;
            // Frame counting starts only now, so frames drawn before the window was found are
            // never counted.
            m_frames = std::make_unique<FrameCounter>(m_window);
            return m_window;
        }
        std::this_thread::sleep_for(100ms);
    }
    // An empty id means either that the timeout passed or that the game ended first.
    return "";
}

namespace {

// A key event that was never sent leaves the game in a state no test expects (a key held for good,
// a key never pressed); the failure names it instead of what the game does next.
void sendKeyEvent(const std::string& command)
{
    const CommandResult result = runCommand(command);
    if (result.status != 0) {
        ADD_FAILURE() << "`" << command << "` failed (status " << result.status << ")";
    }
}

} // namespace

void GameProcess::key(const std::string& keysym) const
{
    // key presses and releases at once; keyDown leaves the key held until a keyUp.
    sendKeyEvent("xdotool key --window " + m_window + " " + keysym);
}

void GameProcess::keyDown(const std::string& keysym) const
{
    sendKeyEvent("xdotool keydown --window " + m_window + " " + keysym);
}

void GameProcess::keyUp(const std::string& keysym) const
{
    sendKeyEvent("xdotool keyup --window " + m_window + " " + keysym);
}

bool GameProcess::waitForFrames(uint64_t count, std::chrono::seconds timeout)
{
    if (!m_frames) {
        throw std::logic_error("waitForFrames before waitForWindow found the window");
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The target is relative to the frames seen now. Each round waits up to a second for one more
    // frame, so the deadline can be overrun by up to a second.
    const uint64_t target = m_frames->frames() + count;
    // In short slices, so a game that ended is noticed at once.
    while (m_frames->frames() < target) {
        if (!running() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        m_frames->waitForFrames(1, std::chrono::seconds(1));
    }
    return true;
}

bool GameProcess::drag(int fromX, int fromY, int toX, int toY)
{
    const auto moveTo = [this](int x, int y) {
        runCommand("xdotool mousemove --window " + m_window + " " + std::to_string(x) + " " + std::to_string(y));
    };
    moveTo(fromX, fromY);
    // Two frames are awaited after each step so the game draws between the events; the mouse down
    // and up act at the pointer's position. The && operator skips later waits once one fails, but
    // every event is still sent, so the button is always released.
    bool drawing = waitForFrames(2);
    runCommand("xdotool mousedown 1");
    drawing = drawing && waitForFrames(2);
    moveTo(toX, toY);
    drawing = drawing && waitForFrames(2);
    runCommand("xdotool mouseup 1");
    return drawing && waitForFrames(2);
}

void GameProcess::resizeWindow(int width, int height) const
{
    runCommand("xdotool windowsize " + m_window + " " + std::to_string(width) + " " + std::to_string(height));
}

void GameProcess::destroyWindowFromAnotherClient() const
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("destroyWindowFromAnotherClient: cannot open the X display");
    }
    // The game's window is destroyed through a connection of its own; XSync makes sure the destroy
    // has been handled before that connection closes.
    XDestroyWindow(display, std::stoul(m_window));
    XSync(display, False);
    XCloseDisplay(display);
}

WindowGeometry GameProcess::windowGeometry() const
{
    WindowGeometry geometry;
    std::istringstream lines(runCommand("xdotool getwindowgeometry --shell " + m_window).output);
    std::string line;
    // Parses the shell-style KEY=value lines; names it does not know are skipped, and fields that
    // never appear keep WindowGeometry's defaults.
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        // std::atoi yields 0 for a value that is not a number.
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") {
            geometry.x = value;
        } else if (name == "Y") {
            geometry.y = value;
        } else if (name == "WIDTH") {
            geometry.width = value;
        } else if (name == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

std::string GameProcess::windowName() const
{
    std::string name = runCommand("xdotool getwindowname " + m_window).output;
    // Trailing line ends are stripped from the output of xdotool getwindowname.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

bool GameProcess::waitForUniformColor(std::array<uint8_t, 3> color, std::chrono::seconds timeout, Screenshot* last) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Screenshot shot;
    // The do-while takes at least one screenshot even when the timeout is zero, with 200 ms
    // between tries.
    do {
        shot = takeScreenshot(m_window);
        if (shot.isUniform(color)) {
            break;
        }
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    const bool uniform = shot.isUniform(color);
    // The last screenshot is handed back so that a failing test can show what was on screen.
    if (last != nullptr) {
        *last = std::move(shot);
    }
    return uniform;
}

std::optional<int> GameProcess::waitForExit(std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // On timeout, the game is killed and reaped; m_ended is set without a status, and
            // nullopt is returned.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_ended = true;
            return std::nullopt;
        }
        std::this_thread::sleep_for(50ms);
    }
    // A game ended by a signal also gives nullopt; otherwise, the exit code is returned.
    if (!WIFEXITED(m_status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(m_status);
}

std::string GameProcess::output() const
{
    // Reads the whole file from the start on every call, including whatever the game has written
    // so far.
    std::ifstream in(m_outputPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool GameProcess::waitForOutput(const std::string& text, std::chrono::seconds timeout)
{
    return waitUntilOutput([&text](const std::string& output) { return output.find(text) != std::string::npos; }, timeout);
}

bool GameProcess::waitForOutput(const std::regex& pattern, std::chrono::seconds timeout)
{
    return waitUntilOutput([&pattern](const std::string& output) { return std::regex_search(output, pattern); }, timeout);
}

bool GameProcess::waitUntilOutput(const std::function<bool(const std::string&)>& holds, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read after the check for the end, so that what a process wrote just before it ended counts.
        const bool ended = !running();
        if (holds(output())) return true;
        // Gives up after a failed match once the process has ended or the deadline has passed;
        // otherwise it checks again every 50 ms.
        if (ended || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

void expectCleanQuit(GameProcess& game, std::chrono::seconds timeout)
{
    game.key("Escape");
    const std::optional<int> status = game.waitForExit(timeout);
    // ASSERT_TRUE returns from this function on failure, so the exit-code and output checks below
    // are skipped.
    ASSERT_TRUE(status.has_value()) << game.output();
    EXPECT_EQ(*status, 0);
    const std::string output = game.output();
    // Any validation message ID, validation error or ERROR: line anywhere in the output fails the
    // test, and the failure shows the whole output.
    for (const char* finding : {"VUID", "Validation Error", "ERROR:"}) {
        EXPECT_EQ(output.find(finding), std::string::npos) << output;
    }
}
