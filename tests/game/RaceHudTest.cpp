// The race HUD as main drives it: the game's HUD elements (kHudLayouts) built by createHudElements
// over every texture slot, retextured by updateRaceReadouts and recorded by drawRaceHud through the real HUD
// pipeline on lavapipe. Every slot is a texture of its own colour, so the picture tells which
// element is drawn and which slot each quad shows.
#include "Counter.h"
#include "HeadlessVulkan.h"
#include "PathUtils.h"
#include "Scene.h"
#include "Vulkan/Pipelines.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTargetSize = 512; // square: the HUD's y half-extents are not stretched

/// The colour of texture slot `slot` (never the black background).
std::vector<int> slotColor(uint32_t slot)
{
    return {int(slot), 255 - int(slot), 128, 255};
}

class RaceHud : public testing::Test {
protected:
    RaceHud()
    {
        renderer.createRenderTargets(VK_FORMAT_R8G8B8A8_UNORM, {kTargetSize, kTargetSize});
        createHUDPipeline(vars());
        vars().hudGeometries.push_back(getHUDRectGeometry(vars()));
        for (uint32_t slot = 0; slot < kTextureSlotCount; ++slot) {
            const std::vector<int> c = slotColor(slot);
            vars().textures.push_back(renderer.createTexture(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255));
        }
        createHudElements(vars(), scene);
        for (const HUDElement& element : scene.hudElements) {
            std::vector<uint32_t> slots;
            for (const HUDGeometryData& quad : element.hudGeometryData) {
                slots.push_back(quad.textureIndex);
            }
            builtSlots.push_back(slots);
        }
    }

    ~RaceHud() override
    {
        vkDeviceWaitIdle(vars().device);
        destroyHUDGeometry(vars(), vars().hudGeometries[RECTANGLE]);
        for (VulkanImageAndView& texture : vars().textures) {
            renderer.destroyTexture(texture);
        }
        destroyPipeline(vars(), vars().hudPipeline);
        for (const std::string& message : renderer.validationMessages()) {
            ADD_FAILURE() << message;
        }
    }

    VulkanVars& vars() { return renderer.vars(); }

    /// Every quad back on the slot it was built with.
    void restoreBuiltSlots()
    {
        for (size_t e = 0; e < HUD_COUNT; ++e) {
            for (size_t q = 0; q < builtSlots[e].size(); ++q) {
                scene.hudElements[e].updateTexture(vars(), unsigned(q), builtSlots[e][q]);
            }
        }
    }

    /// drawRaceHud in a main pass cleared to black, as main records it; the picture.
    std::vector<uint8_t> draw(const RaceState& race, float health, float height)
    {
        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            const float black[4] = {0, 0, 0, 1};
            renderer.beginMainPass(commandBuffer, black);
            drawRaceHud(vars(), race, scene, health, height);
            vkCmdEndRenderPass(commandBuffer);
        });
        return renderer.readColorTarget();
    }

    /// A pixel inside quad `q` of element `e` that no quad drawn after it covers (the lap time's
    /// colons overlap its digits), so it shows that quad's texture whenever the element is drawn.
    std::vector<int> quadPixel(const std::vector<uint8_t>& image, size_t e, size_t q)
    {
        const std::vector<HUDGeometryData>& quads = scene.hudElements[e].hudGeometryData;
        for (const float shift : {0.0f, -0.6f, 0.6f}) {
            const glm::vec2 point(quads[q].position.x + shift * quads[q].size.x, quads[q].position.y);
            bool covered = false;
            for (size_t later = q + 1; later < quads.size(); ++later) {
                const glm::vec2 d = glm::abs(point - quads[later].position);
                // A pixel of margin around the later quad's edge.
                covered = covered || (d.x <= quads[later].size.x + 0.004f && d.y <= quads[later].size.y);
            }
            if (!covered) {
                const uint32_t x = uint32_t((point.x + 1.0f) * 0.5f * kTargetSize);
                const uint32_t y = uint32_t((point.y + 1.0f) * 0.5f * kTargetSize);
                return renderer.pixel(image, x, y);
            }
        }
        ADD_FAILURE() << "quad " << q << " of element " << e << " is hidden by later quads";
        return {};
    }

    HeadlessVulkan renderer;
    GameScene scene;
    std::vector<std::vector<uint32_t>> builtSlots; ///< per element, per quad
};

