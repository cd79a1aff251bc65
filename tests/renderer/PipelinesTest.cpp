// The four pipelines on lavapipe with the validation layer watching: they build, and drawing with
// them gives the pixels the shaders promise (lighting, shadows, vertex colour or texture, debug
// views, HUD blending, particle puffs).
#include "HeadlessVulkan.h"

#include "Vulkan/Buffers.h"
#include "Vulkan/DescriptorSets.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/ShaderBlocks.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

// A linear RGBA target, so the expected texels are the shaders' outputs as they are.
constexpr VkFormat kLinearTarget = VK_FORMAT_R8G8B8A8_UNORM;

/// A host-visible buffer holding a copy of `data` (an array or a uniform block).
template <typename T>
VulkanBuffer bufferOf(VulkanVars& vars, const T& data, VkBufferUsageFlags usage)
{
    // sizeof(data) takes the whole object, so an array argument uploads every element
    // (FullScreenQuad::positions is 12 floats, 48 bytes). Passing a pointer instead would upload
    // only the pointer's size.
    return createAndUploadIntoHostCoherentBuffer(vars, &data, sizeof(data), usage);
}

void expectNoValidationMessages(const HeadlessVulkan& renderer)
{
    // An ASSERT inside this helper returns only from the helper. Without the layer there are no
    // messages to check, and the test is marked failed.
    ASSERT_TRUE(renderer.validationEnabled()) << "the Khronos validation layer is not installed";
    for (const std::string& message : renderer.validationMessages()) {
        ADD_FAILURE() << message;
    }
}

// A creator that returned normally must have filled all three handles of its VulkanPipeline.
void expectComplete(const VulkanPipeline& pipeline, const char* name)
{
    EXPECT_NE(pipeline.pipeline, VK_NULL_HANDLE) << name;
    EXPECT_NE(pipeline.layout, VK_NULL_HANDLE) << name;
    EXPECT_NE(pipeline.descriptorSetLayout, VK_NULL_HANDLE) << name;
}

/// Every channel of `actual` within 2 of `expected` (8-bit rounding on the way out).
void expectPixel(const std::vector<int>& actual, const std::array<int, 4>& expected, const std::string& what)
{
    // Compared channel by channel in RGBA order; actual must hold at least four values.
    for (size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], 2) << what << ", channel " << c;
    }
}

// The parameter picks the device: true builds it with the extensions as the game chooses, and
// false builds it without extended dynamic state.
class AllPipelines : public testing::TestWithParam<bool> {};

TEST_P(AllPipelines, BuildInTheGameOrderWithoutAnyValidationMessage)
{
    HeadlessVulkan renderer(true, GetParam() ? HeadlessVulkan::Extensions::AS_THE_GAME_CHOOSES
                                             : HeadlessVulkan::Extensions::WITHOUT_DYNAMIC_STATE);
    renderer.createRenderTargets(kLinearTarget);
    // Checks that the device really came up with or without extended dynamic state, so the
    // creators take the branch the parameter names.
    ASSERT_EQ(renderer.vars().extendedDynamicState3Enabled, GetParam());
    // Stdout is captured around createAllPipelines, and the empty-output check below requires that
    // building all four pipelines prints nothing.
    testing::internal::CaptureStdout();
    createAllPipelines(renderer.vars());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "");
    expectComplete(renderer.vars().sceneObjectPipeline, "scene objects");
    expectComplete(renderer.vars().smokeParticlePipeline, "smoke particles");
    expectComplete(renderer.vars().shadowPipeline, "shadow");
    expectComplete(renderer.vars().hudPipeline, "HUD");
    // Destroyed before the messages are read, so reports raised during destruction are caught too.
    destroyAllPipelines(renderer.vars());
    expectNoValidationMessages(renderer);
}

