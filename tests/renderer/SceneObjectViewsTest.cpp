// The scene objects' three views on a real (lavapipe) device: the lit picture, the normals view (N)
// and the texture-coordinate view (T) of a small scene with a textured, a vertex-coloured and a
// tinted object, a rotated one and shadows on the ground.
//
// Two kinds of check:
// - Pixel rules from a ray cast of the same meshes on the CPU: in the N view each pixel is
//   normal * 0.5 + 0.5 of the surface it shows, in the T view blue is 0 and red and green are the
//   fractions of the surface's third vertex stream (texture coordinates, or colours on a coloured
//   mesh).
// - All three views against the reference fragment shader (tests/renderer/reference), drawn by the
//   game's own pipeline creation with the reference swapped in (ShaderSwap).
#include "SceneObject.h"
#include "ShadowLight.h"

#include "HeadlessVulkan.h"
#include "ShaderSwap.h"
#include "Vulkan/Pipelines.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr VkExtent2D kExtent{128, 128};
constexpr VkClearColorValue kClear{{0.0f, 0.0f, 0.0f, 1.0f}};

enum View { LIT, NORMALS, TEXCOORDS };
const char* const kViewNames[] = {"lit", "normals (N)", "texture coordinates (T)"};

/// One picture, 4 bytes per texel in B, G, R, A order (the UNORM target keeps the shader's values).
struct Picture {
    std::vector<uint8_t> texels;

    std::array<int, 3> rgb(uint32_t x, uint32_t y) const
    {
        const size_t at = 4 * (size_t(y) * kExtent.width + x);
        return {texels[at + 2], texels[at + 1], texels[at]};
    }
};

/// What the ray through a pixel's centre meets first.
struct Hit {
    int object = -1;
    glm::vec3 faceNormal{0.0f}; ///< of the triangle, in world space
    glm::vec3 normal{0.0f};     ///< interpolated vertex normal, in world space, normalised
    glm::vec3 third{0.0f};      ///< interpolated third vertex stream: colour or (u, v, 0)
};

/// One object of the scene: its mesh in both memories and how it is placed and shaded.
struct Placement {
    GeometryData mesh;
    int textureSlot;
    glm::vec3 position;
    glm::vec4 color;
    glm::vec4 material;
    float yaw; ///< turned about +y with set_rotation when not 0
};

std::vector<Placement> scenePlacements()
{
    GeometryData colouredBox = createBoxGeometry(1.0f, 1.0f, 1.0f);
    for (const glm::vec3& p : colouredBox.positions) {
        colouredBox.colors.push_back(glm::vec3(0.1f) + 0.8f * (p + glm::vec3(0.5f))); // 0.1 to 0.9: no fraction wraps
    }
    const glm::vec4 shiny(0.4f, 0.8f, 0.6f, 24.0f);
    return {
        {createBoxGeometry(6.0f, 0.2f, 6.0f), 0, {0.0f, -0.6f, 0.0f}, glm::vec4(0.0f), glm::vec4(0.4f, 0.8f, 0.2f, 8.0f), 0.0f},
        {createBoxGeometry(1.0f, 1.0f, 1.0f), 1, {-1.1f, 0.0f, 0.3f}, glm::vec4(0.0f), shiny, 0.5f},
        {colouredBox, 0, {1.1f, 0.0f, 0.3f}, glm::vec4(0.0f), shiny, 0.0f},
        {createSphereGeometry(16, 12, 0.6f), 2, {0.0f, 0.1f, -1.0f}, glm::vec4(0.3f, 0.9f, 0.5f, 1.0f), shiny, 0.0f},
    };
}

