// Scene objects on a real (lavapipe) device: matrix rules, the bytes of the uniform blocks, and draws
// through the scene-object and shadow pipelines with the validation layer watching.

#include "SceneObject.h"

#include "HeadlessVulkan.h"
#include "SolidTexture.h"
#include "Vulkan/Pipelines.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

// At 64 x 64 the centre texel that renderCentre reads is row 32, column 32.
constexpr VkExtent2D kExtent{64, 64};

// glm matrices are indexed column first, so c picks the column and r the row; each of the 16
// elements must be within 1e-5, and a failure names the element.
void expectMatNear(const glm::mat4& actual, const glm::mat4& expected, const char* what)
{
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
        }
    }
}

// The bytes of a host-visible buffer.
std::vector<uint8_t> readBuffer(VulkanVars& vars, const VulkanBuffer& buffer)
{
    // Maps the whole buffer, copies it out and unmaps it, so it only works on host-visible memory.
    std::vector<uint8_t> bytes(buffer.size);
    void* mapped = nullptr;
    EXPECT_EQ(vkMapMemory(vars.device, buffer.memory, 0, buffer.size, 0, &mapped), VK_SUCCESS);
    std::memcpy(bytes.data(), mapped, bytes.size());
    vkUnmapMemory(vars.device, buffer.memory);
    return bytes;
}

// Each test gets a fresh headless device. SetUp builds the targets, both pipelines, two textures
// and two box meshes. TearDown releases them in reverse order, objects first, because they use the
// meshes, textures and pipelines.
class SceneObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.createRenderTargets(VK_FORMAT_B8G8R8A8_SRGB, kExtent);
        VulkanVars& v = vars();
        // The pipelines exist before any object is made or drawn.
        createSceneObjectPipelines(v);
        createSceneObjectShadowPipeline(v);

        // Two solid textures: slot 0 red, slot 1 green.
        v.textures.push_back(createSolidTexture(v, 1.0f, 0.0f, 0.0f));
        // A texture's slot is its push order, so only slots 0 and 1 exist;
        // MissingTextureSlotIsFatal relies on that.
        v.textures.push_back(createSolidTexture(v, 0.0f, 1.0f, 0.0f));

        box = createAndUploadIntoGpuMemory(v, createBoxGeometry(1.0f, 1.0f, 1.0f));
        // Same mesh as box, but with one blue colour per position; configure marks only such
        // meshes as coloured.
        GeometryData blueBox = createBoxGeometry(1.0f, 1.0f, 1.0f);
        blueBox.colors.assign(blueBox.positions.size(), glm::vec3(0.0f, 0.0f, 1.0f));
        colouredBox = createAndUploadIntoGpuMemory(v, blueBox);
    }

    void TearDown() override
    {
        VulkanVars& v = vars();
        // Waits until no submitted work still uses the buffers, images and pipelines destroyed
        // below.
        vkDeviceWaitIdle(v.device);
        for (SceneObject& object : objects) {
            object.destroy(v);
        }
        destroyGeometryGpuMemory(v, box);
        destroyGeometryGpuMemory(v, colouredBox);
        for (VulkanImageAndView& texture : v.textures) {
            destroySolidTexture(v, texture);
        }
        // Clearing the vector leaves no destroyed texture handles behind in vars.
        v.textures.clear();
        destroyPipeline(v, v.sceneObjectPipeline);
        destroyPipeline(v, v.shadowPipeline);
        // gtest evaluates the streamed message only on failure, so front() is reached only when
        // the list is non-empty.
        EXPECT_TRUE(gpu.validationMessages().empty()) << gpu.validationMessages().front();
    }

    VulkanVars& vars() { return gpu.vars(); }

    SceneObject& makeObject(Geometry& geometry, int textureIndex = 0)
    {
        // If the constructor throws, deque::emplace_back leaves the deque unchanged, so TearDown
        // never destroys a half-built object.
        objects.emplace_back(vars(), geometry, textureIndex);
        return objects.back();
    }

    // Renders the objects into the shadow map and the main pass from a camera at (0, 0, 3), then
    // returns the colour target's centre texel as (r, g, b).
    glm::ivec3 renderCentre()
    {
        VulkanVars& v = vars();
        const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0), glm::vec3(0, 1, 0));
        glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(45.0f), 1.0f, 0.1f, 20.0f);
        // Flipping the y scale makes the image upright in Vulkan's framebuffer space.
        projection[1][1] *= -1.0f; // Vulkan's y points down
        const glm::mat4 lightView = glm::lookAt(glm::vec3(10, 10, 0), glm::vec3(0), glm::vec3(0, 1, 0));
        // The light at (10, 10, 0) is about 14.1 from the origin, inside the 1 to 30 depth range,
        // and the ±5 box covers the unit box.
        const glm::mat4 lightSpace = glm::orthoRH_ZO(-5.0f, 5.0f, -5.0f, 5.0f, 1.0f, 30.0f) * lightView;
        for (SceneObject& object : objects) {
            // The two zeros leave drawNormals and drawTexcoords off, so the normal shaded colour
            // is drawn; UploadWritesBothBlocks shows the first is drawNormals.
            object.upload_to_gpu(v, projection * view, glm::vec3(0, 0, 3), 0, 0, lightSpace);
        }

        gpu.submitAndWait([&](VkCommandBuffer cmd) {
            // The shadow pass is recorded before the main pass in the same command buffer, so the
            // map is written before the main pass samples it.
            gpu.beginShadowPass(cmd);
            for (SceneObject& object : objects) {
                object.render_to_shadow_map(v);
            }
            vkCmdEndRenderPass(cmd);

            gpu.beginMainPass(cmd, v.clearValues[0].color.float32);
            // The dynamic-state commands are loaded only with the extension, so they are set only
            // then.
            if (v.extendedDynamicState3Enabled) {
                v.cmdSetPolygonMode(cmd, VK_POLYGON_MODE_FILL);
                v.cmdSetCullMode(cmd, VK_CULL_MODE_BACK_BIT);
            }
            for (SceneObject& object : objects) {
                object.render(v);
            }
            vkCmdEndRenderPass(cmd);
        });

        const std::vector<uint8_t> texels = gpu.readColorTarget();
        // For 64 x 64: 4 * (32 * 64 + 32) = 8320, the byte offset of the centre texel's blue
        // channel.
        const size_t centre = 4 * ((kExtent.height / 2) * kExtent.width + kExtent.width / 2);
        return {texels[centre + 2], texels[centre + 1], texels[centre]}; // B, G, R, A in memory
    }

    HeadlessVulkan gpu{true};
    Geometry box;
    Geometry colouredBox;
    std::deque<SceneObject> objects; // references stay valid as objects are added
};

} // namespace

