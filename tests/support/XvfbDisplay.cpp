#include "XvfbDisplay.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A window's every presented frame reaches Xvfb as one PutImage request of its whole size (4 MB at
// 1000 x 1000). The server reads each request into a buffer that it frees again when it is that
// large; whether glibc then gives the next frame's buffer back from its heap or maps fresh pages
// (a page fault for every 4 kB, most of the frame's cost on a virtual machine) depends on the
// server's heap layout, so one server shows a client ten times slower than another. Raising the
// mmap and trim thresholds keeps such buffers in the heap: every server serves at the fast rate.
constexpr const char* kSteadyRequestBuffers = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456";

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe() failed");
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string writeFd = std::to_string(fds[1]);

    const pid_t owner = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The server goes with the process that started it, also when that one is killed (a test
        // child ended by its time limit, a test ended by its timeout) instead of running on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != owner) {
            _exit(127);
        }
        close(fds[0]);
        setenv("GLIBC_TUNABLES", kSteadyRequestBuffers, 1);
        execlp("Xvfb", "Xvfb", "-displayfd", writeFd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        throw std::runtime_error("fork() failed");
    }

    // Xvfb writes the display number and a line feed once it accepts connections.
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }

    m_name = ":" + number;
    if (const char* previous = std::getenv("DISPLAY")) {
        m_hadPreviousDisplay = true;
        m_previousDisplay = previous;
    }
    setenv("DISPLAY", m_name.c_str(), 1);
}

void XvfbDisplay::killServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_hadPreviousDisplay) {
        setenv("DISPLAY", m_previousDisplay.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}
