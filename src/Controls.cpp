/*
 * Turns GLFW input into the globals declared in Controls.h. poll_keys rebuilds the two driving
 * axes from the current key states on every call. key_callback and mouse_callback run whenever
 * GLFW delivers events; they flip toggles or set flags that the frame loop reads later.
 */
#include "Controls.h"

#include <GLFW/glfw3.h>

float g_forward = 0.0f;
float g_strafe = 0.0f;
bool g_dragging = false;
bool g_draw_hud = true;
bool g_draw_normals = false;
bool g_draw_texcoords = false;
int g_polygon_mode_index = 0;
int g_culling_index = 0;
bool g_cursor_visible = false;
bool g_reset = false;
bool g_debug_camera = false;

namespace {

bool held(GLFWwindow* window, int key)
{
    return glfwGetKey(window, key) == GLFW_PRESS;
}

} // namespace

void poll_keys(GLFWwindow* window)
{
    // Both axes restart from 0 on each call, so a released key stops counting at once instead of
    // adding up over frames.
    g_forward = 0.0f;
    g_strafe = 0.0f;
    // Opposite keys held together cancel out.
    if (held(window, GLFW_KEY_W)) {
        g_forward += 1.0f;
    }
    if (held(window, GLFW_KEY_S)) {
        g_forward -= 1.0f;
    }
    if (held(window, GLFW_KEY_A)) {
        g_strafe -= 1.0f;
    }
    if (held(window, GLFW_KEY_D)) {
        g_strafe += 1.0f;
    }
}

void key_callback(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/)
{
    // A held key acts once, when it is let go.
    if (action != GLFW_RELEASE) {
        return;
    }
    switch (key) {
    case GLFW_KEY_ESCAPE:
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        break;
    case GLFW_KEY_F1:
        g_polygon_mode_index = 1 - g_polygon_mode_index;
        break;
    case GLFW_KEY_F2:
        // Cycles 0, 1, 2, then back to 0: from 2, (2 + 1) % 3 gives 0.
        g_culling_index = (g_culling_index + 1) % 3;
        break;
    case GLFW_KEY_F3:
        g_cursor_visible = !g_cursor_visible;
        // The cursor mode is switched here together with the flag, so the two always agree.
        glfwSetInputMode(window, GLFW_CURSOR, g_cursor_visible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_DISABLED);
        break;
    case GLFW_KEY_N:
        g_draw_normals = !g_draw_normals;
        break;
    case GLFW_KEY_T:
        g_draw_texcoords = !g_draw_texcoords;
        break;
    case GLFW_KEY_P:
        g_debug_camera = !g_debug_camera;
        break;
    case GLFW_KEY_R:
        // Only ever set here, so two presses before the frame loop runs still give one reset.
        g_reset = true;
        break;
    case GLFW_KEY_H:
        g_draw_hud = !g_draw_hud;
        break;
    default:
        break;
    }
}

void mouse_callback(GLFWwindow* /*window*/, int button, int action, int /*mods*/)
{
    if (button != GLFW_MOUSE_BUTTON_LEFT) {
        return;
    }
    if (action == GLFW_PRESS) {
        g_dragging = true;
    } else if (action == GLFW_RELEASE) {
        g_dragging = false;
    }
}
