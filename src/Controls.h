#pragma once
// The player's controls and the debugging toggles. Driving keys are polled once per frame; every
// other key acts when it is released; the left mouse button drags the debug camera. Everything here
// runs on the main thread (GLFW calls the callbacks inside glfwPollEvents), so the globals need no lock.

struct GLFWwindow;

/// Throttle: +1 while W is held, -1 while S is held, 0 for neither or both.
extern float g_forward;
/// Steering: -1 while A is held, +1 while D is held, 0 for neither or both.
extern float g_strafe;
/// True while the left mouse button is held (the debug camera turns).
extern bool g_dragging;
/// H: the HUD is drawn only while set. Starts true.
extern bool g_draw_hud;
/// N: scene objects show their normals.
extern bool g_draw_normals;
/// T: scene objects show their texture coordinates.
extern bool g_draw_texcoords;
/// F1: index into the polygon modes {fill, line}.
extern int g_polygon_mode_index;
/// F2: index into the cull modes {none, back, front}.
extern int g_culling_index;
/// F3: the cursor is shown (normal) while set and captured (disabled) otherwise.
extern bool g_cursor_visible;
/// R: a reset is pending; the frame loop applies and clears it.
extern bool g_reset;
/// P: the debug camera is active and the car gets no driver input.
extern bool g_debug_camera;

/// Sets g_forward and g_strafe from the current state of W, S, A and D.
void poll_keys(GLFWwindow* window);

/// GLFW key callback: acts on releases only (Escape, F1, F2, F3, N, T, P, R, H); presses and
/// repeats are ignored.
void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods);

/// GLFW mouse-button callback: the left button's press and release set and clear g_dragging.
void mouse_callback(GLFWwindow* window, int button, int action, int mods);
