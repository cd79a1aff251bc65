#pragma once
// A private X server for tests that open real windows. Xvfb picks a free display number itself
// (-displayfd), so suites can run in parallel; the server is stopped when the object goes away.

#include <string>
#include <sys/types.h>

class XvfbDisplay {
public:
    /// Starts Xvfb with one screen of the given size and sets DISPLAY for this process (and its
    /// children). Throws std::runtime_error when the server does not come up.
    explicit XvfbDisplay(int width = 1280, int height = 1024);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    /// The display name, for example ":3".
    const std::string& name() const { return m_name; }

    /// Kills the server at once, as a crash would end it; its clients lose their connections.
    /// DISPLAY keeps naming it until the object goes away.
    void killServer();

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_previousDisplay;
    bool m_hadPreviousDisplay = false;
};
