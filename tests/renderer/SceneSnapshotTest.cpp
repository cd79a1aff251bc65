// Runs scene_snapshot in a private X server with the validation layer on, and checks its screenshot:
// the lit sides and the shadows of scene objects show where the light says they must, grey smoke
// from the particle system has risen above its emitter into the sky, and the HUD quads show their
// colours in their corners. A second run keeps the layer's synchronisation checks on as well.

#include "HeadlessVulkan.h"
#include "PathUtils.h"
#include "SynchronisationChecks.h"
#include "Vulkan/Buffers.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // Average (r, g, b) over the 5 x 5 texels around (x, y).
    std::array<double, 3> around(int x, int y) const
    {
        std::array<double, 3> sum{0, 0, 0};
        int count = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= width || py >= height) {
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    sum[c] += rgb[3 * (static_cast<size_t>(py) * width + px) + c];
                }
                ++count;
            }
        }
        for (double& s : sum) {
            s /= std::max(count, 1);
        }
        return sum;
    }

    // How many of the (2r + 1) x (2r + 1) texels around (x, y) satisfy `test`, as a fraction.
    template <typename Test>
    double share(int x, int y, int r, Test test) const
    {
        int hits = 0;
        int count = 0;
        for (int py = y - r; py <= y + r; ++py) {
            for (int px = x - r; px <= x + r; ++px) {
                if (px < 0 || py < 0 || px >= width || py >= height) {
                    continue;
                }
                const unsigned char* p = &rgb[3 * (static_cast<size_t>(py) * width + px)];
                hits += test(p[0], p[1], p[2]) ? 1 : 0;
                ++count;
            }
        }
        return count == 0 ? 0.0 : static_cast<double>(hits) / count;
    }
};

double luminance(const std::array<double, 3>& c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// A smoke texel: about equal channels, neither dark nor white (the puffs are at most 0.7 grey).
bool greyish(int r, int g, int b)
{
    return std::max({r, g, b}) - std::min({r, g, b}) <= 12 && r > 120 && r < 235;
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
Image readPpm(const std::string& path)
{
    Image image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
        return {};
    }
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    if (!in) {
        return {};
    }
    return image;
}

struct SnapshotRun {
    int status = -1; ///< exit status, -1 when the program did not exit normally
    std::string output;
};

/// Runs scene_snapshot with the validation layer on (plus `environment`, "NAME=value ..."), writing
/// its screenshot to `screenshot`; `frames` 0 leaves the program's own number.
SnapshotRun runSnapshot(const std::string& screenshot, const std::string& environment = "", int frames = 0)
{
    const std::string directory = appGetExecutableDir().string();
    std::remove(screenshot.c_str());
    const std::string command = "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation " + environment + " '" + directory +
                                "/scene_snapshot' '" + screenshot + "'" + (frames > 0 ? " " + std::to_string(frames) : "") +
                                " 2>&1";
    SnapshotRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
        run.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void expectNoValidationMessage(const std::string& output)
{
    for (const char* mark : {"VUID", "Validation Error", "Validation Warning", "SYNC-HAZARD"}) {
        EXPECT_EQ(output.find(mark), std::string::npos) << mark << " in:\n" << output;
    }
}

} // namespace

TEST(SceneSnapshot, ObjectsLitAndShadowedSmokeRisingAndHudInItsCornersWithValidationSilent)
{
    XvfbDisplay display(640, 480);
    const std::string screenshot = appGetExecutableDir().string() + "/scene_snapshot.ppm";
    const SnapshotRun run = runSnapshot(screenshot);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& output = run.output;
    expectNoValidationMessage(output);

    // Where the window and the probe points are.
    int windowX = 0, windowY = 0;
    std::map<std::string, std::pair<int, int>> probes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, name;
        fields >> kind;
        if (kind == "WINDOW") {
            fields >> windowX >> windowY;
        } else if (kind == "PROBE") {
            int x = 0, y = 0;
            fields >> name >> x >> y;
            probes[name] = {windowX + x, windowY + y};
        }
    }
    for (const char* name : {"box_top", "box_front", "ground_shadow", "ground_lit", "pyramid", "emitter", "smoke", "sky",
                             "hud_top_left", "hud_bottom_right", "hud_top_right"}) {
        ASSERT_EQ(probes.count(name), 1u) << "no probe " << name << " in:\n" << output;
    }

    const Image image = readPpm(screenshot);
    ASSERT_EQ(image.width, 640) << "no readable screenshot at " << screenshot;
    const auto at = [&](const char* name) { return image.around(probes[name].first, probes[name].second); };

    // The box's top faces the light, its front faces away; both show the red texture.
    const auto top = at("box_top"), front = at("box_front");
    EXPECT_GT(luminance(top), luminance(front) + 20) << "top " << luminance(top) << ", front " << luminance(front);
    EXPECT_GT(top[0], top[1] + 40);
    EXPECT_GT(front[0], front[1] + 15);

    // The ground in the box's shadow is darker than the open ground beside it.
    const double shadow = luminance(at("ground_shadow")), open = luminance(at("ground_lit"));
    EXPECT_GT(open, shadow + 30) << "open ground " << open << ", shadowed ground " << shadow;

    // The pyramid shows its green vertex colours.
    const auto pyramid = at("pyramid");
    EXPECT_GT(pyramid[1], pyramid[0] + 40);
    EXPECT_GT(pyramid[1], pyramid[2] + 40);

    // Smoke has risen above the emitter: the texels there are mostly grey, while the same row of
    // the sky beside the smoke shows the plain background (the ground's far edge runs level across
    // the screen, so without smoke both places would be sky).
    ASSERT_LT(probes["smoke"].second, probes["emitter"].second);
    const auto [smokeX, smokeY] = probes["smoke"];
    const auto [skyX, skyY] = probes["sky"];
    const double greyAtSmoke = image.share(smokeX, smokeY, 4, greyish);
    EXPECT_GT(greyAtSmoke, 0.6) << "grey texels above the emitter";
    EXPECT_EQ(image.share(skyX, skyY, 4, greyish), 0.0) << "grey texels in the open sky";
    const auto smoke = at("smoke"), sky = at("sky");
    EXPECT_GT(sky[2], sky[0] + 30) << "the background is blue";
    EXPECT_LT(std::abs(smoke[2] - smoke[0]), 12) << "the smoke is grey, not blue";
    EXPECT_GT(std::abs(smoke[2] - sky[2]) + std::abs(smoke[0] - sky[0]), 30);

    // The HUD over the scene: the yellow and magenta textures and the flat quad, which is drawn
    // white whatever colour it was made with.
    struct Corner {
        const char* probe;
        std::array<double, 3> colour;
    };
    for (const Corner& corner : {Corner{"hud_top_left", {242, 217, 26}}, Corner{"hud_bottom_right", {204, 26, 204}},
                                 Corner{"hud_top_right", {255, 255, 255}}}) {
        const auto seen = at(corner.probe);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(seen[c], corner.colour[c], 8) << corner.probe << ", channel " << c;
        }
    }
}