TEST_F(SceneObjectTest, PositionAndRotationBuildTheModelMatrix)
{
    SceneObject& object = makeObject(box);
    // Only the position reaches the matrix here: the result is a pure translation.
    object.configure({1, 2, 3}, glm::vec4(1), glm::vec4(0.5f, 0.5f, 0.5f, 8));
    expectMatNear(object.uniforms.model, glm::translate(glm::mat4(1), {1, 2, 3}), "after configure");

    const glm::quat q = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 1, 0)));
    object.set_rotation(q);
    // The model matrix is translation times rotation, so the box rotates about its own centre.
    const glm::mat4 rotated = glm::translate(glm::mat4(1), {1, 2, 3}) * glm::mat4_cast(q);
    expectMatNear(object.uniforms.model, rotated, "after set_rotation");
    expectMatNear(object.uniforms.normalMatrix, glm::transpose(glm::inverse(rotated)), "normal matrix");

    // Euler angles are ignored: neither the rotation nor the matrix changes.
    object.set_rotation(glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(object.rotation, q);
    expectMatNear(object.uniforms.model, rotated, "after set_rotation(vec3)");

    // A new position rebuilds a pure translation; the quaternion is kept for readers.
    object.set_position({-4, 0, 5});
    expectMatNear(object.uniforms.model, glm::translate(glm::mat4(1), {-4, 0, 5}), "after set_position");
    expectMatNear(object.uniforms.normalMatrix, glm::transpose(glm::inverse(object.uniforms.model)), "normal matrix");
    EXPECT_EQ(object.rotation, q);

    object.move_by({1, 1, 1});
    // (-4, 0, 5) + (1, 1, 1) = (-3, 1, 6).
    EXPECT_EQ(object.position, glm::vec3(-3, 1, 6));
    expectMatNear(object.uniforms.model, glm::translate(glm::mat4(1), {-3, 1, 6}), "after move_by");
}

TEST_F(SceneObjectTest, ConfigureMarksOnlyColouredMeshes)
{
    SceneObject& textured = makeObject(box);
    SceneObject& coloured = makeObject(colouredBox);
    EXPECT_EQ(coloured.uniforms.hasVertexColors, 0); // nothing before configure

    const glm::vec4 color(0.2f, 0.4f, 0.6f, 1.0f), material(0.1f, 0.9f, 0.3f, 16.0f);
    textured.configure({0, 0, 0}, color, material);
    coloured.configure({0, 0, 0}, color, material);
    EXPECT_EQ(textured.uniforms.hasVertexColors, 0);
    EXPECT_EQ(coloured.uniforms.hasVertexColors, 1);
    EXPECT_EQ(coloured.uniforms.color, color);
    EXPECT_EQ(coloured.uniforms.material, material);
}

