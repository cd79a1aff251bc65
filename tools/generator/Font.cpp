/*
 * Reads a TrueType file into memory and turns strings into Coverage masks with stb_truetype, then
 * lays those masks onto an Image. render sets out glyphs along one baseline, rasterises each at
 * its subpixel position, adds their coverage together and crops to the ink. fitHeight, draw and
 * drawOnBaseline all go through render, and the two drawing calls finish in drawMask, which pads
 * the mask and optionally draws a dilated outline first. m_data must outlive the font info in
 * m_state, because stb_truetype reads glyphs from that buffer.
 */
#include "Font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace assets {

// Holds the stb_truetype state so that the header does not need the stb types.
struct Font::State {
    stbtt_fontinfo info;
    float capHeight; // in font units
};

// On failure the constructor deletes m_state itself, since a constructor that throws never runs
// its destructor.
Font::Font(const std::filesystem::path& path) : m_state(new State{})
{
    std::ifstream in(path, std::ios::binary);
    m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Offset index 0 selects the first font in the file.
    if (m_data.empty() || !stbtt_InitFont(&m_state->info, m_data.data(), stbtt_GetFontOffsetForIndex(m_data.data(), 0))) {
        delete m_state;
        throw std::runtime_error("Could not read the font " + path.string());
    }
    // The height of the capital H sets the size, so that "40 pixels" means 40-pixel capitals.
    int x0, y0, x1, y1;
    stbtt_GetCodepointBox(&m_state->info, 'H', &x0, &y0, &x1, &y1);
    // capHeight is in font units and is the divisor for every scale in render.
    m_state->capHeight = static_cast<float>(y1 - y0);
}

Font::~Font() { delete m_state; }

Coverage Font::render(const std::string& text, float pixelHeight, float xScale, int* inkTop) const
{
    // As an example, pixelHeight 40 with a capHeight of 1000 units gives scaleY 0.04, so capitals
    // come out 40 pixels tall.
    const float scaleY = pixelHeight / m_state->capHeight;
    const float scaleX = scaleY * xScale;
    int ascent, descent, lineGap;
    stbtt_GetFontVMetrics(&m_state->info, &ascent, &descent, &lineGap);
    // The baseline sits at the rounded-up scaled ascent plus 2 spare rows. The canvas then adds
    // the scaled descent, negated because stb reports it as negative, plus 4 more rows.
    const int baseline = static_cast<int>(std::ceil(static_cast<float>(ascent) * scaleY)) + 2;
    const int height = baseline + static_cast<int>(std::ceil(static_cast<float>(-descent) * scaleY)) + 4;

    // Lay the glyphs out along the baseline, measuring the line first.
    float advance = 2.0f;
    // The first pass only records each glyph's pen position, which starts 2 pixels in, so the
    // canvas width is known before any glyph is drawn.
    std::vector<float> positions;
    // Each byte is taken as a codepoint from 0 to 255, so a multi-byte UTF-8 character turns into
    // several separate glyphs.
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        positions.push_back(advance);
        int width, bearing;
        stbtt_GetCodepointHMetrics(&m_state->info, c, &width, &bearing);
        advance += static_cast<float>(width) * scaleX;
        if (i + 1 < text.size()) {
            advance += static_cast<float>(stbtt_GetCodepointKernAdvance(&m_state->info, c, static_cast<unsigned char>(text[i + 1]))) * scaleX;
        }
    }
    // The canvas is the total advance rounded up plus 4 columns of margin.
    const int width = static_cast<int>(std::ceil(advance)) + 4;

    Coverage line{width, height, std::vector<float>(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f)};
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        const float x = positions[i];
        const float shift = x - std::floor(x);
        int gw = 0, gh = 0, gx = 0, gy = 0;
        // gx and gy give the bitmap's top-left relative to the pen on the baseline, so gy is
        // negative for ink above the baseline.
        unsigned char* bitmap = stbtt_GetCodepointBitmapSubpixel(&m_state->info, scaleX, scaleY, shift, 0.0f, c, &gw, &gh, &gx, &gy);
        for (int y = 0; y < gh; ++y) {
            for (int xx = 0; xx < gw; ++xx) {
                const int px = static_cast<int>(std::floor(x)) + gx + xx;
                const int py = baseline + gy + y;
                // Glyph pixels that fall outside the canvas are dropped.
                if (px >= 0 && py >= 0 && px < width && py < height) {
                    float& value = line.values[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
                    // Overlapping glyphs add their coverage, capped at 1.
                    value = std::min(1.0f, value + static_cast<float>(bitmap[y * gw + xx]) / 255.0f);
                }
            }
        }
        stbtt_FreeBitmap(bitmap, nullptr);
    }

    // Crop to the ink.
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (line.at(x, y) > 0.0f) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // Empty or ink-free text returns an empty mask, and inkTop is then left unset.
    if (maxX < 0) {
        return Coverage{};
    }
    // Ink starting at row 5 with the baseline at row 35 gives inkTop = -30.
    if (inkTop) {
        *inkTop = minY - baseline;
    }
    Coverage ink{maxX - minX + 1, maxY - minY + 1, {}};
    ink.values.resize(static_cast<size_t>(ink.width) * static_cast<size_t>(ink.height));
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            ink.values[static_cast<size_t>(y) * static_cast<size_t>(ink.width) + static_cast<size_t>(x)] = line.at(minX + x, minY + y);
        }
    }
    return ink;
}

