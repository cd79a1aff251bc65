#pragma once
// Text from a TrueType font (DejaVu Sans Bold), rendered to coverage masks with stb_truetype.

#include "Image.h"

#include <filesystem>
#include <string>
#include <vector>

namespace assets {

class Font {
public:
    /// Reads the font file; throws when it cannot be read or parsed.
    explicit Font(const std::filesystem::path& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Renders `text` on one line, `pixelHeight` being the height of a capital letter in pixels and
    /// `xScale` a horizontal stretch (1 = the font's own shape). The mask is cropped to the ink.
    /// `inkTop`, when given, receives the distance (pixels) from the baseline down to the mask's
    /// top row (negative: the ink starts above the baseline).
    Coverage render(const std::string& text, float pixelHeight, float xScale = 1.0f, int* inkTop = nullptr) const;

    /// The largest capital height up to `pixelHeight` at which `text` is at most `maxWidth` pixels wide.
    float fitHeight(const std::string& text, float pixelHeight, float maxWidth, float xScale = 1.0f) const;

    /// Lays `text` over `image` with its ink centred on `centre`: a `fill`-coloured body with a
    /// `outlineColour` rim `outlineWidth` pixels wide (0 for none).
    void draw(Image& image, const std::string& text, glm::vec2 centre, float pixelHeight, glm::vec4 fill,
              glm::vec4 outlineColour = {0, 0, 0, 0}, float outlineWidth = 0.0f, float xScale = 1.0f) const;

    /// As draw(), but with the text's baseline at `baselineY` (its ink centred on `centreX`), so that
    /// glyphs drawn one by one line up as they would in a line of text.
    void drawOnBaseline(Image& image, const std::string& text, float centreX, float baselineY, float pixelHeight,
                        glm::vec4 fill, glm::vec4 outlineColour = {0, 0, 0, 0}, float outlineWidth = 0.0f,
                        float xScale = 1.0f) const;

private:
    void drawMask(Image& image, const Coverage& ink, glm::vec2 inkCentre, glm::vec4 fill, glm::vec4 outlineColour,
                  float outlineWidth) const;

    std::vector<unsigned char> m_data;
    struct State;
    State* m_state;
};

} // namespace assets
