/*
 * Draws the generator's textures into Images: tree bark and needles, HUD digit glyphs, the
 * game-over and reset-hint pictures, and a looping series of video frames for the trackside
 * screen. makeTexture picks the drawing from the file's art kind. Random detail comes from a
 * linear congruential generator with fixed seeds, so every run produces the same pixels. Video
 * frames copy a static background that is drawn once under std::call_once, then add the moving
 * parts, each timed by the frame index as a fraction of kVideoFrameCount.
 */
#include "Textures.h"

#include "TrackLayout.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace assets {
namespace {

constexpr float kPi = 3.14159265f;
constexpr glm::vec4 kOutline{0.04f, 0.04f, 0.07f, 0.92f};

// Drops the low 8 bits, which have the shortest periods in a power-of-two linear congruential
// generator.
uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Uses 16 bits divided by 65535, so both 0 and 1 can come out.
float random01(uint32_t& state) { return static_cast<float>(nextRandom(state) & 0xffff) / 65535.0f; }

// t is not clamped; a t outside 0..1 extrapolates.
glm::vec4 mix(glm::vec4 a, glm::vec4 b, float t) { return a + (b - a) * t; }

// The HUD's digit cells are 0.072 x 0.128 of the screen, 9:16 on the default square window, and
// their 64 x 128 textures are stretched onto them: glyphs are drawn narrower to come out right.
constexpr int kGlyphWidth = 64;
constexpr int kGlyphHeight = 128;
// (9/64)/(16/128) = 1.125: each texel shows up 1.125 times as wide as it is tall.
constexpr float kGlyphTexelAspect = (9.0f / kGlyphWidth) / (16.0f / kGlyphHeight);
constexpr float kGlyphCapHeight = 64.0f;
// (128 + 64) / 2 = 96, so the 64-texel cap height spans rows 32 to 96 and sits centred vertically.
constexpr float kGlyphBaseline = (kGlyphHeight + kGlyphCapHeight) * 0.5f;

} // namespace

Image makeTreeTexture()
{
    // Columns 0..127 hold bark and 128..255 hold needles, matching the tree model's UVs (trunk
    // 0..0.5, crown 0..5..1).
    Image image(256, 256);
    uint32_t seed = 7001u;
    // Bark: brown with dark vertical furrows.
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 128; ++x) {
            // The sine advances 0.55 rad per pixel, giving a furrow about every 11.4 pixels, and
            // its phase wobbles with y so the furrows meander.
            const float furrow = 0.5f + 0.5f * std::sin(static_cast<float>(x) * 0.55f + std::sin(static_cast<float>(y) * 0.05f + static_cast<float>(x)) * 1.5f);
            // One random draw per bark pixel, so any change to this loop also moves every needle
            // stroke drawn after it.
            const float grain = random01(seed) * 0.12f;
            const glm::vec4 light{0.42f, 0.30f, 0.19f, 1.0f}, dark{0.20f, 0.13f, 0.08f, 1.0f};
            // The blend factor tops out at 0.8 + 0.12 = 0.92, so no pixel reaches the full light
            // colour.
            image.set(x, y, mix(dark, light, furrow * 0.8f + grain));
        }
    }
    // Needles: dark green with lighter and bluish strokes.
    image.fillRect({128, 0}, {256, 256}, {0.10f, 0.26f, 0.12f, 1.0f});
    for (int i = 0; i < 900; ++i) {
        const glm::vec2 p{128.0f + random01(seed) * 128.0f, random01(seed) * 256.0f};
        // Angles lie within 0.8 rad of π/2, so each stroke points roughly along y, 10 pixels long.
        const float angle = (random01(seed) - 0.5f) * 1.6f + kPi * 0.5f;
        const glm::vec2 d{std::cos(angle) * 5.0f, std::sin(angle) * 5.0f};
        const float shade = random01(seed);
        // About half the strokes are mid green, three tenths dark green and a fifth light bluish
        // green.
        const glm::vec4 colour = shade < 0.5f ? glm::vec4{0.16f, 0.40f, 0.16f, 1.0f}
                                              : (shade < 0.8f ? glm::vec4{0.06f, 0.18f, 0.09f, 1.0f} : glm::vec4{0.25f, 0.48f, 0.30f, 1.0f});
        image.fillLine(p - d, p + d, 1.6f, colour);
    }
    return image;
}

