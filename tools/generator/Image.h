#pragma once
// A small RGBA picture with anti-aliased drawing, enough for glyphs, HUD pictures, the tree texture
// and the video frames. Channels are 8-bit sRGB-encoded colour with straight (not premultiplied) alpha.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace assets {

/// Per-pixel coverage 0..1, e.g. of rendered text.
struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<float> values; ///< row-major, width x height

    float at(int x, int y) const;
};

class Image {
public:
    Image(int width, int height, glm::vec4 fill = {0, 0, 0, 0});

    int width() const { return m_width; }
    int height() const { return m_height; }
    /// RGBA bytes, row-major from the top row.
    const std::vector<uint8_t>& pixels() const { return m_pixels; }
    std::vector<uint8_t>& pixels() { return m_pixels; }

    glm::vec4 get(int x, int y) const;
    void set(int x, int y, glm::vec4 colour);
    /// Lays `colour` over the pixel with the given coverage (0..1), alpha compositing "over".
    void blend(int x, int y, glm::vec4 colour, float coverage);

    /// Covers every pixel for which `inside(point)` holds, sampled 4 x 4 times per pixel within the
    /// pixel rectangle [min, max) (clipped to the picture). Points are in pixels, y downwards.
    void fillShape(glm::vec2 min, glm::vec2 max, glm::vec4 colour, const std::function<bool(glm::vec2)>& inside);
    void fillRect(glm::vec2 min, glm::vec2 max, glm::vec4 colour);
    void fillRoundedRect(glm::vec2 min, glm::vec2 max, float radius, glm::vec4 colour);
    void fillCircle(glm::vec2 centre, float radius, glm::vec4 colour);
    /// A straight stroke with round ends.
    void fillLine(glm::vec2 from, glm::vec2 to, float width, glm::vec4 colour);
    /// A polygon (any winding, even-odd rule).
    void fillPolygon(const std::vector<glm::vec2>& points, glm::vec4 colour);
    /// Lays `colour` over the picture where `mask` covers it, the mask's top-left at `offset`.
    void blendCoverage(const Coverage& mask, glm::ivec2 offset, glm::vec4 colour);

    /// Mirrors the picture left to right.
    void mirrorHorizontally();

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

/// Widens a coverage mask by `radius` pixels (a disc-shaped maximum filter), for outlines.
Coverage dilate(const Coverage& mask, float radius);

} // namespace assets
