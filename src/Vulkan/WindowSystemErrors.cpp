#include "WindowSystemErrors.h"

#include "Diagnostics.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
// Xlib's headers define None, Bool, Status and Success as macros: they stay inside this file.

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

/// The first X error reported after the handlers were installed; later ones add nothing to its cause.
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

// An error handler may not call Xlib functions that talk to the server: it only keeps the error.
// Returning lets the Xlib call in progress finish; the frame loop then ends the run.
int keepXError(Display*, XErrorEvent* event)
{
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
    char text[256] = "";
    if (Display* display = glfwGetX11Display(); display != nullptr) {
        XGetErrorText(display, error.errorCode, text, sizeof text);
    }
    FATAL_ERROR("The X display " << g_displayName << " refused a request of the game: " << text << " (error " << int(error.errorCode)
                                 << ", request " << int(error.requestCode) << "." << int(error.minorCode) << ", resource 0x" << std::hex
                                 << error.resource << std::dec << ").");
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