class SceneObjectViews : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.createRenderTargets(VK_FORMAT_B8G8R8A8_UNORM, kExtent, kClear);
        VulkanVars& v = vars();
        // Slot 0 light grey, 1 red, 2 white.
        v.textures.push_back(gpu.createTexture(200, 200, 200, 255));
        v.textures.push_back(gpu.createTexture(230, 40, 30, 255));
        v.textures.push_back(gpu.createTexture(255, 255, 255, 255));

        placements = scenePlacements();
        for (const Placement& placement : placements) {
            meshes.push_back(createAndUploadIntoGpuMemory(v, placement.mesh));
        }
        const glm::vec3 eye(0.0f, 2.6f, 4.2f);
        cameraPosition = eye;
        glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(45.0f), 1.0f, 0.1f, 20.0f);
        projection[1][1] *= -1.0f; // Vulkan's y points down
        viewProjection = projection * glm::lookAt(eye, glm::vec3(0.0f, -0.1f, 0.0f), glm::vec3(0, 1, 0));
        // The game's light, its shadow box centred on the origin.
        lightSpace = shadowLightSpace(shadowLightProjection(), glm::vec3(0.0f));
    }

    void TearDown() override
    {
        VulkanVars& v = vars();
        vkDeviceWaitIdle(v.device);
        for (Geometry& mesh : meshes) {
            destroyGeometryGpuMemory(v, mesh);
        }
        for (VulkanImageAndView& texture : v.textures) {
            gpu.destroyTexture(texture);
        }
        v.textures.clear();
        clearShaderSwaps();
        EXPECT_TRUE(gpu.validationMessages().empty()) << gpu.validationMessages().front();
    }

    VulkanVars& vars() { return gpu.vars(); }

    /// The three views, drawn with the game's fragment shader or with the reference.
    std::array<Picture, 3> draw(bool withReference)
    {
        VulkanVars& v = vars();
        if (withReference) {
            EXPECT_TRUE(swapShader("assets/shaders/sceneobject.spirv.frag", SKIDMIRE_REFERENCE_SHADERS "/sceneobject_reference.spirv.frag"));
        }
        createSceneObjectPipelines(v);
        createSceneObjectShadowPipeline(v);
        clearShaderSwaps();

        std::deque<SceneObject> objects;
        models.resize(placements.size());
        for (size_t i = 0; i < placements.size(); ++i) {
            const Placement& placement = placements[i];
            SceneObject& object = objects.emplace_back(v, meshes[i], placement.textureSlot);
            object.configure(placement.position, placement.color, placement.material);
            if (placement.yaw != 0.0f) {
                object.set_rotation(glm::angleAxis(placement.yaw, glm::vec3(0, 1, 0)));
            }
            models[i] = {object.uniforms.model, object.uniforms.normalMatrix};
        }

        std::array<Picture, 3> pictures;
        for (View view : {LIT, NORMALS, TEXCOORDS}) {
            for (SceneObject& object : objects) {
                object.upload_to_gpu(v, viewProjection, cameraPosition, view == NORMALS, view == TEXCOORDS, lightSpace);
            }
            gpu.submitAndWait([&](VkCommandBuffer cmd) {
                gpu.beginShadowPass(cmd);
                for (SceneObject& object : objects) {
                    object.render_to_shadow_map(v);
                }
                vkCmdEndRenderPass(cmd);
                gpu.beginMainPass(cmd, kClear.float32);
                if (v.extendedDynamicState3Enabled) {
                    v.cmdSetPolygonMode(cmd, VK_POLYGON_MODE_FILL);
                    v.cmdSetCullMode(cmd, VK_CULL_MODE_BACK_BIT);
                }
                for (SceneObject& object : objects) {
                    object.render(v);
                }
                vkCmdEndRenderPass(cmd);
            });
            pictures[view].texels = gpu.readColorTarget();
        }

        vkDeviceWaitIdle(v.device);
        for (SceneObject& object : objects) {
            object.destroy(v);
        }
        destroyPipeline(v, v.sceneObjectPipeline);
        destroyPipeline(v, v.shadowPipeline);
        return pictures;
    }

    /// The first surface on the ray through the centre of pixel (x, y), from the meshes and the
    /// matrices the objects uploaded.
    std::optional<Hit> castRay(uint32_t x, uint32_t y) const
    {
        const glm::vec2 ndc((x + 0.5f) / kExtent.width * 2.0f - 1.0f, (y + 0.5f) / kExtent.height * 2.0f - 1.0f);
        const glm::mat4 inverse = glm::inverse(viewProjection);
        const glm::vec4 nearPoint = inverse * glm::vec4(ndc, 0.0f, 1.0f);
        const glm::vec4 farPoint = inverse * glm::vec4(ndc, 1.0f, 1.0f);
        const glm::vec3 origin = glm::vec3(nearPoint) / nearPoint.w;
        const glm::vec3 direction = glm::vec3(farPoint) / farPoint.w - origin;

        std::optional<Hit> nearest;
        float nearestDistance = 2.0f; // beyond the far plane
        for (size_t o = 0; o < placements.size(); ++o) {
            const GeometryData& mesh = placements[o].mesh;
            const glm::mat4& model = models[o].first;
            const glm::mat4& normalMatrix = models[o].second;
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                const uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
                const glm::vec3 p0 = glm::vec3(model * glm::vec4(mesh.positions[i0], 1.0f));
                const glm::vec3 e1 = glm::vec3(model * glm::vec4(mesh.positions[i1], 1.0f)) - p0;
                const glm::vec3 e2 = glm::vec3(model * glm::vec4(mesh.positions[i2], 1.0f)) - p0;
                // Moeller-Trumbore; only faces turned towards the camera (the pipeline culls the rest).
                const glm::vec3 p = glm::cross(direction, e2);
                const float determinant = glm::dot(e1, p);
                if (determinant <= 0.0f) {
                    continue;
                }
                const glm::vec3 s = origin - p0;
                const float b1 = glm::dot(s, p) / determinant;
                const glm::vec3 q = glm::cross(s, e1);
                const float b2 = glm::dot(direction, q) / determinant;
                const float distance = glm::dot(e2, q) / determinant;
                if (b1 < 0.0f || b2 < 0.0f || b1 + b2 > 1.0f || distance <= 0.0f || distance >= nearestDistance) {
                    continue;
                }
                nearestDistance = distance;
                const float b0 = 1.0f - b1 - b2;
                const std::vector<glm::vec3>& third = mesh.colors.empty() ? mesh.textureCoordinates : mesh.colors;
                const glm::vec3 normal = b0 * mesh.normals[i0] + b1 * mesh.normals[i1] + b2 * mesh.normals[i2];
                nearest = Hit{int(o), glm::normalize(glm::cross(e1, e2)),
                              glm::normalize(glm::vec3(normalMatrix * glm::vec4(normal, 0.0f))),
                              b0 * third[i0] + b1 * third[i1] + b2 * third[i2]};
            }
        }
        return nearest;
    }

    /// Every pixel whose 3 x 3 neighbourhood shows one smooth part of one object, with its hit: the
    /// pixels where the rasteriser and the ray cast must agree.
    std::vector<std::pair<glm::uvec2, Hit>> interiorPixels() const
    {
        std::vector<std::optional<Hit>> hits(size_t(kExtent.width) * kExtent.height);
        for (uint32_t y = 0; y < kExtent.height; ++y) {
            for (uint32_t x = 0; x < kExtent.width; ++x) {
                hits[size_t(y) * kExtent.width + x] = castRay(x, y);
            }
        }
        std::vector<std::pair<glm::uvec2, Hit>> interior;
        for (uint32_t y = 1; y + 1 < kExtent.height; ++y) {
            for (uint32_t x = 1; x + 1 < kExtent.width; ++x) {
                const std::optional<Hit>& centre = hits[size_t(y) * kExtent.width + x];
                bool smooth = centre.has_value();
                for (int dy = -1; dy <= 1 && smooth; ++dy) {
                    for (int dx = -1; dx <= 1 && smooth; ++dx) {
                        const std::optional<Hit>& other = hits[size_t(y + dy) * kExtent.width + (x + dx)];
                        smooth = other && other->object == centre->object && glm::dot(other->faceNormal, centre->faceNormal) > 0.8f;
                    }
                }
                if (smooth) {
                    interior.push_back({{x, y}, *centre});
                }
            }
        }
        return interior;
    }

    HeadlessVulkan gpu{true};
    std::vector<Placement> placements;
    std::vector<Geometry> meshes;
    std::vector<std::pair<glm::mat4, glm::mat4>> models; ///< model and normal matrix of each object
    glm::mat4 viewProjection{1.0f};
    glm::mat4 lightSpace{1.0f};
    glm::vec3 cameraPosition{0.0f};
};

