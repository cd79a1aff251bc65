/*
 * Implements coverage lookup, 8-bit RGBA pixel storage and anti-aliased drawing. Every shape fill
 * goes through fillShape, which tests a point predicate 4 x 4 times per pixel and passes the hit
 * fraction to blend. blend composites "over" with straight alpha, reading and writing through get
 * and set, which convert between bytes and 0..1 floats. dilate widens a mask and is used by text
 * outlines.
 */
#include "Image.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace assets {

float Coverage::at(int x, int y) const
{
    // Reads outside the mask return 0, so callers such as padding and dilate can sample past the
    // edges without checks.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0.0f;
    }
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// Every pixel goes through set, so the fill colour is clamped and rounded the same way as any
// drawn colour.
Image::Image(int width, int height, glm::vec4 fill)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            set(x, y, fill);
        }
    }
}

glm::vec4 Image::get(int x, int y) const
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4;
    // This only scales the bytes to 0..1, with no sRGB decoding.
    return glm::vec4{m_pixels[i], m_pixels[i + 1], m_pixels[i + 2], m_pixels[i + 3]} / 255.0f;
}

void Image::set(int x, int y, glm::vec4 colour)
{
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4;
    // Adding 0.5 before truncation rounds to nearest, so 0.5 becomes 128.
    const glm::vec4 c = glm::clamp(colour, 0.0f, 1.0f) * 255.0f + 0.5f;
    for (int k = 0; k < 4; ++k) {
        m_pixels[i + static_cast<size_t>(k)] = static_cast<uint8_t>(c[k]);
    }
}

void Image::blend(int x, int y, glm::vec4 colour, float coverage)
{
    // Pixels outside the picture and zero coverage leave the image untouched.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage <= 0.0f) {
        return;
    }
    const glm::vec4 under = get(x, y);
    const float a = colour.a * std::min(coverage, 1.0f);
    const float outAlpha = a + under.a * (1.0f - a);
    glm::vec3 rgb{0.0f};
    if (outAlpha > 0.0f) {
        // With straight alpha, colours are weighted by their alpha and divided by the result's
        // alpha. For example, red at alpha 0.5 over opaque blue gives alpha 1 and rgb (0.5, 0,
        // 0.5). The mixing is done directly on the encoded values.
        rgb = (glm::vec3(colour) * a + glm::vec3(under) * under.a * (1.0f - a)) / outAlpha;
    }
    set(x, y, glm::vec4{rgb, outAlpha});
}

void Image::fillShape(glm::vec2 min, glm::vec2 max, glm::vec4 colour, const std::function<bool(glm::vec2)>& inside)
{
    // The pixel range is rounded outward and clipped to the picture.
    const int x0 = std::max(0, static_cast<int>(std::floor(min.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(min.y)));
    const int x1 = std::min(m_width, static_cast<int>(std::ceil(max.x)));
    const int y1 = std::min(m_height, static_cast<int>(std::ceil(max.y)));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at the centres of a 4 x 4 sub-grid, at offsets 0.125, 0.375,
                    // 0.625 and 0.875.
                    const glm::vec2 p{static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f,
                                      static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f};
                    hits += inside(p) ? 1 : 0;
                }
            }
            // For example, 8 hits out of 16 gives coverage 0.5.
            blend(x, y, colour, static_cast<float>(hits) / 16.0f);
        }
    }
}

void Image::fillRect(glm::vec2 min, glm::vec2 max, glm::vec4 colour)
{
    // The test is half-open, matching fillShape's [min, max) convention.
    fillShape(min, max, colour, [&](glm::vec2 p) { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; });
}

void Image::fillRoundedRect(glm::vec2 min, glm::vec2 max, float radius, glm::vec4 colour)
{
    fillShape(min, max, colour, [&](glm::vec2 p) {
        // Clamping finds the nearest point of the rectangle shrunk by radius, and a sample within
        // radius of that point lies inside the rounded corner.
        const glm::vec2 inner = glm::clamp(p, min + radius, max - radius);
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y && glm::length(p - inner) <= radius;
    });
}

void Image::fillCircle(glm::vec2 centre, float radius, glm::vec4 colour)
{
    fillShape(centre - radius, centre + radius, colour, [&](glm::vec2 p) { return glm::length(p - centre) <= radius; });
}

void Image::fillLine(glm::vec2 from, glm::vec2 to, float width, glm::vec4 colour)
{
    const float r = width * 0.5f;
    const glm::vec2 d = to - from;
    // The lower bound stops a division by zero when from equals to, so a zero-length line draws a
    // disc.
    const float lengthSquared = std::max(glm::dot(d, d), 1e-12f);
    fillShape(glm::min(from, to) - r, glm::max(from, to) + r, colour, [&](glm::vec2 p) {
        // Clamping the projection to the segment is what gives the stroke its round ends.
        const float t = std::clamp(glm::dot(p - from, d) / lengthSquared, 0.0f, 1.0f);
        return glm::length(p - (from + d * t)) <= r;
    });
}

void Image::fillPolygon(const std::vector<glm::vec2>& points, glm::vec4 colour)
{
    if (points.size() < 3) {
        return;
    }
    glm::vec2 min = points[0], max = points[0];
    for (const glm::vec2& p : points) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    fillShape(min, max, colour, [&](glm::vec2 p) {
        bool inside = false;
        // This is an even-odd crossing test. j trails i, so the closing edge from the last point
        // to the first is included. The division runs only when the edge straddles p.y, so b.y -
        // a.y is never zero there.
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const glm::vec2 a = points[i], b = points[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
                inside = !inside;
            }
        }
        return inside;
    });
}

void Image::blendCoverage(const Coverage& mask, glm::ivec2 offset, glm::vec4 colour)
{
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            blend(offset.x + x, offset.y + y, colour, mask.at(x, y));
        }
    }
}

void Image::mirrorHorizontally()
{
    for (int y = 0; y < m_height; ++y) {
        // With an odd width the middle column stays where it is.
        for (int x = 0; x < m_width / 2; ++x) {
            const glm::vec4 left = get(x, y);
            set(x, y, get(m_width - 1 - x, y));
            set(m_width - 1 - x, y, left);
        }
    }
}

Coverage dilate(const Coverage& mask, float radius)
{
    Coverage result{mask.width, mask.height, std::vector<float>(mask.values.size(), 0.0f)};
    // The reach covers the radius plus the one-pixel fade. For example, with radius 2, weight is 1
    // at distance 2, 0.5 at 2.5 and 0 at 3.
    const int reach = static_cast<int>(std::ceil(radius)) + 1;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            float best = 0.0f;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    // A soft disc: full weight inside the radius, fading over the last pixel.
                    const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                    const float weight = std::clamp(radius + 1.0f - distance, 0.0f, 1.0f);
                    // Taking the maximum rather than a sum keeps the result no higher than the
                    // strongest nearby source value.
                    best = std::max(best, mask.at(x + dx, y + dy) * weight);
                }
            }
            result.values[static_cast<size_t>(y) * static_cast<size_t>(mask.width) + static_cast<size_t>(x)] = best;
        }
    }
    return result;
}

} // namespace assets
