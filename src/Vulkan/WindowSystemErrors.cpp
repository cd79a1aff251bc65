#include "WindowSystemErrors.h"

#include "Diagnostics.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
// Xlib's headers define None, Bool, Status and Success as macros: they stay inside this file.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

/// The first X error about the game's window reported after the handlers were installed; later
/// ones add nothing to its cause.
struct ReportedXError {
    unsigned char errorCode = 0;
    unsigned char requestCode = 0;
    unsigned char minorCode = 0;
    XID resource = 0;
};

// Xlib calls the error handler from within the call that received the error, on the thread that
// made it: for the game that is the main thread, which also reads the record. The flag is written
// last, so a check never reads a record half-written.
std::atomic<bool> g_errorReported{false};
ReportedXError g_firstError;
Window g_watchedWindow = 0;
std::string g_displayName;

/// "<error text> (error <code>, request <major>.<minor>, resource 0x<id>)": what the X server said.
std::string describeXError(Display* display, unsigned char errorCode, unsigned char requestCode, unsigned char minorCode,
                           XID resource)
{
    // The text comes from Xlib's own tables, without a request to the server (Xlib's default
    // handler looks it up the same way).
    char text[256] = "";
    if (display != nullptr) {
        XGetErrorText(display, errorCode, text, sizeof text);
    }
    std::ostringstream description;
    description << text << " (error " << int(errorCode) << ", request " << int(requestCode) << "." << int(minorCode) << ", resource 0x"
                << std::hex << resource << ")";
    return description.str();
}

// An error handler may not call Xlib functions that talk to the server. An error about the game's
// own window is kept, and the frame loop ends the run with it. Any other error concerns something
// the game does not own and can do without: another client's window that is gone, for example the
// source of a drag over the game's window, which GLFW answers with a message to that window. It is
// reported and the race goes on. Returning lets the Xlib call in progress finish.
int keepXError(Display* display, XErrorEvent* event)
{
    if (event->resourceid != g_watchedWindow) {
        REPORT_WARNING("The X display " << g_displayName << " refused a request of the game: "
                                        << describeXError(display, event->error_code, event->request_code, event->minor_code,
                                                          event->resourceid)
                                        << ", which is not about the game's window: the race goes on.");
        return 0;
    }
    if (!g_errorReported.load(std::memory_order_relaxed)) {
        g_firstError = {event->error_code, event->request_code, event->minor_code, event->resourceid};
        g_errorReported.store(true, std::memory_order_release);
    }
    return 0;
}

// Xlib cannot finish the call in progress and ends the process itself if this handler returns:
// the handler ends it, exit status 1, after its line. It stops short of the fatal form: an
// exception thrown through Xlib's C frames would leave Xlib's display lock taken and the
// connection half-updated, and glfwTerminate (the fatal form's own, or one run after the throw)
// would call into that broken connection again. std::_Exit runs no static destructors and no
// atexit handlers, which could do the same while the physics workers still run: as after any
// fatal error, nothing is released.
int endOnLostConnection(Display* display)
{
    REPORT_ERROR("The connection to the X display " << DisplayString(display)
                                                    << " was lost: the X server ended, or closed the game's connection.");
    std::cout.flush();
    std::_Exit(EXIT_FAILURE);
}

} // namespace

void watchWindowSystem(GLFWwindow* window)
{
    Display* display = glfwGetX11Display();
    if (display == nullptr) {
        return; // not on X11: nothing to watch
    }
    g_displayName = DisplayString(display);
    g_watchedWindow = glfwGetX11Window(window);
    XSetIOErrorHandler(endOnLostConnection);
    XSetErrorHandler(keepXError);
    // A connection the server closes while a frame is being sent (each present writes the whole
    // picture to the socket) would otherwise end the game by SIGPIPE, silently and with its last
    // lines unwritten. Ignored, the write fails instead and Xlib calls the handler above, which says
    // what happened. The game writes to no other pipe it could not do without.
    std::signal(SIGPIPE, SIG_IGN);
}

void endRunOnWindowSystemError()
{
    if (!g_errorReported.load(std::memory_order_acquire)) {
        return;
    }
    const ReportedXError error = g_firstError;
    // The game never destroys its window while it runs: a request on it that finds no such window
    // or drawable means another client destroyed it.
    if ((error.errorCode == BadWindow || error.errorCode == BadDrawable) && error.resource == g_watchedWindow) {
        FATAL_ERROR("The game's window (X window 0x" << std::hex << error.resource << std::dec << " on the X display " << g_displayName
                                                     << ") is gone: another client destroyed it.");
    }
    FATAL_ERROR("The X display " << g_displayName << " refused a request of the game: "
                                 << describeXError(glfwGetX11Display(), error.errorCode, error.requestCode, error.minorCode, error.resource)
                                 << ".");
}

void endRunIfWindowIsGone()
{
    Display* display = glfwGetX11Display();
    if (display != nullptr && g_watchedWindow != 0) {
        // A window that no longer exists answers with BadWindow, which the error handler keeps.
        XWindowAttributes attributes;
        XGetWindowAttributes(display, g_watchedWindow, &attributes);
    }
    endRunOnWindowSystemError();
}