Image makeGlyph(const Font& font, const std::string& character)
{
    Image image(kGlyphWidth, kGlyphHeight);
    // 0.85 / 1.125 ≈ 0.756: the glyph is drawn at about three quarters of its width, so the
    // stretch brings it back to 0.85 of its natural shape.
    const float xScale = 0.85f / kGlyphTexelAspect;
    font.drawOnBaseline(image, character, kGlyphWidth * 0.5f, kGlyphBaseline, kGlyphCapHeight, {1, 1, 1, 1}, kOutline, 4.0f, xScale);
    return image;
}

Image makeGameOverPicture(const Font& font)
{
    Image image(640, 384);
    image.fillRoundedRect({16, 56}, {624, 328}, 36.0f, {0.05f, 0.02f, 0.02f, 0.72f});
    // Red bars along the top and bottom edges of the dark panel.
    image.fillRoundedRect({16, 56}, {624, 64}, 4.0f, {0.85f, 0.10f, 0.08f, 0.9f});
    image.fillRoundedRect({16, 320}, {624, 328}, 4.0f, {0.85f, 0.10f, 0.08f, 0.9f});
    font.draw(image, "GAME OVER", {320, 170}, font.fitHeight("GAME OVER", 100.0f, 540.0f), {0.95f, 0.16f, 0.10f, 1.0f},
              {1.0f, 1.0f, 1.0f, 1.0f}, 6.0f);
    const std::string hint = "ENGINE WRECKED - PRESS R";
    font.draw(image, hint, {320, 272}, font.fitHeight(hint, 30.0f, 520.0f), {1, 1, 1, 1}, kOutline, 3.0f);
    return image;
}

Image makeResetHintPicture(const Font& font)
{
    Image image(512, 128);
    image.fillRoundedRect({4, 8}, {508, 120}, 40.0f, {0.02f, 0.03f, 0.06f, 0.70f});
    // A key cap with the letter on it, then the words.
    image.fillRoundedRect({26, 18}, {118, 110}, 14.0f, {0.85f, 0.85f, 0.88f, 1.0f});
    // The white face ends at y 98 while the grey rim goes to 110, leaving a thicker lower edge
    // like the side of a key.
    image.fillRoundedRect({32, 22}, {112, 98}, 10.0f, {1.0f, 1.0f, 1.0f, 1.0f});
    font.draw(image, "R", {72, 61}, 46.0f, {0.10f, 0.10f, 0.14f, 1.0f});
    const std::string hint = "PRESS R TO RESET";
    font.draw(image, hint, {308, 64}, font.fitHeight(hint, 40.0f, 350.0f), {1, 1, 1, 1}, kOutline, 3.0f);
    return image;
}

namespace {

constexpr int kVideoWidth = 256;
// 256 x 144 is 16:9, the same shape as the screen model's 1.76 x 0.99 video box.
constexpr int kVideoHeight = 144;

// Where the track's bounding box lands on the screen's map.
struct MapFrame {
    glm::vec2 min, max;
    glm::vec2 origin;
    float scale;