// Without the extensions the device has no dynamic polygon or cull mode: a pipeline that still
// asked for them would be reported by the validation layer.
INSTANTIATE_TEST_SUITE_P(Device, AllPipelines, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two instances after the device setting instead of the
                             // default index suffixes.
                             return info.param ? std::string("WithExtendedDynamicState") : std::string("WithoutExtendedDynamicState");
                         });

TEST(GameDevicePipelines, BuildAgainstTheGameRenderPasses)
{
    // The game's own device creation, main render pass (sRGB colour) and shadow render pass.
    HeadlessVulkan vulkan(true);
    // No format or extent is given here, so the render targets are made as the game makes them.
    vulkan.createRenderTargets();
    ASSERT_TRUE(vulkan.validationEnabled()) << "the Khronos validation layer is not installed";
    createAllPipelines(vulkan.vars());
    expectComplete(vulkan.vars().sceneObjectPipeline, "scene objects");
    expectComplete(vulkan.vars().smokeParticlePipeline, "smoke particles");
    expectComplete(vulkan.vars().shadowPipeline, "shadow");
    expectComplete(vulkan.vars().hudPipeline, "HUD");
    destroyAllPipelines(vulkan.vars());
    for (const std::string& message : vulkan.validationMessages()) {
        ADD_FAILURE() << message;
    }
}

// ---- Scene objects and shadows ------------------------------------------------------------------

constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

