// The game's normals view (N) and texture-coordinate view (T), seen as a player sees them: the real
// game in a private X server with the validation layer on, its keys pressed with xdotool and its
// pictures taken with `import`, then checked pixel by pixel. The lit picture is also compared with
// the one the same game draws with the reference scene-object fragment shader
// (tests/renderer/reference) in place of its own.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 180s; // models, 111 textures and the pipelines on lavapipe with validation
constexpr auto kShutDown = 60s;
constexpr int kSize = 320;

// The clear colour of the default settings (0.05 in every channel) as the sRGB window shows it.
constexpr std::array<uint8_t, 3> kBackground{63, 63, 63};

// An 8-bit sRGB value back to the linear value the shader wrote, 0 to 1.
double toLinear(uint8_t value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

/// A rectangle of pixels, right and bottom edges excluded.
struct Area {
    int x0;
    int y0;
    int x1;
    int y1;

    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Pixels outside `except` that differ between two pictures of one size.
int differingPixels(const Screenshot& a, const Screenshot& b, Area except = {0, 0, 0, 0})
{
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            count += !except.contains(x, y) && a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Pixels of a picture that are not the background and break `rule`.
template <typename Rule>
int scenePixelsBreaking(const Screenshot& picture, Rule rule, int* scenePixels = nullptr)
{
    int breaking = 0;
    int scene = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::array<uint8_t, 3> p = picture.pixel(x, y);
            if (p != kBackground) {
                ++scene;
                breaking += rule(p) ? 0 : 1;
            }
        }
    }
    if (scenePixels != nullptr) {
        *scenePixels = scene;
    }
    return breaking;
}

// The N view's rule: normal * 0.5 + 0.5 of a unit normal.
bool isNormal(const std::array<uint8_t, 3>& p)
{
    double lengthSquared = 0.0;
    for (uint8_t channel : p) {
        const double n = 2.0 * toLinear(channel) - 1.0;
        lengthSquared += n * n;
    }
    return std::abs(std::sqrt(lengthSquared) - 1.0) <= 0.05;
}

// The N view of a surface that faces straight up: (0, 1, 0) * 0.5 + 0.5, in sRGB.
void expectUpwardNormal(const std::array<uint8_t, 3>& p)
{
    EXPECT_NEAR(p[0], 187.5, 1.0);
    EXPECT_EQ(p[1], 255);
    EXPECT_NEAR(p[2], 187.5, 1.0);
}

// The T view's rule: texture coordinates (or a coloured mesh's colours) in red and green only.
bool hasNoBlue(const std::array<uint8_t, 3>& p)
{
    return p[2] == 0;
}

class DebugViews : public testing::Test {
protected:
    /// Starts the game in a square window, with the reference fragment shader in place of the game's
    /// own when asked, and hides the HUD; false on failure.
    bool start(bool withReferenceShader)
    {
        const std::string size = std::to_string(kSize);
        m_sandbox = std::make_unique<GameSandbox>(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                                                  "[window]\nwidth = " + size + "\nheight = " + size + "\n");
        if (withReferenceShader) {
            const std::string reference = readFile(SKIDMIRE_REFERENCE_FRAGMENT_SHADER);
            EXPECT_FALSE(reference.empty()) << SKIDMIRE_REFERENCE_FRAGMENT_SHADER;
            m_sandbox->replaceAsset("build/assets/shaders/sceneobject.spirv.frag", reference);
        }
        m_game = std::make_unique<GameProcess>(m_sandbox->executable(),
                                               std::vector<std::string>{"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD,
                                                                        "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"});
        if (m_game->waitForWindow("Skidmire", kStartUp).empty() || !m_game->waitForFrames(1, kStartUp)) {
            ADD_FAILURE() << "no game window or frame\n" << m_game->output();
            return false;
        }
        return !show("h").rgb.empty(); // the scene alone fills the window
    }

    /// Waits until the car has come to rest after its drop onto the track and the smoke of its
    /// wheels, which slip as it lands (the more so the longer the frames of a busy machine), has
    /// gone: until the follow camera's picture has stayed the same, but for the pixels that the
    /// suspension's last settling shifts (the edges of the thin walls along the start straight among
    /// them), for longer than a smoke particle lives. False when it never does.
    bool waitForTheCarAtRest()
    {
        constexpr int kSettlingPixels = 400;
        constexpr auto kLongestSmoke = 2s; // the wheel smoke lives 0.5 to 1.5 s
        constexpr auto kTimeout = 120s;
        const auto start = std::chrono::steady_clock::now();
        Screenshot still = picture();
        auto stillSince = std::chrono::steady_clock::now();
        while (!still.rgb.empty() && std::chrono::steady_clock::now() - start < kTimeout) {
            const Screenshot next = picture();
            if (next.rgb.empty()) {
                return false;
            }
            if (differingPixels(still, next) > kSettlingPixels) {
                still = next;
                stillSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - stillSince >= kLongestSmoke) {
                return true;
            }
        }
        ADD_FAILURE() << "the car never came to rest";
        return false;
    }

    /// Switches to the debug camera and returns its picture. It stands still at its start, looking
    /// away from the car: unlike the follow camera, which moves with every settling of the car's
    /// suspension, it shows exactly the same picture frame after frame. (The light's shadow map
    /// follows the car, which stands behind the camera, so nothing in this view depends on the car.)
    Screenshot debugCameraView()
    {
        m_game->key("p");
        return picture();
    }

    /// Presses and releases a key (the views toggle on release) and returns the picture once the
    /// game has drawn with it.
    Screenshot show(const std::string& keysym)
    {
        m_game->key(keysym);
        return picture();
    }

    /// The picture once the game has drawn three more frames (two show whatever input came before).
    Screenshot picture()
    {
        if (!m_game->waitForFrames(3)) {
            ADD_FAILURE() << "the game stopped drawing\n" << m_game->output();
            return {};
        }
        return takeScreenshot(m_game->window());
    }

    /// Escape ends the game with status 0, and neither the validation layer nor the game reported
    /// anything wrong on the way.
    void quitCleanly() { expectCleanQuit(*m_game, kShutDown); }

private:
    XvfbDisplay m_display{640, 480};
    std::unique_ptr<GameSandbox> m_sandbox;
    std::unique_ptr<GameProcess> m_game;
};

} // namespace

