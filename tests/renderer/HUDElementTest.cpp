/*
 * Checks the HUD layout maths as plain functions first, then the fatal errors and the drawn
 * picture through a headless Vulkan device. calculatePosition turns an anchor and a half-extent
 * into a quad centre in normalised device coordinates with y growing downward. getTexHUDGeometry
 * and getColoredHUDGeometry add an offset to that centre and build a quad record, and
 * hudPushConstants turns a record and the target extent into what one draw pushes. The device
 * tests keep one order: build the HUD pipeline, load textures into vars.textures, build the
 * HUDElement, and only after the device is idle destroy textures, geometry and pipeline.
 */
#include "HUDElement.h"

#include "FatalError.h"
#include "HeadlessVulkan.h"
#include "Vulkan/Pipelines.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Compares each component within 1e-6 and tags any failure with the label, so a failing case
// inside a loop says which check it was.
void expectVec2(glm::vec2 actual, glm::vec2 expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6f) << what;
}

TEST(HUDPlacement, EveryAnchorIsFlushWithItsEdge)
{
    struct Case {
        SCREENPOS anchor;
        glm::vec2 expected; // for half-extent (0.1, 0.05); y grows downward
    };
    // Each centre sits one half-extent inside its edges: TOP_LEFT gives x = -1 + 0.1 = -0.9 and y
    // = -1 + 0.05 = -0.95, while the centred anchors keep 0 on their centred axis.
    const Case cases[] = {
        {TOP_LEFT, {-0.9f, -0.95f}},     {TOP_RIGHT, {0.9f, -0.95f}},  {BOTTOM_LEFT, {-0.9f, 0.95f}},
        {BOTTOM_RIGHT, {0.9f, 0.95f}},   {TOP_CENTER, {0.0f, -0.95f}}, {BOTTOM_CENTER, {0.0f, 0.95f}},
        {CENTER, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        expectVec2(calculatePosition(c.anchor, {0.1f, 0.05f}), c.expected, "anchor");
    }
    expectVec2(calculatePosition(CENTER, {0.7f, 0.2f}), {0.0f, 0.0f}, "centre ignores the size");
}

// runCatchingFatal turns the fatal error into a returned outcome holding both its message and what
// was printed, so the test goes on to check them.
TEST(HUDPlacement, UnknownAnchorIsFatalWithEmptyMessage)
{
    // The message is empty, so the ERROR line is the only sign of the fatal error.
    const FatalOutcome outcome = runCatchingFatal([] { calculatePosition(static_cast<SCREENPOS>(7), {0.1f, 0.1f}); });
    EXPECT_EQ(outcome.message, "");
    // rfind from position 0 can only match at the very start, so this is a starts-with check on
    // the printed ERROR line.
    EXPECT_EQ(outcome.printed.rfind("ERROR:    (in HUDElement.cpp at line #", 0), 0u) << "an unknown anchor was placed";
}

TEST(HUDQuads, TexturedAndColouredQuadRecords)
{
    // The lap-time minutes digit of the game's HUD.
    const HUDGeometryData digit = getTexHUDGeometry(TOP_RIGHT, {-0.336f, 0.01f}, {0.036f, 0.064f}, 1, RECTANGLE);
    // TOP_RIGHT with half-extent (0.036, 0.064) puts the centre at (1 - 0.036, -1 + 0.064) =
    // (0.964, -0.936), and adding the offset (-0.336, 0.01) gives (0.628, -0.926).
    expectVec2(digit.position, {0.628f, -0.926f}, "lap minutes digit");
    EXPECT_EQ(digit.color, glm::vec4(0.0f));
    EXPECT_EQ(digit.textureIndex, 1u);

    const HUDGeometryData plain = getColoredHUDGeometry(BOTTOM_LEFT, {0.0f, 0.0f}, {0.1f, 0.1f}, {0.2f, 0.4f, 0.6f}, RECTANGLE);
    // The coloured quad takes the given RGB with alpha 1 and no texture slot, so hasTexture comes
    // out 0 for it and 1 for the digit in slot 1.
    EXPECT_EQ(plain.color, glm::vec4(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_EQ(plain.textureIndex, kNoHudTexture);
    EXPECT_EQ(hudPushConstants(plain, {100, 100}).hasTexture, 0);
    EXPECT_EQ(hudPushConstants(plain, {100, 100}).color, glm::vec4(1.0f)); // the draw always pushes white
    EXPECT_EQ(hudPushConstants(digit, {100, 100}).hasTexture, 1);
}

TEST(HUDQuads, YHalfExtentFollowsTheSwapchainAspect)
{
    const HUDGeometryData quad = getTexHUDGeometry(CENTER, {0.25f, 0.0f}, {0.1f, 0.1f}, 0, RECTANGLE);
    struct Case {
        VkExtent2D extent;
        float yScale;
    };
    // The transform maps the unit corner (1, 1) to the centre plus the half-extent: x = 0.25 + 0.1
    // = 0.35 on any target, while y is the half-extent times width over height, 0.1 when square
    // and 0.1 × 1920 / 1080 ≈ 0.178 when wide.
    for (const Case& c : {Case{{1000, 1000}, 0.1f}, Case{{1920, 1080}, 0.1f * 1920.0f / 1080.0f}}) {
        const glm::mat4 t = hudPushConstants(quad, c.extent).transform;
        const glm::vec4 corner = t * glm::vec4(1.0f, 1.0f, 0.0f, 1.0f);
        EXPECT_NEAR(corner.x, 0.35f, 1e-6f);
        EXPECT_NEAR(corner.y, c.yScale, 1e-6f) << c.extent.width << "x" << c.extent.height;
    }
}

// VulkanVars is left empty and the element holds no quads, so the retexture has to end in the
// index check with this message.
TEST(HUDElementTextures, OutOfRangeQuadIsFatal)
{
    VulkanVars vars{};
    std::vector<HUDGeometryData> none;
    HUDElement empty(vars, none);
    EXPECT_EQ(runCatchingFatal([&] { empty.updateTexture(vars, 3); }).message, "Index out of range")
        << "quad 0 of an empty element was retextured";
}

// A texture slot that is not loaded would be read past the end of the texture list (a crash, or a
// validation error for a far slot): it must be a fatal error naming the slot, as for scene objects.
TEST(HUDElementTextures, SlotsThatAreNotLoadedAreFatal)
{
    // One 16 x 16 headless target and one HUD pipeline serve every case; only the loaded textures
    // change between cases.
    HeadlessVulkan renderer;
    renderer.createRenderTargets(VK_FORMAT_R8G8B8A8_UNORM, {16, 16});
    VulkanVars& vars = renderer.vars();
    createHUDPipeline(vars);

    struct Case {
        const char* what;
        size_t texturesLoaded;
        uint32_t builtWith;   ///< slot of the element's one quad
        bool retexture;       ///< then updateTexture(vars, 0, retextureTo)
        uint32_t retextureTo;
        std::string message;  ///< "" when everything is fine
    };
    // The cases expect building to check the quad's slot against the textures loaded and
    // retexturing to check the new slot: an untextured quad with no textures loaded fails naming
    // slot 0, and retexturing to kNoHudTexture is refused like any missing slot.
    const Case cases[] = {
        {"a loaded slot", 2, 1, true, 0, ""},
        {"one past the last slot", 2, 2, false, 0, "Texture slot 2 does not exist: 2 textures are loaded."},
        {"a far slot", 2, 1000, false, 0, "Texture slot 1000 does not exist: 2 textures are loaded."},
        {"no texture while none is loaded", 0, kNoHudTexture, false, 0, "Texture slot 0 does not exist: 0 textures are loaded."},
        {"slot 0 while none is loaded", 0, 0, false, 0, "Texture slot 0 does not exist: 0 textures are loaded."},
        {"retextured one past the last slot", 2, 0, true, 2, "Texture slot 2 does not exist: 2 textures are loaded."},
        {"retextured to no texture", 2, 0, true, kNoHudTexture,
         "Texture slot 4294967295 does not exist: 2 textures are loaded."},
    };
    for (const Case& c : cases) {
        // Each case loads its own textures, all one red texel, so the count in each expected
        // message is exactly texturesLoaded.
        for (size_t i = 0; i < c.texturesLoaded; ++i) {
            vars.textures.push_back(renderer.createTexture(255, 0, 0, 255));
        }
        std::vector<HUDGeometryData> quads{getTexHUDGeometry(CENTER, {0, 0}, {0.5f, 0.5f}, c.builtWith, RECTANGLE)};
        // The element is built inside the lambda so a fatal error from the constructor is caught
        // as well, and the element is gone before its textures are destroyed.
        const FatalOutcome outcome = runCatchingFatal([&] {
            HUDElement element(vars, quads);
            if (c.retexture) {
                element.updateTexture(vars, 0, c.retextureTo);
                EXPECT_EQ(element.hudGeometryData[0].textureIndex, c.retextureTo) << c.what;
            }
        });
        EXPECT_EQ(outcome.message, c.message) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.printed.rfind("ERROR:   " + c.message + " (in ", 0), 0u) << c.what << ": " << outcome.printed;
        }
        // The device is waited on before the textures are destroyed, and the list is cleared so
        // the next case counts its textures from zero.
        vkDeviceWaitIdle(vars.device);
        for (VulkanImageAndView& texture : vars.textures) {
            renderer.destroyTexture(texture);
        }
        vars.textures.clear();
    }
    // Collected over all cases; the streamed front() is only evaluated when the expectation fails,
    // so it is never read from an empty list.
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
    destroyPipeline(vars, vars.hudPipeline);
}

// Draws HUD quads through the real HUD pipeline on lavapipe and reads the picture back.
TEST(HUDElementDraw, QuadsAppearAtTheirAnchorsAndRetexture)
{
    // The target, the rectangle geometry at index RECTANGLE and both one-texel textures must exist
    // before the element is built, since building checks its slots against vars.textures.
    HeadlessVulkan renderer;
    renderer.createRenderTargets(VK_FORMAT_R8G8B8A8_UNORM, {64, 32});
    VulkanVars& vars = renderer.vars();
    createHUDPipeline(vars);
    vars.hudGeometries.push_back(getHUDRectGeometry(vars));
    vars.textures.push_back(renderer.createTexture(255, 0, 0, 255)); // slot 0: red
    vars.textures.push_back(renderer.createTexture(0, 0, 255, 255)); // slot 1: blue

    // A red square in the top-left corner, a white untextured quad bottom right.
    std::vector<HUDGeometryData> quads{getTexHUDGeometry(TOP_LEFT, {0, 0}, {0.25f, 0.125f}, 0, RECTANGLE),
                                       getColoredHUDGeometry(BOTTOM_RIGHT, {0, 0}, {0.25f, 0.125f}, {0, 1, 0}, RECTANGLE)};
    HUDElement element(vars, quads);

    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Each draw records a whole main pass holding only the HUD, waits for it and reads the colour
    // target back, so every check sees a finished picture.
    auto draw = [&] {
        renderer.submitAndWait([&](VkCommandBuffer cmd) {
            renderer.beginMainPass(cmd, clear);
            element.render(vars);
            vkCmdEndRenderPass(cmd);
        });
        return renderer.readColorTarget();
    };

    std::vector<uint8_t> image = draw();
    // The quads are 16 x 8 pixels on the 64 x 32 target (y half-extent 0.125 x 2 = 0.25).
    EXPECT_EQ(renderer.pixel(image, 4, 2), (std::vector<int>{255, 0, 0, 255}));
    // The bottom-right quad covers x 48 to 63 and y 24 to 31, so (60, 30) lies inside it and comes
    // out white, the colour the draw pushes; (32, 16) is the cleared centre and (20, 2) lies just
    // right of the red quad, which ends at x = 15.
    EXPECT_EQ(renderer.pixel(image, 60, 30), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(renderer.pixel(image, 32, 16), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(renderer.pixel(image, 20, 2), (std::vector<int>{0, 0, 0, 255}));

    // Quad 0 moves from slot 0 (red) to slot 1 (blue), and the next draw shows the change at the
    // same pixel.
    element.updateTexture(vars, 0, 1);
    image = draw();
    EXPECT_EQ(renderer.pixel(image, 4, 2), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();

    // The device must be idle before the geometry, textures and pipeline that the recorded draws
    // used are destroyed.
    vkDeviceWaitIdle(vars.device);
    destroyHUDGeometry(vars, vars.hudGeometries[RECTANGLE]);
    for (VulkanImageAndView& texture : vars.textures) {
        renderer.destroyTexture(texture);
    }
    destroyPipeline(vars, vars.hudPipeline);
}

} // namespace
