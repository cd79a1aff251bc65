// The teapot's winding as Utils.h describes it, shown in pictures: drawn with the face culling the
// header names for a view, the teapot looks as it does without culling; culling the other face
// shows a different picture (the inside of the far wall), so the comparison can tell them apart.

#include "Utils.h"

#include "LibraryOnAWindow.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <sstream>
#include <string>

namespace {

constexpr uint32_t kSize = 256;
constexpr VkClearColorValue kBlack = {{0.0f, 0.0f, 0.0f, 1.0f}};

/// A vertex shader that takes the uploaded positions to clip space with `clip` and colours each
/// point by its position, so that the near wall and the far wall of the teapot differ in colour.
std::string vertexShader(const glm::mat4& clip)
{
    std::ostringstream source;
    source.precision(9);
    source << "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 0) out vec3 colour;\n"
           << "const mat4 clip = mat4(";
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) source << (column + row == 0 ? "" : ", ") << clip[column][row];
    }
    source << ");\nvoid main() {\n    gl_Position = clip * vec4(position, 1);\n    colour = position + vec3(0.5);\n}\n";
    return source.str();
}

constexpr const char* kColourShader = "#version 450\nlayout(location = 0) in vec3 colour;\nlayout(location = 0) out vec4 color;\n"
                                      "void main() { color = vec4(colour, 1); }\n";

/// Pixels of the teapot (any pixel not of the black background in either picture) and how many of
/// them differ between the two pictures.
struct Difference {
    int teapotPixels = 0;
    int differing = 0;
};

Difference compare(const Screenshot& a, const Screenshot& b)
{
    Difference difference;
    const std::array<uint8_t, 3> background = {0, 0, 0};
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.pixel(x, y) == background && b.pixel(x, y) == background) continue;
            ++difference.teapotPixels;
            if (a.pixel(x, y) != b.pixel(x, y)) ++difference.differing;
        }
    }
    return difference;
}

struct ViewCase {
    const char* what;
    glm::mat4 clip;          // uploaded position to clip space
    VkCullModeFlags named;   // the face Utils.h says to cull for this view
    VkCullModeFlags other;   // the opposite face
};

std::vector<ViewCase> viewCases()
{
    // A right-handed look-at camera, slightly above and to the side, with a Vulkan projection
    // (depth 0 to 1, y flipped so that the picture is upright): no mirror.
    glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(40.0f), 1.0f, 0.1f, 10.0f);
    projection[1][1] *= -1.0f;
    const glm::mat4 camera = projection * glm::lookAt(glm::vec3(0.8f, 0.9f, 2.2f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));

    // Straight to clip space as the built-in pipeline does, (x, -y, z), with z moved into the depth
    // range 0 to 1 (a positive scale and a shift, which keep the winding).
    glm::mat4 straight(1.0f);
    straight[1][1] = -1.0f;
    straight[2][2] = 0.5f;
    straight[3][2] = 0.5f;

    return {{"a camera that does not mirror", camera, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT},
            {"positions straight to clip space", straight, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT}};
}

class TeapotCulling : public LibraryOnAWindow {
protected:
    TeapotCulling() : LibraryOnAWindow(kSize, kSize, true, kBlack) {}

    /// One frame with the teapot drawn by a pipeline of the given view and culling, saved with
    /// appSaveScreenshot before it is presented and read back.
    Screenshot draw(const glm::mat4& clip, VkCullModeFlags cullMode)
    {
        const std::string vertex = vertexShader(clip);
        GfxGraphicsPipelineConfig config;
        config.vertexShader = vertex.c_str();
        config.fragmentShader = kColourShader;
        config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
        config.cullMode = cullMode;
        const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, true);
        EXPECT_NE(pipeline, VK_NULL_HANDLE);

        gfxWaitForNextSwapchainImage();
        gfxStartRecordingCommands();
        appDrawTeapot(pipeline);
        gfxEndRecordingCommands();
        const Screenshot shot = saveAndPresent();

        vkDeviceWaitIdle(caller.gpu().device());
        gfxDestroyGraphicsPipeline(pipeline);
        return shot;
    }
};

} // namespace

TEST_F(TeapotCulling, TheNamedFaceCulledLooksLikeNoCullingAndTheOtherDoesNot)
{
    for (const ViewCase& view : viewCases()) {
        SCOPED_TRACE(view.what);
        const Screenshot unculled = draw(view.clip, VK_CULL_MODE_NONE);
        const Screenshot named = draw(view.clip, view.named);
        const Screenshot other = draw(view.clip, view.other);

        const Difference same = compare(unculled, named);
        const Difference wrong = compare(unculled, other);
        // The teapot fills a good part of the picture, so the comparisons are about something.
        ASSERT_GT(same.teapotPixels, static_cast<int>(kSize * kSize / 10));
        std::cout << view.what << ": named face culled differs in " << same.differing << " of " << same.teapotPixels
                  << " teapot pixels, the other face in " << wrong.differing << " of " << wrong.teapotPixels << std::endl;
        // Culling what the viewer cannot see changes nothing but a few pixels where the surface is
        // open and its inside shows: the thin lip of the rim seen from above, the spout's mouth.
        EXPECT_LE(same.differing, same.teapotPixels / 100);
        // Culling the faces turned to the viewer shows the far wall's inside nearly everywhere.
        EXPECT_GE(wrong.differing, wrong.teapotPixels / 2);
    }
}