TEST_F(DebugViews, NormalsAndTextureCoordinatesByPixelRules)
{
    ASSERT_TRUE(start(false));

    // The first view, from the follow camera, once the smoke has gone (the smoke is no scene object
    // and keeps its colour in every view): in N every pixel is a unit normal, and the flat road
    // ahead of the car faces straight up; in T no pixel has blue.
    ASSERT_TRUE(waitForTheCarAtRest());
    const Screenshot normals = show("n");
    int scene = 0;
    EXPECT_EQ(scenePixelsBreaking(normals, isNormal, &scene), 0) << "of " << scene << " pixels are no normal";
    EXPECT_GT(scene, kSize * kSize / 2);
    expectUpwardNormal(normals.pixel(kSize / 2, kSize / 4));
    show("n");
    EXPECT_EQ(scenePixelsBreaking(show("t"), hasNoBlue), 0) << "pixels with blue in the T view";
    show("t");

    // From the debug camera, which stands still: the same rules, and each view switched off again
    // gives back exactly the lit picture.
    const Screenshot lit = debugCameraView();
    ASSERT_FALSE(lit.rgb.empty());
    const Screenshot debugNormals = show("n");
    EXPECT_EQ(scenePixelsBreaking(debugNormals, isNormal, &scene), 0) << "of " << scene << " pixels are no normal";
    EXPECT_GT(scene, kSize * kSize / 4);
    expectUpwardNormal(debugNormals.pixel(kSize / 2, kSize * 7 / 8)); // the road below the camera
    EXPECT_GT(differingPixels(lit, debugNormals), scene / 2);
    EXPECT_EQ(differingPixels(lit, show("n")), 0);
    const Screenshot debugTexcoords = show("t");
    EXPECT_EQ(scenePixelsBreaking(debugTexcoords, hasNoBlue), 0) << "pixels with blue in the T view";
    EXPECT_GT(differingPixels(lit, debugTexcoords), scene / 2);
    EXPECT_EQ(differingPixels(lit, show("t")), 0);
    quitCleanly();
}

TEST_F(DebugViews, TheLitViewAsTheReferenceShaderDrawsIt)
{
    ASSERT_TRUE(start(true));
    const Screenshot reference = debugCameraView();
    quitCleanly();
    ASSERT_TRUE(start(false));
    const Screenshot game = debugCameraView();
    quitCleanly();
    ASSERT_FALSE(reference.rgb.empty() || game.rgb.empty());
    EXPECT_EQ(differingPixels(reference, game), 0);
}