TEST_F(RaceHud, LapAndBestAlwaysGameOverAtNoHealthResetHintBelowTheTrackSplitWhileItsTimerRuns)
{
    struct Case {
        const char* what;
        float health;
        float height;
        double splitDisplayTimer;
        bool gameOver, resetHint, split; // besides lap time and best lap
    };
    const Case cases[] = {
        {"driving", 100.0f, 0.0f, 0.0, false, false, false},
        {"health used up", 0.0f, 0.0f, 0.0, true, false, false},
        {"a little health left", 0.01f, 0.0f, 0.0, false, false, false},
        {"fallen off", 100.0f, -0.41f, 0.0, false, true, false},
        {"just at the reset height", 100.0f, -0.4f, 0.0, false, false, false},
        {"split timer running", 100.0f, 0.0f, 0.5, false, false, true},
        {"everything at once", 0.0f, -3.0f, 2.9, true, true, true},
    };
    for (const Case& c : cases) {
        RaceState race;
        race.splitDisplayTimer = c.splitDisplayTimer;
        const std::vector<uint8_t> image = draw(race, c.health, c.height);
        const std::map<SceneHud, bool> drawn = {{HUD_LAP_TIME, true},          {HUD_BEST_LAP, true},
                                                {HUD_GAME_OVER, c.gameOver},    {HUD_RESET_HINT, c.resetHint},
                                                {HUD_SPLIT_DIFFERENCE, c.split}};
        ASSERT_EQ(drawn.size(), size_t(HUD_COUNT)) << "every HUD element needs its expectation here";
        for (const auto& [e, expectDrawn] : drawn) {
            const std::vector<int> expected = expectDrawn ? slotColor(builtSlots[e][0]) : std::vector<int>{0, 0, 0, 255};
            EXPECT_EQ(quadPixel(image, e, 0), expected)
                << c.what << ": the " << kHudLayouts[e].name << (expectDrawn ? " is missing" : " is drawn");
        }
    }
}