float Font::fitHeight(const std::string& text, float pixelHeight, float maxWidth, float xScale) const
{
    // The width is measured once at full height and scaled down linearly. For example, 300 pixels
    // wide at height 40 with maxWidth 240 gives 32. Rounding and the crop mean the result is
    // approximate.
    const int width = render(text, pixelHeight, xScale).width;
    return width <= maxWidth ? pixelHeight : pixelHeight * maxWidth / static_cast<float>(width);
}

void Font::draw(Image& image, const std::string& text, glm::vec2 centre, float pixelHeight, glm::vec4 fill,
                glm::vec4 outlineColour, float outlineWidth, float xScale) const
{
    drawMask(image, render(text, pixelHeight, xScale), centre, fill, outlineColour, outlineWidth);
}

void Font::drawOnBaseline(Image& image, const std::string& text, float centreX, float baselineY, float pixelHeight,
                          glm::vec4 fill, glm::vec4 outlineColour, float outlineWidth, float xScale) const
{
    int inkTop = 0;
    const Coverage ink = render(text, pixelHeight, xScale, &inkTop);
    // The ink's top row lies at baselineY + inkTop, and its centre is half the mask height below
    // that.
    const float centreY = baselineY + static_cast<float>(inkTop) + static_cast<float>(ink.height) * 0.5f;
    drawMask(image, ink, {centreX, centreY}, fill, outlineColour, outlineWidth);
}

void Font::drawMask(Image& image, const Coverage& ink, glm::vec2 centre, glm::vec4 fill, glm::vec4 outlineColour,
                    float outlineWidth) const
{
    // The padding gives dilate room to spread the outline beyond the ink's edges.
    const int pad = static_cast<int>(std::ceil(outlineWidth)) + 2;
    Coverage padded{ink.width + 2 * pad, ink.height + 2 * pad, {}};
    padded.values.resize(static_cast<size_t>(padded.width) * static_cast<size_t>(padded.height));
    for (int y = 0; y < padded.height; ++y) {
        for (int x = 0; x < padded.width; ++x) {
            // Coverage::at returns 0 outside the mask, so the border comes out empty.
            padded.values[static_cast<size_t>(y) * static_cast<size_t>(padded.width) + static_cast<size_t>(x)] = ink.at(x - pad, y - pad);
        }
    }
    // The mask is placed at whole pixels, so its centre can be off by up to half a pixel.
    const glm::ivec2 offset{static_cast<int>(std::lround(centre.x - static_cast<float>(padded.width) * 0.5f)),
                            static_cast<int>(std::lround(centre.y - static_cast<float>(padded.height) * 0.5f))};
    // The outline is drawn first and the fill over it, so only the part of the rim outside the
    // glyph body stays visible.
    if (outlineWidth > 0.0f) {
        image.blendCoverage(dilate(padded, outlineWidth), offset, outlineColour);
    }
    image.blendCoverage(padded, offset, fill);
}

} // namespace assets
