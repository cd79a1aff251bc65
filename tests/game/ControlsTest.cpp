// Keyboard and mouse input on a real GLFW window in a private X server, with real key events from
// xdotool where the key state matters.
#include "Controls.h"

#include "GameSession.h"
#include "XvfbDisplay.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ControlsStart, GlobalsStartAtTheirValues)
{
    EXPECT_EQ(g_forward, 0.0f);
    EXPECT_EQ(g_strafe, 0.0f);
    EXPECT_FALSE(g_dragging);
    EXPECT_TRUE(g_draw_hud);
    EXPECT_FALSE(g_draw_normals);
    EXPECT_FALSE(g_draw_texcoords);
    EXPECT_EQ(g_polygon_mode_index, 0);
    EXPECT_EQ(g_culling_index, 0);
    EXPECT_FALSE(g_cursor_visible);
    EXPECT_FALSE(g_reset);
    EXPECT_FALSE(g_debug_camera);
}

class Controls : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        // No client API is asked for, so GLFW opens the window without a graphics context.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(200, 150, "Controls", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwSetKeyCallback(window, key_callback);
        glfwSetMouseButtonCallback(window, mouse_callback);
        // The X window id that xdotool sends to.
        for (int attempt = 0; attempt < 50 && windowId.empty(); ++attempt) {
            glfwPollEvents();
            std::istringstream ids(runCommand("xdotool search --name '^Controls$'").output);
            // Takes the first id printed. With no output, windowId stays empty and the loop tries
            // again.
            ids >> windowId;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(windowId.empty());
        // Back to the start values, whatever an earlier test in this process left.
        g_forward = g_strafe = 0.0f;
        g_dragging = g_draw_normals = g_draw_texcoords = g_cursor_visible = g_reset = g_debug_camera = false;
        g_draw_hud = true;
        g_polygon_mode_index = g_culling_index = 0;
    }
    void TearDown() override
    {
        glfwDestroyWindow(window);
        glfwTerminate();
    }

    // Calls the game's key callback directly with a release and no X event, for keys whose effect
    // the callback applies itself.
    void release(int key) { key_callback(window, key, 0, GLFW_RELEASE, 0); }

    // Sends X key events with xdotool, then lets GLFW handle them as the frame loop does.
    void xdotool(const std::string& action, const std::string& keysym)
    {
        runCommand("xdotool " + action + " --window " + windowId + " " + keysym);
        // 150 ms of polling gives the X server time to deliver the events before poll_keys reads
        // the held keys, as a frame would.
        pollFor(150ms);
    }
    void pollFor(std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            glfwPollEvents();
            std::this_thread::sleep_for(10ms);
        }
        poll_keys(window);
    }

    // Declared before window, so the private X server is up before SetUp opens the window and is
    // still there after TearDown closes it.
    XvfbDisplay display{640, 480};
    GLFWwindow* window = nullptr;
    std::string windowId;
};

TEST_F(Controls, CullModeCyclesBackFrontNone)
{
    // From 0, each F2 release steps the index by one and wraps after 2: 1, 2, then 0 and 1 and 2
    // again.
    const int expected[] = {1, 2, 0, 1, 2};
    for (int step : expected) {
        release(GLFW_KEY_F2);
        EXPECT_EQ(g_culling_index, step);
    }
}

