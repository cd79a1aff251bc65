#pragma once
// What the game does when its X server reports an error or the connection to it breaks. Xlib's own
// handlers print the cause to standard error and end the process; these report on standard output,
// as every other failure of the game does. A lost connection or a lost window ends the run with exit
// status 1; an error about something that is not the game's is only reported.

struct GLFWwindow;

/// Installs the game's X error handlers for the display GLFW opened, watching `window`. Call once
/// the window exists: GLFW sets an error handler of its own around some of its calls, creating a
/// window among them, and puts Xlib's default one back afterwards.
/// - A broken connection (the X server ended, or another client had it close the game's
///   connection) prints an ERROR line naming the display and ends the process at once, exit
///   status 1. The IO error handler may not return, and nothing of the program may run after it:
///   see the handler.
/// - An X error about the game's window (for example one caused by a request on it after another
///   client destroyed it) is kept, and endRunOnWindowSystemError ends the run with it.
/// - An X error about anything else (for example the source window of another client's drag over
///   the game's window, gone before GLFW answers it) prints a WARNING line naming the error, its
///   request and resource when it arrives, and the game goes on.
void watchWindowSystem(GLFWwindow* window);

/// Ends the run the fatal way when the X server has reported an error about the game's window since
/// watchWindowSystem: the ERROR line names the window that another client destroyed, or the error
/// and its request. Call from the main thread, outside any GLFW call; returns when no such error
/// was reported.
void endRunOnWindowSystemError();

/// As endRunOnWindowSystemError, after asking the X server whether the watched window still
/// exists: for a failed acquire or present, whose surface may have gone with the window before
/// any X error reached the game. A lost connection ends the process here (see watchWindowSystem).
void endRunIfWindowIsGone();