TEST_F(SceneObjectTest, UploadWritesBothBlocksAsTheyAreAtThatMoment)
{
    SceneObject& object = makeObject(colouredBox);
    object.configure({1, 0, -2}, glm::vec4(0.5f), glm::vec4(0.3f, 0.7f, 0.2f, 32.0f));
    object.set_rotation(glm::angleAxis(0.3f, glm::vec3(0, 1, 0)));

    const glm::mat4 viewProjection = glm::perspectiveRH_ZO(1.0f, 1.5f, 0.1f, 50.0f) *
                                     glm::lookAt(glm::vec3(3, 4, 5), glm::vec3(0), glm::vec3(0, 1, 0));
    const glm::mat4 lightSpace = glm::orthoRH_ZO(-10.0f, 10.0f, -10.0f, 10.0f, 1.0f, 32.0f) *
                                 glm::lookAt(glm::vec3(14, 14, 0), glm::vec3(0), glm::vec3(0, 1, 0));
    // Camera position (3, 4, 5), drawNormals 1, drawTexcoords 0.
    object.upload_to_gpu(vars(), viewProjection, {3, 4, 5}, 1, 0, lightSpace);

    EXPECT_EQ(object.uniforms.cameraPosition, glm::vec4(3, 4, 5, 1));
    EXPECT_EQ(object.uniforms.drawNormals, 1);
    EXPECT_EQ(object.uniforms.drawTexcoords, 0);
    const glm::mat4 modelAtUpload = object.uniforms.model;
    // The shadow block is the light-space matrix times the model matrix as it was at upload.
    expectMatNear(object.shadowUniforms, lightSpace * modelAtUpload, "shadow block");

    // The shadow block is one 4 x 4 float matrix, 64 bytes. The buffer sizes must match the CPU
    // structs for the byte comparisons below.
    ASSERT_EQ(object.uniformBuffer.size, 320u);
    ASSERT_EQ(object.shadowUniformBuffer.size, 64u);
    const SceneObjectUniforms uploaded = object.uniforms;
    const SceneObjectShadowUniforms uploadedShadow = object.shadowUniforms;

    // Moving the object afterwards changes the CPU copy only, until the next upload.
    object.move_by({0, 3, 0});
    // Reads after move_by; equal bytes show the buffers still hold the upload-time values.
    const std::vector<uint8_t> block = readBuffer(vars(), object.uniformBuffer);
    const std::vector<uint8_t> shadowBlock = readBuffer(vars(), object.shadowUniformBuffer);
    EXPECT_EQ(std::memcmp(block.data(), &uploaded, sizeof(uploaded)), 0);
    EXPECT_EQ(std::memcmp(shadowBlock.data(), &uploadedShadow, sizeof(uploadedShadow)), 0);
    // shadowUniforms is computed only at upload, so move_by leaves it unchanged too.
    expectMatNear(object.shadowUniforms, lightSpace * modelAtUpload, "shadow block after move_by");
}

TEST_F(SceneObjectTest, DrawsTextureOrVertexColoursAndSwitchesTexture)
{
    // The camera looks at the box's front face, which faces away from the light: ambient light only,
    // so the surface colour shows without highlights.
    SceneObject& object = makeObject(box, 0);
    object.configure({0, 0, 0}, glm::vec4(0), glm::vec4(1.0f, 1.0f, 0.0f, 1.0f));

    const glm::ivec3 red = renderCentre();
    // The wide margins allow for the ambient-only dimming; only the dominant channel is checked.
    EXPECT_GT(red.r, 60);
    EXPECT_LT(red.g, 10);
    EXPECT_LT(red.b, 10);

    // Switches the same object to slot 1, the green texture, without rebuilding it.
    object.upload_texture(vars(), 1);
    const glm::ivec3 green = renderCentre();
    EXPECT_GT(green.g, 60);
    EXPECT_LT(green.r, 10);

    // A coloured mesh in the same place shows its vertex colours, whatever its texture.
    object.destroy(vars());
    // Clearing the deque after destroy keeps TearDown from destroying the object a second time and
    // leaves only the coloured box in the scene.
    objects.clear();
    SceneObject& coloured = makeObject(colouredBox, 0);
    coloured.configure({0, 0, 0}, glm::vec4(0), glm::vec4(1.0f, 1.0f, 0.0f, 1.0f));
    const glm::ivec3 blue = renderCentre();
    EXPECT_GT(blue.b, 60);
    EXPECT_LT(blue.r, 10);
    EXPECT_LT(blue.g, 10);
}

TEST_F(SceneObjectTest, MissingTextureSlotIsFatal)
{
    testing::internal::CaptureStdout();
    // With two textures loaded, slot 5 fails in the constructor and slot 2 fails in
    // upload_texture.
    EXPECT_THROW(makeObject(box, 5), std::runtime_error);
    SceneObject& object = makeObject(box, 1);
    EXPECT_THROW(object.upload_texture(vars(), 2), std::runtime_error);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the constructor's message is checked; its text gives the missing slot and the count of
    // loaded textures.
    EXPECT_NE(out.find("ERROR:   Texture slot 5 does not exist: 2 textures are loaded."), std::string::npos) << out;
}