// Frames after the first overlap with the previous frame's work on the one queue: the compute
// step, the shadow pass writing the map the main pass reads, the HUD and smoke drawn over the
// scene. The synchronisation checks see every one of these accesses.
TEST(SceneSnapshot, FramesRaiseNoSynchronisationHazard)
{
    XvfbDisplay display(640, 480);
    const std::string screenshot = appGetExecutableDir().string() + "/scene_snapshot_sync.ppm";
    const SnapshotRun run = runSnapshot(screenshot, synchronisationChecksSwitch().assignment(), 6);
    std::remove(screenshot.c_str());
    ASSERT_EQ(run.status, 0) << run.output;
    expectNoValidationMessage(run.output);
}

// The same environment, as the snapshot program gets it, finds a plain hazard: two transfers
// writing one buffer with no barrier between. Without this the silence above could mean that the
// checks never ran.
TEST(SynchronisationChecks, TheEnvironmentSwitchReportsAnUnguardedWrite)
{
    const EnvironmentVariable checks = synchronisationChecksSwitch();
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv(checks.name.c_str(), checks.value.c_str(), 1);
    testing::internal::CaptureStdout(); // where the layer prints, as it does for scene_snapshot
    {
        HeadlessVulkan renderer(false); // no messenger of its own: the layer's default output
        VulkanBuffer buffer = createBuffer(renderer.vars(), 256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            vkCmdFillBuffer(commandBuffer, buffer.buffer, 0, VK_WHOLE_SIZE, 1);
            vkCmdFillBuffer(commandBuffer, buffer.buffer, 0, VK_WHOLE_SIZE, 2);
        });
        destroyBuffer(renderer.vars(), buffer);
    }
    std::fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();
    unsetenv(checks.name.c_str());
    unsetenv("VK_INSTANCE_LAYERS");
    EXPECT_NE(output.find("SYNC-HAZARD-WRITE-AFTER-WRITE"), std::string::npos) << output;
}
