// The hot-reload key's window: refused when it is null, and never touched by the tear-down, which
// may come after the window is gone.

#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include "FatalError.h"
#include "ForgelineState.h"

#include <gtest/gtest.h>

namespace {
constexpr uint32_t kSize = 256;
constexpr int kReloadKey = GLFW_KEY_F5;

int gForwardedEvents = 0;
void countingKeyCallback(GLFWwindow*, int, int, int, int) { ++gForwardedEvents; }
} // namespace

// GLFW aborts on a null window, so the framework refuses it by name first, with nothing stored. A
// real window is taken. Each case in a child: the fatal error terminates GLFW.
TEST(HotReloadKey, ANullWindowIsRefusedByName)
{
    struct Case {
        const char* label;
        bool withWindow;
        const char* fatal;
    };
    const Case cases[] = {
        {"a window", true, ""},
        {"no window", false, "Invalid GLFWwindow passed to gfxEnablePipelineHotReloading: the window is null"},
    };
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ChildOutcome> outcome = runInChildWithin(std::chrono::seconds(30), [&] {
            if (!glfwInit()) return ChildOutcome{{"glfwInit failed", ""}, ""};
            glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
            GLFWwindow* window = c.withWindow ? glfwCreateWindow(kSize, kSize, "hot reload key", nullptr, nullptr) : nullptr;
            ChildOutcome result;
            result.fatal = runCatchingFatal([&] { gfxEnablePipelineHotReloading(window, kReloadKey, GLFW_MOD_CONTROL); });
            result.note = std::string(mCallbackWindow == window ? "window" : "other window") + ", key " +
                            std::to_string(mKeyForShaderHotReloading) + ", mods " + std::to_string(mModKeysForShaderHotReloading);
            if (window != nullptr) {
                const GLFWkeyfun installed = glfwSetKeyCallback(window, nullptr);
                result.note += installed == &pipelineHotReloadingCallback ? ", installed" : ", not installed";
            }
            return result;
        });
        ASSERT_TRUE(outcome.has_value()) << "the call crashed or did not come back within 30 seconds";
        EXPECT_EQ(outcome->fatal.message, c.fatal);
        if (c.withWindow) {
            EXPECT_EQ(outcome->note, "window, key " + std::to_string(kReloadKey) + ", mods " + std::to_string(GLFW_MOD_CONTROL) +
                                           ", installed");
        } else {
            EXPECT_EQ(outcome->fatal.printed.rfind(std::string("ERROR:   ") + c.fatal + " (in Forgeline.cpp at line #", 0), 0u)
                << outcome->fatal.printed;
            EXPECT_EQ(outcome->note, "window, key 0, mods 0"); // nothing stored: the null window is the start value
        }
    }
}

// GLFW does not check the window handles it is given: a tear-down that handed the window its old
// key callback back wrote into freed memory when the window had been destroyed first. The
// tear-down makes no call on the window, so the framework's callback stays where it was and only
// forwards (which a window still open shows), and a window destroyed before the tear-down is no
// harm (valgrind finds no invalid access).
TEST(HotReloadKey, TheTearDownMakesNoCallOnTheWindow)
{
    for (const bool destroyWindowFirst : {false, true}) {
        SCOPED_TRACE(destroyWindowFirst ? "window destroyed before the tear-down" : "window still open");
        FrameworkWindow caller(kSize, kSize, 3, false);
        ASSERT_TRUE(caller.initFramework());
        glfwSetKeyCallback(caller.window(), countingKeyCallback);
        gfxEnablePipelineHotReloading(caller.window(), kReloadKey, 0);
        for (int frame = 0; frame < 2; ++frame) drawTriangleFrame(VK_NULL_HANDLE, VK_NULL_HANDLE);
        if (destroyWindowFirst) glfwDestroyWindow(caller.window());

        testing::internal::CaptureStdout();
        gfxDestroyFramework();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(mCallbackWindow, nullptr);
        EXPECT_EQ(mPreviousKeyCallback, &countingKeyCallback);

        if (!destroyWindowFirst) {
            const GLFWkeyfun installed = glfwSetKeyCallback(caller.window(), nullptr);
            glfwSetKeyCallback(caller.window(), installed);
            EXPECT_EQ(installed, &pipelineHotReloadingCallback);
            // The reload key no longer reloads: the event only goes on to the caller's callback.
            gForwardedEvents = 0;
            testing::internal::CaptureStdout();
            installed(caller.window(), kReloadKey, 0, GLFW_RELEASE, 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(gForwardedEvents, 1);
        }
        const auto findings = caller.finish();
        EXPECT_TRUE(findings.empty()) << joined(findings);
    }
}