    glm::vec2 toScreen(glm::vec2 p) const { return origin + (p - min) * scale; }
};

MapFrame mapFrame()
{
    const std::vector<track::Sample> samples = track::sampleCentreLine(1.0f);
    glm::vec2 min{1e9f}, max{-1e9f};
    for (const track::Sample& s : samples) {
        min = glm::min(min, s.position);
        max = glm::max(max, s.position);
    }
    const glm::vec2 area{150.0f, 100.0f};
    // One scale for both axes, the smaller ratio, so the map fits undistorted; for example, a 300
    // x 100 track gives min(0.5, 1) = 0.5 and fills 150 x 50.
    const float scale = std::min(area.x / (max.x - min.x), area.y / (max.y - min.y));
    const glm::vec2 used = (max - min) * scale;
    // Centres the map in the 150 x 100 area at (98, 29), right of the side panel and below the
    // title bar.
    const glm::vec2 corner{98.0f + (area.x - used.x) * 0.5f, 29.0f + (area.y - used.y) * 0.5f};
    return {min, max, corner, scale};
}

// Everything that does not move, drawn once.
const Image& videoBackground(const Font& font)
{
    static std::once_flag once;
    static Image background(kVideoWidth, kVideoHeight);
    // Only the first call draws, using its font; later calls return that same image even if they
    // pass a different font.
    std::call_once(once, [&] {
        for (int y = 0; y < kVideoHeight; ++y) {
            const float t = static_cast<float>(y) / kVideoHeight;
            for (int x = 0; x < kVideoWidth; ++x) {
                background.set(x, y, mix({0.05f, 0.08f, 0.20f, 1.0f}, {0.02f, 0.03f, 0.08f, 1.0f}, t));
            }
        }
        // Title bar.
        background.fillRect({0, 0}, {256, 22}, {0.80f, 0.08f, 0.06f, 1.0f});
        font.draw(background, "SKIDMIRE GRAND PRIX", {112, 11}, 10.0f, {1, 1, 1, 1});
        // The track map.
        const MapFrame frame = mapFrame();
        const std::vector<track::Sample> samples = track::sampleCentreLine(1.0f);
        // Two full passes: the wide light line first, then the narrow dark line over it, giving an
        // outlined road. Drawing both widths per segment instead would let light edges cover dark
        // cores at the joins.
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            background.fillLine(frame.toScreen(samples[i].position), frame.toScreen(samples[i + 1].position), 6.0f,
                                {0.55f, 0.58f, 0.65f, 1.0f});
        }
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            background.fillLine(frame.toScreen(samples[i].position), frame.toScreen(samples[i + 1].position), 3.0f,
                                {0.16f, 0.17f, 0.20f, 1.0f});
        }
        const glm::vec2 start = frame.toScreen(samples.front().position);
        background.fillRect(start - glm::vec2{5.0f, 1.0f}, start + glm::vec2{5.0f, 1.0f}, {1, 1, 1, 1});
        // Side panel.
        background.fillRoundedRect({6, 28}, {92, 132}, 6.0f, {0.0f, 0.0f, 0.0f, 0.45f});
        font.draw(background, "LAP", {49, 42}, 8.0f, {0.7f, 0.75f, 0.85f, 1.0f});
        font.draw(background, "SPEED", {49, 84}, 8.0f, {0.7f, 0.75f, 0.85f, 1.0f});
    });
    return background;
}

} // namespace