TEST_F(Controls, ReleasesToggleAndPressesOrRepeatsDoNothing)
{
    struct Case {
        int key;
        bool* flag;    // the boolean the key toggles (nullptr for F1)
        bool startValue;
    };
    const Case cases[] = {
        {GLFW_KEY_F1, nullptr, false},
        {GLFW_KEY_N, &g_draw_normals, false},
        {GLFW_KEY_T, &g_draw_texcoords, false},
        {GLFW_KEY_P, &g_debug_camera, false},
        {GLFW_KEY_H, &g_draw_hud, true},
    };
    for (const Case& c : cases) {
        // F1 has no flag of its own here: its effect shows as the polygon mode index going from 0
        // to 1 and back.
        auto value = [&] { return c.flag != nullptr ? *c.flag : g_polygon_mode_index == 1; };
        key_callback(window, c.key, 0, GLFW_PRESS, 0);
        key_callback(window, c.key, 0, GLFW_REPEAT, 0);
        EXPECT_EQ(value(), c.startValue) << "key " << c.key << " acted before its release";
        release(c.key);
        EXPECT_EQ(value(), !c.startValue) << "key " << c.key;
        // A second release toggles the value back, so each key flips its value rather than setting
        // it.
        release(c.key);
        EXPECT_EQ(value(), c.startValue) << "key " << c.key << " second release";
    }
    // Keys without a meaning change nothing.
    release(GLFW_KEY_Q);
    EXPECT_EQ(g_polygon_mode_index, 0);
    EXPECT_TRUE(g_draw_hud);
}

TEST_F(Controls, F3AlternatesBetweenNormalAndCapturedCursor)
{
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL); // normal while not "visible" at first
    // The first release makes g_cursor_visible true and leaves the cursor normal. The second
    // release captures the cursor as disabled, and the third frees it again.
    release(GLFW_KEY_F3);
    EXPECT_TRUE(g_cursor_visible);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    release(GLFW_KEY_F3);
    EXPECT_FALSE(g_cursor_visible);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    release(GLFW_KEY_F3);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

TEST_F(Controls, EscapeAsksTheWindowToClose)
{
    // A bare press through the callback leaves the close flag alone. Only xdotool's full key
    // stroke, press and release through X, sets it.
    key_callback(window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    EXPECT_FALSE(glfwWindowShouldClose(window));
    xdotool("key", "Escape");
    EXPECT_TRUE(glfwWindowShouldClose(window));
}

TEST_F(Controls, HoldingRResetsOnlyWhenItIsLetGo)
{
    xdotool("keydown", "r");
    // The key stays down for about 450 ms of polling and poll_keys calls in all, yet g_reset must
    // stay false until the key-up arrives.
    pollFor(300ms);
    EXPECT_FALSE(g_reset);
    xdotool("keyup", "r");
    EXPECT_TRUE(g_reset);
}

TEST_F(Controls, DrivingKeysAreReadEachFrameAndOppositesCancel)
{
    struct Case {
        std::vector<std::string> held;
        float forward;
        float strafe;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"w"}, 1, 0},
        {{"s"}, -1, 0},
        {{"a"}, 0, -1},
        {{"d"}, 0, 1},
        {{"w", "s"}, 0, 0},
        {{"a", "d"}, 0, 0},
        {{"w", "d"}, 1, 1},
    };
    for (const Case& c : cases) {
        for (const std::string& key : c.held) {
            xdotool("keydown", key);
        }
        // The values come from poll_keys reading the keys that X holds down after each key-down. W
        // and s give forward +1 and -1, d and a give strafe +1 and -1, and a pair of opposites
        // sums to 0.
        EXPECT_EQ(g_forward, c.forward) << testing::PrintToString(c.held);
        EXPECT_EQ(g_strafe, c.strafe) << testing::PrintToString(c.held);
        for (const std::string& key : c.held) {
            xdotool("keyup", key);
        }
        // Once every key is up, the last poll_keys brings both values back to 0.
        EXPECT_EQ(g_forward, 0.0f);
        EXPECT_EQ(g_strafe, 0.0f);
    }
}

TEST_F(Controls, OnlyTheLeftButtonDrags)
{
    // A left release while not dragging keeps g_dragging false. Right-button events neither start
    // nor end a drag.
    mouse_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_FALSE(g_dragging);
    mouse_callback(window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    EXPECT_FALSE(g_dragging);
    mouse_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_TRUE(g_dragging);
    mouse_callback(window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    EXPECT_TRUE(g_dragging);
    mouse_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_FALSE(g_dragging);
}

} // namespace