TEST_F(RaceHud, ReadoutsPutEachDigitOnItsQuad)
{
    struct Case {
        const char* what;
        RaceState race;
        double clockReading;
        std::map<std::pair<size_t, size_t>, uint32_t> changed; ///< (element, quad) -> slot; all others as built
    };
    const auto digit = [](uint32_t d) { return kDigitSlotBase + d; };

    RaceState running;
    running.checkpointIndex = 1;
    running.lapStartTime = 10.0;
    RaceState held = running;
    held.lapDisplayHold = 0.5;
    RaceState notStarted = running;
    notStarted.checkpointIndex = 0;
    RaceState newBest;
    newBest.bestChanged = true;
    newBest.bestLapTime = 754.25; // 12:34.25; the read-out has one minutes digit
    RaceState slower;
    slower.splitChanged = true;
    slower.splitDifference = 75.5; // the minute is dropped
    RaceState faster = slower;
    faster.splitDifference = -1.25;
    RaceState level = slower;
    level.splitDifference = 0.0;

    const Case cases[] = {
        {"a running lap", running, 93.25, // 1:23.25
         {{{HUD_LAP_TIME, 0}, digit(1)}, {{HUD_LAP_TIME, 1}, digit(2)}, {{HUD_LAP_TIME, 2}, digit(3)},
          {{HUD_LAP_TIME, 3}, digit(2)}, {{HUD_LAP_TIME, 4}, digit(5)}}},
        {"a finished lap on hold", held, 93.25, {}},
        {"timing not started", notStarted, 93.25, {}},
        {"a new best lap", newBest, 0.0,
         {{{HUD_BEST_LAP, 0}, digit(9)}, {{HUD_BEST_LAP, 1}, digit(3)}, {{HUD_BEST_LAP, 2}, digit(4)},
          {{HUD_BEST_LAP, 3}, digit(2)}, {{HUD_BEST_LAP, 4}, digit(5)}}},
        {"a slower split", slower, 0.0,
         {{{HUD_SPLIT_DIFFERENCE, 0}, digit(1)}, {{HUD_SPLIT_DIFFERENCE, 1}, digit(5)},
          {{HUD_SPLIT_DIFFERENCE, 2}, digit(5)}, {{HUD_SPLIT_DIFFERENCE, 3}, digit(0)},
          {{HUD_SPLIT_DIFFERENCE, 4}, kPlusSlot}}},
        {"a faster split", faster, 0.0,
         {{{HUD_SPLIT_DIFFERENCE, 0}, digit(0)}, {{HUD_SPLIT_DIFFERENCE, 1}, digit(1)},
          {{HUD_SPLIT_DIFFERENCE, 2}, digit(2)}, {{HUD_SPLIT_DIFFERENCE, 3}, digit(5)},
          {{HUD_SPLIT_DIFFERENCE, 4}, kDashSlot}}},
        {"a split just as fast", level, 0.0,
         {{{HUD_SPLIT_DIFFERENCE, 0}, digit(0)}, {{HUD_SPLIT_DIFFERENCE, 1}, digit(0)},
          {{HUD_SPLIT_DIFFERENCE, 2}, digit(0)}, {{HUD_SPLIT_DIFFERENCE, 3}, digit(0)},
          {{HUD_SPLIT_DIFFERENCE, 4}, kDashSlot}}},
    };
    for (const Case& c : cases) {
        restoreBuiltSlots();
        const double reading = c.clockReading;
        updateRaceReadouts(vars(), c.race, scene, [reading] { return reading; });

        RaceState shown;
        shown.splitDisplayTimer = 1.0; // draw the split difference too
        const std::vector<uint8_t> image = draw(shown, 100.0f, 0.0f);
        // The read-outs; game over and the reset hint are not drawn at full health on the track, and
        // never retextured.
        for (const SceneHud e : {HUD_LAP_TIME, HUD_BEST_LAP, HUD_SPLIT_DIFFERENCE}) {
            for (size_t q = 0; q < builtSlots[e].size(); ++q) {
                const auto change = c.changed.find({e, q});
                const uint32_t slot = change == c.changed.end() ? builtSlots[e][q] : change->second;
                EXPECT_EQ(scene.hudElements[e].hudGeometryData[q].textureIndex, slot)
                    << c.what << ": the " << kHudLayouts[e].name << ", quad " << q;
                EXPECT_EQ(quadPixel(image, e, q), slotColor(slot)) << c.what << ": the " << kHudLayouts[e].name << ", quad " << q;
            }
        }
    }
}