Image makeVideoFrame(const Font& font, int index)
{
    // Copies the shared background, so drawing on a frame leaves it untouched.
    Image image = videoBackground(font);
    // The last index gives just under 1, so the loop never shows the start position twice.
    const float phase = static_cast<float>(index) / static_cast<float>(kVideoFrameCount); // 0..1 over the loop
    const MapFrame frame = mapFrame();
    const float lap = track::lapLength();

    // The leader's dot laps the map once per loop, with a fading trail behind it.
    const int trail = 24;
    // Runs from the oldest trail dot to the newest, so newer dots are painted over older ones; the
    // 24 steps of 0.006 lap reach 0.144 lap behind.
    for (int i = trail; i >= 0; --i) {
        const float distance = (phase - static_cast<float>(i) * 0.006f) * lap;
        const glm::vec2 p = frame.toScreen(track::sampleAt(distance).position);
        const float fade = 1.0f - static_cast<float>(i) / static_cast<float>(trail + 1);
        image.fillCircle(p, 1.2f + 1.6f * fade, {1.0f, 0.80f * fade + 0.1f, 0.1f, fade});
    }
    const glm::vec2 leader = frame.toScreen(track::sampleAt(phase * lap).position);
    image.fillCircle(leader, 4.0f, {1.0f, 0.9f, 0.2f, 1.0f});
    image.fillCircle(leader, 2.0f, {1.0f, 1.0f, 1.0f, 1.0f});

    // A running lap clock (the dot's lap stands for a 45-second lap) and a speed bar that dips in
    // the bends.
    const float seconds = phase * 45.0f;
    char clock[16];
    // For example, phase 0.5 gives 22.5 s and shows "0:22.5"; seconds stay below 45, so two digits
    // are enough.
    std::snprintf(clock, sizeof(clock), "0:%02d.%d", static_cast<int>(seconds), static_cast<int>(seconds * 10.0f) % 10);
    font.draw(image, clock, {49, 62}, 12.0f, {1, 1, 1, 1});
    const track::Sample here = track::sampleAt(phase * lap);
    // 1 on a straight and 0 once |curvature| reaches 1/2.2 ≈ 0.45. The bar below is still 17.5 px
    // long at 0 and 70 px at 1.
    const float speed = 1.0f - std::min(1.0f, std::fabs(here.curvature) * 2.2f);
    image.fillRoundedRect({14, 96}, {84, 106}, 3.0f, {0.2f, 0.2f, 0.25f, 1.0f});
    image.fillRoundedRect({14, 96}, {14.0f + 70.0f * (0.25f + 0.75f * speed), 106}, 3.0f,
                          mix({0.9f, 0.3f, 0.1f, 1.0f}, {0.2f, 0.9f, 0.3f, 1.0f}, speed));

    // A waving chequered flag.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            // Two waves per loop; each column lags the one before it by 0.15 cycle. Each cell
            // takes its edges from its own column and the next one, so neighbouring cells meet
            // without gaps.
            const float wave0 = std::sin(2.0f * kPi * (phase * 2.0f - static_cast<float>(c) * 0.15f)) * 2.5f;
            const float wave1 = std::sin(2.0f * kPi * (phase * 2.0f - static_cast<float>(c + 1) * 0.15f)) * 2.5f;
            const float x0 = 26.0f + static_cast<float>(c) * 7.0f, x1 = x0 + 7.0f;
            const float y0 = 110.0f + static_cast<float>(r) * 4.5f;
            const bool dark = (r + c) % 2 == 0;
            image.fillPolygon({{x0, y0 + wave0}, {x1, y0 + wave1}, {x1, y0 + 4.5f + wave1}, {x0, y0 + 4.5f + wave0}},
                              dark ? glm::vec4{0.05f, 0.05f, 0.05f, 1.0f} : glm::vec4{0.95f, 0.95f, 0.95f, 1.0f});
        }
    }
    image.fillLine({25, 106}, {25, 130}, 2.0f, {0.8f, 0.8f, 0.8f, 1.0f});

    // A news ticker along the bottom, scrolling one full message per loop so the loop is seamless.
    static const Coverage ticker = font.render("WELCOME TO SKIDMIRE  *  MIND THE MIRE  *  PRESS R IF YOU SINK  *  ", 7.0f);
    image.fillRect({0, 136}, {256, 144}, {0.80f, 0.08f, 0.06f, 1.0f});
    // Scroll goes from 0 towards the ticker width over the loop, and a full width looks the same
    // as 0, so the loop joins without a jump.
    const int scroll = static_cast<int>(std::lround(phase * static_cast<float>(ticker.width)));
    // Enough copies to cover 256 px at any scroll; for example, a 400-px ticker gives two copies,
    // at -scroll and 400 - scroll. max(1, …) avoids dividing by zero for an empty render.
    for (int copy = 0; copy < 1 + kVideoWidth / std::max(1, ticker.width) + 1; ++copy) {
        image.blendCoverage(ticker, {copy * ticker.width - scroll, 137}, {1, 1, 1, 1});
    }

    // "LIVE" in the title bar, its dot blinking once a second.
    if ((index / 15) % 2 == 0) {
        image.fillCircle({245, 11}, 3.0f, {1.0f, 1.0f, 1.0f, 1.0f});
    }
    font.draw(image, "LIVE", {229, 11}, 6.0f, {1, 1, 1, 1});

    // The screen shows its texture mirrored left to right on the side facing the stands, so the
    // frame is stored mirrored to read correctly there.
    image.mirrorHorizontally();
    return image;
}

// Throws for any art value that has no case in the switch.
Image makeTexture(const Font& font, const TextureFile& file)
{
    switch (file.art) {
    case TextureArt::TREE_BARK_AND_NEEDLES: return makeTreeTexture();
    case TextureArt::GLYPH: return makeGlyph(font, file.text);
    case TextureArt::GAME_OVER_PICTURE: return makeGameOverPicture(font);
    case TextureArt::RESET_HINT_PICTURE: return makeResetHintPicture(font);
    case TextureArt::VIDEO_FRAME: return makeVideoFrame(font, static_cast<int>(file.frame));
    }
    throw std::runtime_error(std::string("no picture is drawn for the art of texture ") + file.name);
}

} // namespace assets