/// A square filling the whole target at depth 0.5 (model and view-projection are identities), its
/// normal pointing at the light, drawn counter-clockwise so back-face culling keeps it.
struct FullScreenQuad {
    // Four corners at z 0.5. With every matrix the identity they reach clip space unchanged with w
    // 1, giving depth 0.5 across the whole target.
    static constexpr float positions[12] = {-1, -1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, 1, 0.5f};
    // Each normal is (1/√2, 1/√2, 0), unit length and pointing diagonally between +x and +y.
    static constexpr float normals[12] = {0.70710678f, 0.70710678f, 0, 0.70710678f, 0.70710678f, 0,
                                          0.70710678f, 0.70710678f, 0, 0.70710678f, 0.70710678f, 0};
    static constexpr float colors[12] = {1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 1, 0.5f, 0.25f};
    // Three floats per vertex even though only (0.5, 0.5) is used, because texcoords take the
    // third stream, whose binding has the 12-byte stride of colours.
    static constexpr float texcoords[12] = {0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    // Two triangles over the four corners, 0-2-1 and 1-2-3, six indices in all.
    static constexpr uint32_t indices[6] = {0, 2, 1, 1, 2, 3};
};

// The cases' expected values show that material's first component weights ambient light and its
// second diffuse light, and that a color with zero alpha leaves the result unchanged.
struct SceneCase {
    const char* name;
    glm::vec4 material;
    glm::vec4 color;
    bool vertexColors;
    bool occluded;       ///< an occluder between the quad and the light in the shadow map
    int32_t drawNormals;
    std::array<int, 4> expected;
};

TEST(SceneObjectPipeline, LightsShadowsAndColoursTheSurface)
{
    // Vertex colour (1, 0.5, 0.25), texture (200, 100, 50); light intensities: ambient 0.35,
    // diffuse 0.75; the surface faces the light squarely.
    const SceneCase cases[] = {
        // name                       material          color             vertex occluded normals expected
        {"ambient only", {1, 0, 0, 1}, {0, 0, 0, 0}, true, false, 0, {89, 45, 22, 255}},
        {"diffuse, lit", {0, 1, 0, 1}, {0, 0, 0, 0}, true, false, 0, {191, 96, 48, 255}},
        {"diffuse, in shadow", {0, 1, 0, 1}, {0, 0, 0, 0}, true, true, 0, {0, 0, 0, 255}},
        {"ambient survives shadow", {1, 1, 0, 1}, {0, 0, 0, 0}, true, true, 0, {89, 45, 22, 255}},
        {"colour multiplied in", {1, 0, 0, 1}, {0.5f, 1, 0, 1}, true, false, 0, {45, 45, 0, 255}},
        {"colour with zero alpha ignored", {1, 0, 0, 1}, {0.5f, 1, 0, 0}, true, false, 0, {89, 45, 22, 255}},
        {"texture without vertex colours", {0, 1, 0, 1}, {0, 0, 0, 0}, false, false, 0, {150, 75, 38, 255}},
        {"normals as colour", {0, 1, 0, 1}, {0, 0, 0, 0}, true, false, 1, {218, 218, 128, 255}},
    };

    HeadlessVulkan renderer;
    renderer.createRenderTargets(kLinearTarget);
    VulkanVars& vars = renderer.vars();
    // Asserted because the draw loop calls cmdSetPolygonMode and cmdSetCullMode, which the
    // pipeline is built to expect only when this flag is on.
    ASSERT_TRUE(vars.extendedDynamicState3Enabled) << "the draws below set polygon and cull mode";
    createSceneObjectPipelines(vars);
    // The shadow pipeline is needed for the occluded cases, which draw into the shadow map before
    // the main pass samples it.
    createSceneObjectShadowPipeline(vars);

    // Geometry and texture are uploaded once and shared by every case; only the two uniform
    // buffers and the descriptor sets are made per case.
    VulkanBuffer positions = bufferOf(vars, FullScreenQuad::positions, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer normals = bufferOf(vars, FullScreenQuad::normals, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer colors = bufferOf(vars, FullScreenQuad::colors, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer texcoords = bufferOf(vars, FullScreenQuad::texcoords, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer indices = bufferOf(vars, FullScreenQuad::indices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    VulkanImageAndView texture = renderer.createTexture(200, 100, 50, 255);

    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised so the fields the case does not set, padding included, start at zero.
        SceneObjectUniforms uniforms{};
        uniforms.color = c.color;
        uniforms.model = glm::mat4(1.0f);
        uniforms.normalMatrix = glm::mat4(1.0f);
        uniforms.viewProjection = glm::mat4(1.0f);
        uniforms.cameraPosition = glm::vec4(0, 0, -10, 1);
        uniforms.material = c.material;
        uniforms.lightSpace = glm::mat4(1.0f); // the quad lands on the shadow map at depth 0.5
        uniforms.drawNormals = c.drawNormals;
        uniforms.hasVertexColors = c.vertexColors ? 1 : 0;
        // The occluder: the same square, nearer to the light (depth 0.25).
        SceneObjectShadowUniforms occluder = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, 0.5f));

        // The occluder's scale halves z, moving the same square from depth 0.5 to 0.25, nearer the
        // light than the quad the main pass shades.
        VulkanBuffer uniformBuffer = bufferOf(vars, uniforms, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        VulkanBuffer shadowBuffer = bufferOf(vars, occluder, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        const VkDescriptorSet set =
            allocDescriptorSet(vars.device, vars.descriptorPool, vars.sceneObjectPipeline.descriptorSetLayout);
        // Writes the scene's uniform buffer, the texture with the shared sampler, and the shadow
        // map with its own sampler into the set.
        writeDescriptorSet(vars.device, set, uniformBuffer.buffer, texture.view, vars.sampler, vars.shadowMapImageView,
                           vars.shadowMapSampler);
        const VkDescriptorSet shadowSet = allocDescriptorSet(vars.device, vars.descriptorPool, vars.shadowPipeline.descriptorSetLayout);
        writeDescriptorSet(vars.device, shadowSet, shadowBuffer.buffer);

        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            const VkDeviceSize offset = 0;
            // The shadow pass is begun and ended in every case, occluded or not, so the shadow map
            // is ready to be sampled by the main pass.
            renderer.beginShadowPass(commandBuffer);
            if (c.occluded) {
                vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.shadowPipeline.pipeline);
                vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.shadowPipeline.layout, 0, 1,
                                        &shadowSet, 0, nullptr);
                vkCmdBindVertexBuffers(commandBuffer, 0, 1, &positions.buffer, &offset);
                vkCmdBindIndexBuffer(commandBuffer, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
                vkCmdDrawIndexed(commandBuffer, 6, 1, 0, 0, 0);
            }
            vkCmdEndRenderPass(commandBuffer);

            renderer.beginMainPass(commandBuffer, kBlack);
            // Both modes must be set before drawing, because this pipeline declares them dynamic
            // when the device has the extensions.
            vars.cmdSetPolygonMode(commandBuffer, VK_POLYGON_MODE_FILL);
            vars.cmdSetCullMode(commandBuffer, VK_CULL_MODE_BACK_BIT);
            vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.sceneObjectPipeline.layout, 0, 1, &set, 0,
                                    nullptr);
            vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.sceneObjectPipeline.pipeline);
            // Binding 2 takes vertex colours or texture coordinates, matching hasVertexColors in
            // the uniforms.
            const VkBuffer streams[3] = {positions.buffer, normals.buffer, c.vertexColors ? colors.buffer : texcoords.buffer};
            const VkDeviceSize offsets[3] = {0, 0, 0};
            vkCmdBindVertexBuffers(commandBuffer, 0, 3, streams, offsets);
            vkCmdBindIndexBuffer(commandBuffer, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(commandBuffer, 6, 1, 0, 0, 0);
            vkCmdEndRenderPass(commandBuffer);
        });
        const std::vector<uint8_t> image = renderer.readColorTarget();
        // Worked numbers: ambient alone gives 0.35 × (1, 0.5, 0.25) × 255 = (89, 45, 22), and
        // diffuse alone gives 0.75 × the same = (191, 96, 48). Colour (0.5, 1, 0) scales the
        // ambient result to (45, 45, 0). The texture with diffuse gives 0.75 × (200, 100, 50) =
        // (150, 75, 38). Normals map as n × 0.5 + 0.5, so 0.7071 gives 218 and 0 gives 128.
        expectPixel(renderer.pixel(image, 32, 32), c.expected, c.name);
        // The per-case buffers are destroyed only after the image for this case has been read
        // back.
        destroyBuffer(vars, uniformBuffer);
        destroyBuffer(vars, shadowBuffer);
    }

    renderer.destroyTexture(texture);
    for (VulkanBuffer* buffer : {&positions, &normals, &colors, &texcoords, &indices}) {
        destroyBuffer(vars, *buffer);
    }
    destroyPipeline(vars, vars.sceneObjectPipeline);
    destroyPipeline(vars, vars.shadowPipeline);
    expectNoValidationMessages(renderer);
}

TEST(SceneObjectPipeline, WithoutExtendedDynamicStateDrawsFilledAndCulledWithNothingToSet)
{
    // The device offers the extensions, but the flag is off: the pipeline must not expect the
    // polygon and cull mode to be set (the validation layer reports a draw that lacks them).
    HeadlessVulkan renderer;
    renderer.createRenderTargets(kLinearTarget);
    VulkanVars& vars = renderer.vars();
    // The flag is cleared after the device is made, so the creator builds the pipeline without
    // dynamic polygon or cull mode and the draws below set neither.
    vars.extendedDynamicState3Enabled = false;
    createSceneObjectPipelines(vars);

    SceneObjectUniforms uniforms{};
    // The other uniforms stay zero. color's alpha is 0, so it is ignored, and material (1, 0, 0,
    // 1) leaves only ambient light: 0.35 × (1, 0.5, 0.25) × 255 = (89, 45, 22).
    uniforms.model = uniforms.normalMatrix = uniforms.viewProjection = uniforms.lightSpace = glm::mat4(1.0f);
    uniforms.material = glm::vec4(1, 0, 0, 1);
    uniforms.hasVertexColors = 1;
    VulkanBuffer uniformBuffer = bufferOf(vars, uniforms, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    VulkanBuffer positions = bufferOf(vars, FullScreenQuad::positions, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer normals = bufferOf(vars, FullScreenQuad::normals, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer colors = bufferOf(vars, FullScreenQuad::colors, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    // The front face first, then the same square wound the other way (culled away).
    const uint32_t frontThenBack[12] = {0, 2, 1, 1, 2, 3, 0, 1, 2, 1, 3, 2};
    // Indices 6 to 11 reverse each triangle's winding, so the same square seen from the back is
    // culled by the pipeline's fixed back-face culling.
    VulkanBuffer indices = bufferOf(vars, frontThenBack, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    // A black opaque texture, there only to fill the descriptor set's image binding.
    VulkanImageAndView texture = renderer.createTexture(0, 0, 0, 255);
    const VkDescriptorSet set = allocDescriptorSet(vars.device, vars.descriptorPool, vars.sceneObjectPipeline.descriptorSetLayout);
    writeDescriptorSet(vars.device, set, uniformBuffer.buffer, texture.view, vars.sampler, vars.shadowMapImageView,
                       vars.shadowMapSampler);

    // firstIndex 0 draws the front-facing pair and 6 draws the back-facing pair, each in its own
    // submission cleared to black.
    for (uint32_t firstIndex : {0u, 6u}) {
        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            renderer.beginShadowPass(commandBuffer); // leaves the shadow map ready to be sampled
            vkCmdEndRenderPass(commandBuffer);
            renderer.beginMainPass(commandBuffer, kBlack);
            vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.sceneObjectPipeline.layout, 0, 1, &set, 0,
                                    nullptr);
            vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.sceneObjectPipeline.pipeline);
            const VkBuffer streams[3] = {positions.buffer, normals.buffer, colors.buffer};
            const VkDeviceSize offsets[3] = {0, 0, 0};
            vkCmdBindVertexBuffers(commandBuffer, 0, 3, streams, offsets);
            vkCmdBindIndexBuffer(commandBuffer, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(commandBuffer, 6, 1, firstIndex, 0, 0);
            vkCmdEndRenderPass(commandBuffer);
        });
        const std::vector<uint8_t> image = renderer.readColorTarget();
        const bool front = firstIndex == 0;
        // The front face shows the ambient-only colour; the culled back face leaves the black
        // clear colour.
        expectPixel(renderer.pixel(image, 32, 32), front ? std::array<int, 4>{89, 45, 22, 255} : std::array<int, 4>{0, 0, 0, 255},
                    front ? "front face" : "back face");
    }

    renderer.destroyTexture(texture);
    for (VulkanBuffer* buffer : {&uniformBuffer, &positions, &normals, &colors, &indices}) {
        destroyBuffer(vars, *buffer);
    }
    destroyPipeline(vars, vars.sceneObjectPipeline);
    expectNoValidationMessages(renderer);
}

// ---- HUD ----------------------------------------------------------------------------------------

TEST(HUDPipeline, PlacesTheQuadAndBlendsTheTextureByItsAlpha)
{
    HeadlessVulkan renderer;
    renderer.createRenderTargets(kLinearTarget);
    VulkanVars& vars = renderer.vars();
    createHUDPipeline(vars);

    // Two floats per corner, matching the HUD's 8-byte position and texture-coordinate streams.
    const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Two triangles, 0-2-3 and 3-1-0, covering the square.
    const uint32_t quadIndices[6] = {0, 2, 3, 3, 1, 0};
    VulkanBuffer positions = bufferOf(vars, corners, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer texcoords = bufferOf(vars, uvs, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    VulkanBuffer indices = bufferOf(vars, quadIndices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    // Green at alpha 128, about 0.502, so blending mixes it roughly half and half with the red
    // background.
    VulkanImageAndView halfGreen = renderer.createTexture(0, 255, 0, 128);
    const VkDescriptorSet set = allocDescriptorSet(vars.device, vars.descriptorPool, vars.hudPipeline.descriptorSetLayout);
    writeHUDDescriptorSet(vars.device, set, halfGreen.view, vars.sampler);

    struct HudCase {
        const char* name;
        int32_t hasTexture;
        glm::vec4 color;
        std::array<int, 4> inside;
    };
    // With alpha 128/255: red is 255 × (1 − 0.502) = 127, green is 255 × 0.502 = 128, and alpha is
    // 128 from the one and zero alpha factors. The flat case is opaque blue.
    const HudCase cases[] = {
        {"texture blended by its alpha", 1, {1, 1, 1, 1}, {127, 128, 0, 128}},
        {"flat colour without a texture", 0, {0, 0, 1, 1}, {0, 0, 255, 255}},
    };
    // A red clear colour, so every pixel outside the quad must stay (255, 0, 0, 255).
    const float red[4] = {1, 0, 0, 1};
    for (const HudCase& c : cases) {
        HUDPushConstants constants{};
        // A quad of half-size 0.25 centred at (0.5, 0.5): the lower right quarter's middle.
        constants.transform = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0)), glm::vec3(0.25f, 0.25f, 1));
        // Scaling by 0.25 and then translating by 0.5 puts the quad's corners −1 and 1 at 0.25 and
        // 0.75 in normalised device coordinates on both axes.
        constants.color = c.color;
        constants.hasTexture = c.hasTexture;
        renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
            renderer.beginMainPass(commandBuffer, red);
            vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.hudPipeline.pipeline);
            vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.hudPipeline.layout, 0, 1, &set, 0, nullptr);
            const VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(commandBuffer, 0, 1, &positions.buffer, &offset);
            // Positions go to binding 0 and texture coordinates to binding 1, the two streams the
            // HUD pipeline reads.
            vkCmdBindVertexBuffers(commandBuffer, 1, 1, &texcoords.buffer, &offset);
            vkCmdBindIndexBuffer(commandBuffer, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            // The stage flags and size must fit the layout's single push-constant range for the
            // vertex and fragment stages.
            vkCmdPushConstants(commandBuffer, vars.hudPipeline.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(constants), &constants);
            vkCmdDrawIndexed(commandBuffer, 6, 1, 0, 0, 0);
            vkCmdEndRenderPass(commandBuffer);
        });
        const std::vector<uint8_t> image = renderer.readColorTarget();
        // Pixels 48 and 41 lie inside the quad, 41 just past its inner corner; pixels 30 and 16
        // lie outside it.
        expectPixel(renderer.pixel(image, 48, 48), c.inside, std::string(c.name) + ", inside");
        expectPixel(renderer.pixel(image, 41, 41), c.inside, std::string(c.name) + ", near the inner corner");
        expectPixel(renderer.pixel(image, 30, 48), {255, 0, 0, 255}, std::string(c.name) + ", left of the quad");
        expectPixel(renderer.pixel(image, 16, 16), {255, 0, 0, 255}, std::string(c.name) + ", far away");
    }