TEST_F(RaceHud, TheLapReadoutHeldAtTheFinishShowsThePrintedLapTimeAsTheBestLapDoes)
{
    // Frames in main's order (hold count-down, lap logic, read-outs, drawing) on a clock that moves on
    // between the lap logic's reading and the read-out's, over a lap from the start box to the finish.
    RaceState race;
    double now = 0.0;
    const RaceClock clock = [&now] { return now; };
    const auto slotsOf = [&](SceneHud e) {
        std::array<uint32_t, 5> slots{};
        for (size_t q = 0; q < slots.size(); ++q) {
            slots[q] = scene.hudElements[e].hudGeometryData[q].textureIndex;
        }
        return slots;
    };
    std::string printed;
    // One frame with the car at the centre of box `box`, or off the track.
    const auto frame = [&](double time, double dt, std::optional<uint32_t> box) {
        glm::vec3 position(100.0f, 0.1f, 100.0f);
        if (box) {
            const Checkpoint& c = g_checkpoints[*box];
            position = {(c.xMin + c.xMax) * 0.5f, 0.1f, (c.zMin + c.zMax) * 0.5f};
        }
        now = time;
        countDown(race.lapDisplayHold, float(dt));
        testing::internal::CaptureStdout();
        updateCheckpoints(race, position, clock);
        printed += testing::internal::GetCapturedStdout();
        now += 0.004; // the read-out's own reading comes later in the frame
        updateRaceReadouts(vars(), race, scene, clock);
    };
    const std::array<double, kBoxEntriesPerLap> boxTimes{3.0, 13.0, 23.0, 33.0, 43.0, 60.1431};
    for (uint32_t box = 0; box < kBoxEntriesPerLap; ++box) {
        frame(boxTimes[box] - 0.033, 0.033, std::nullopt); // the frame before, off the track
        frame(boxTimes[box], 0.033, box);
    }
    std::smatch lapLine;
    ASSERT_TRUE(std::regex_match(printed, lapLine, std::regex("FINISH! Lap time: ([0-9.]+)sec\n"))) << printed;
    const std::array<uint32_t, 5> finishDigits = lapDigitSlots(timeDigits(std::stof(lapLine[1])));
    EXPECT_EQ(finishDigits, (std::array<uint32_t, 5>{kDigitSlotBase + 0, kDigitSlotBase + 5, kDigitSlotBase + 7, kDigitSlotBase + 1,
                                                      kDigitSlotBase + 4})); // 0:57:14, as in the FINISH line

    // The 2 s hold, frame by frame with the car still in the start box: the lap read-out shows the
    // FINISH time, and the best lap the same.
    constexpr int kHeldFrames = 39; // 50 ms each: the hold's last frame
    for (int held = 0; held <= kHeldFrames; ++held) {
        EXPECT_EQ(slotsOf(HUD_LAP_TIME), finishDigits) << held << " frames into the hold";
        EXPECT_EQ(slotsOf(HUD_BEST_LAP), finishDigits) << held << " frames into the hold";
        if (held < kHeldFrames) {
            frame(boxTimes[5] + 0.05 * (held + 1), 0.05, 0);
        }
    }
    ASSERT_GT(race.lapDisplayHold, 0.0);
    const std::vector<uint8_t> image = draw(race, 100.0f, 0.0f);
    for (size_t q = 0; q < finishDigits.size(); ++q) {
        EXPECT_EQ(quadPixel(image, HUD_LAP_TIME, q), slotColor(finishDigits[q])) << "lap time, quad " << q;
        EXPECT_EQ(quadPixel(image, HUD_BEST_LAP, q), slotColor(finishDigits[q])) << "best lap, quad " << q;
    }
    // Once the hold has run out, the next lap's time runs from 0.
    frame(boxTimes[5] + 2.1, 0.1, 0);
    EXPECT_EQ(slotsOf(HUD_LAP_TIME), lapDigitSlots(timeDigits(2.104f)));
}

TEST_F(RaceHud, EveryElementIsBuiltFromItsRowOfTheLayoutTable)
{
    ASSERT_EQ(scene.hudElements.size(), std::size(kHudLayouts));
    for (const HudLayout& layout : kHudLayouts) {
        const std::vector<HUDGeometryData>& quads = scene.hudElements[layout.element].hudGeometryData;
        ASSERT_EQ(quads.size(), layout.quads.size()) << "the " << layout.name;
        for (size_t q = 0; q < quads.size(); ++q) {
            const glm::vec2 expected = calculatePosition(layout.anchor, layout.size) + glm::vec2(layout.quads[q].offsetX, layout.offsetY);
            EXPECT_EQ(quads[q].position, expected) << "the " << layout.name << ", quad " << q;
            EXPECT_EQ(quads[q].size, layout.size) << "the " << layout.name << ", quad " << q;
            EXPECT_EQ(quads[q].textureIndex, layout.quads[q].textureSlot) << "the " << layout.name << ", quad " << q;
        }
    }
}

TEST(SceneTextures, EverySlotNamesAFileOfItsOwnInTheAssets)
{
    std::set<std::string> paths;
    for (uint32_t slot = 0; slot < kTextureSlotCount; ++slot) {
        const std::string path = sceneTexturePath(slot);
        EXPECT_TRUE(paths.insert(path).second) << "slot " << slot << " names " << path << " again";
        EXPECT_FALSE(appFindFileInParentDir(path).empty()) << "slot " << slot << ": " << path;
    }
    // The named slots the HUD and the video screen rely on.
    EXPECT_EQ(sceneTexturePath(kDigitSlotBase + 7), "assets/textures/7.dds");
    EXPECT_EQ(sceneTexturePath(kBestLetterSlotBase + 3), "assets/textures/T.dds");
    EXPECT_EQ(sceneTexturePath(kVideoSlotBase), "assets/textures/video/frame_001.dds");
    EXPECT_EQ(sceneTexturePath(kTextureSlotCount - 1), "assets/textures/video/frame_090.dds");
}

} // namespace