int channel(float value)
{
    return int(std::lround(value * 255.0f));
}

} // namespace

TEST_F(SceneObjectViews, NormalsAndTextureCoordinatesShowTheSurface)
{
    const std::array<Picture, 3> pictures = draw(false);
    const std::vector<std::pair<glm::uvec2, Hit>> interior = interiorPixels();

    std::array<int, 4> pixelsPerObject{};
    int wrongNormals = 0;
    int wrongTexcoords = 0;
    std::string firstWrongNormal;
    std::string firstWrongTexcoord;
    for (const auto& [pixel, hit] : interior) {
        ++pixelsPerObject[size_t(hit.object)];
        const std::array<int, 3> n = pictures[NORMALS].rgb(pixel.x, pixel.y);
        const glm::vec3 expectedNormal = hit.normal * 0.5f + 0.5f;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(n[c] - channel(expectedNormal[c])) > 1) {
                ++wrongNormals;
                if (firstWrongNormal.empty()) {
                    firstWrongNormal = "first at " + std::to_string(pixel.x) + ", " + std::to_string(pixel.y);
                }
                break;
            }
        }

        // Near a whole number the fraction may wrap either way; such pixels prove nothing.
        const glm::vec2 fraction = glm::fract(glm::vec2(hit.third));
        if (glm::any(glm::lessThan(fraction, glm::vec2(0.01f))) || glm::any(glm::greaterThan(fraction, glm::vec2(0.99f)))) {
            continue;
        }
        const std::array<int, 3> t = pictures[TEXCOORDS].rgb(pixel.x, pixel.y);
        if (t[2] != 0 || std::abs(t[0] - channel(fraction.x)) > 2 || std::abs(t[1] - channel(fraction.y)) > 2) {
            ++wrongTexcoords;
            if (firstWrongTexcoord.empty()) {
                firstWrongTexcoord = "first at " + std::to_string(pixel.x) + ", " + std::to_string(pixel.y);
            }
        }
    }
    for (size_t object = 0; object < pixelsPerObject.size(); ++object) {
        EXPECT_GT(pixelsPerObject[object], 150) << "object " << object << " is hardly seen";
    }
    EXPECT_EQ(wrongNormals, 0) << "N view, " << firstWrongNormal;
    EXPECT_EQ(wrongTexcoords, 0) << "T view, " << firstWrongTexcoord;

    // Where nothing is drawn every view shows the clear colour.
    for (uint32_t y = 0; y < kExtent.height; y += 7) {
        for (uint32_t x = 0; x < kExtent.width; x += 7) {
            if (!castRay(x, y)) {
                for (const Picture& picture : pictures) {
                    EXPECT_EQ(picture.rgb(x, y), (std::array<int, 3>{0, 0, 0})) << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(SceneObjectViews, EveryViewAsTheReferenceShaderDrawsIt)
{
    const std::array<Picture, 3> reference = draw(true);
    const std::array<Picture, 3> game = draw(false);

    for (View view : {LIT, NORMALS, TEXCOORDS}) {
        int differing = 0;
        int largest = 0;
        for (uint32_t y = 0; y < kExtent.height; ++y) {
            for (uint32_t x = 0; x < kExtent.width; ++x) {
                const std::array<int, 3> a = reference[view].rgb(x, y);
                const std::array<int, 3> b = game[view].rgb(x, y);
                int difference = 0;
                for (int c = 0; c < 3; ++c) {
                    difference = std::max(difference, std::abs(a[c] - b[c]));
                }
                differing += difference > 0 ? 1 : 0;
                largest = std::max(largest, difference);
            }
        }
        EXPECT_EQ(largest, 0) << kViewNames[view] << " view: " << differing << " pixels differ";
    }

    // The comparison means something: the lit view has the objects' colours, lit and shadowed.
    const std::vector<std::pair<glm::uvec2, Hit>> interior = interiorPixels();
    int redPixels = 0;
    int greenPixels = 0;
    int darkestGround = 255;
    int brightestGround = 0;
    for (const auto& [pixel, hit] : interior) {
        const std::array<int, 3> c = game[LIT].rgb(pixel.x, pixel.y);
        redPixels += hit.object == 1 && c[0] > 2 * c[1] ? 1 : 0;
        greenPixels += hit.object == 3 && c[1] > c[0] && c[1] > c[2] ? 1 : 0;
        if (hit.object == 0) {
            darkestGround = std::min(darkestGround, c[1]);
            brightestGround = std::max(brightestGround, c[1]);
        }
    }
    EXPECT_GT(redPixels, 100);
    EXPECT_GT(greenPixels, 100);
    EXPECT_LT(darkestGround * 2, brightestGround) << "no shadow on the ground";
}