    renderer.destroyTexture(halfGreen);
    for (VulkanBuffer* buffer : {&positions, &texcoords, &indices}) {
        destroyBuffer(vars, *buffer);
    }
    destroyPipeline(vars, vars.hudPipeline);
    expectNoValidationMessages(renderer);
}

// ---- Smoke particles ----------------------------------------------------------------------------

TEST(SmokeParticlePipeline, DrawsEachParticleAsARoundCameraFacingPuff)
{
    HeadlessVulkan renderer;
    renderer.createRenderTargets(kLinearTarget);
    VulkanVars& vars = renderer.vars();
    createSmokeParticlePipeline(vars);

    // Two particles in front of the camera: a large opaque one at the centre, and one that has
    // faded out completely at the upper left.
    ParticleRecord particles[2]{};
    // Both particles sit at view depth −2, which the projection below maps to depth 0.5.
    particles[0].position = glm::vec3(0, 0, -2);
    particles[0].color = glm::vec4(1, 1, 1, 1);
    particles[0].size = 0.5f;
    particles[0].lifetime = 1;
    particles[1] = particles[0];
    particles[1].position = glm::vec3(-0.5f, 0.5f, -2);
    // The second record copies the first and differs only in position and zero alpha.
    particles[1].color.a = 0;
    ParticleCameraUniforms camera{};
    camera.view = glm::mat4(1.0f);
    // Orthographic, y down: view x and y -1..1 fill the target, depth -1..-3 maps to 0..1.
    camera.projection = glm::mat4(1.0f);
    // Worked numbers: clip y = −y flips the image. Clip z = −0.5 × z − 0.5, so z −1 gives 0, −2
    // gives 0.5 and −3 gives 1. w stays 1, so the projection is orthographic.
    camera.projection[1][1] = -1.0f;
    camera.projection[2][2] = -0.5f;
    camera.projection[3][2] = -0.5f;

    VulkanBuffer cameraBuffer = bufferOf(vars, camera, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    VulkanBuffer particleBuffer = bufferOf(vars, particles, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    const VkDescriptorSet set = allocDescriptorSet(vars.device, vars.descriptorPool, vars.smokeParticlePipeline.descriptorSetLayout);
    // Binding 0 holds the camera uniforms and binding 1 the particle records, written as a uniform
    // and a storage buffer respectively.
    const VkDescriptorBufferInfo buffers[2] = {{cameraBuffer.buffer, 0, VK_WHOLE_SIZE}, {particleBuffer.buffer, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet writes[2] = {};
    for (uint32_t binding = 0; binding < 2; ++binding) {
        writes[binding].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[binding].dstSet = set;
        writes[binding].dstBinding = binding;
        writes[binding].descriptorCount = 1;
        writes[binding].descriptorType = binding == 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[binding].pBufferInfo = &buffers[binding];
    }
    vkUpdateDescriptorSets(vars.device, 2, writes, 0, nullptr);

    renderer.submitAndWait([&](VkCommandBuffer commandBuffer) {
        renderer.beginMainPass(commandBuffer, kBlack);
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.smokeParticlePipeline.pipeline);
        vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.smokeParticlePipeline.layout, 0, 1, &set, 0,
                                nullptr);
        // Two vertices and no vertex buffers: one point per particle, which the pipeline's
        // geometry stage turns into the quad drawn as a puff.
        vkCmdDraw(commandBuffer, 2, 1, 0, 0);
        vkCmdEndRenderPass(commandBuffer);
    });
    const std::vector<uint8_t> image = renderer.readColorTarget();
    // The puff covers pixels 16 to 48; its dense core is drawn solid in the particle's colour.
    expectPixel(renderer.pixel(image, 32, 32), {255, 255, 255, 255}, "centre");
    expectPixel(renderer.pixel(image, 36, 30), {255, 255, 255, 255}, "core");
    // The quad's corner lies outside the round puff.
    expectPixel(renderer.pixel(image, 17, 17), {0, 0, 0, 255}, "corner of the quad");
    // Pixel x 2 lies well outside the puff's 16 to 48 span.
    expectPixel(renderer.pixel(image, 2, 32), {0, 0, 0, 255}, "beside the puff");
    // The faded particle leaves nothing behind.
    expectPixel(renderer.pixel(image, 16, 16), {0, 0, 0, 255}, "faded particle");

    // Cleanup comes before expectNoValidationMessages, so the validation layer watches destruction
    // as well.
    destroyBuffer(vars, cameraBuffer);
    destroyBuffer(vars, particleBuffer);
    destroyPipeline(vars, vars.smokeParticlePipeline);
    expectNoValidationMessages(renderer);
}

} // namespace
