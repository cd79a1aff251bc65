/*
 * Creates and drives one drawable mesh instance on the GPU. Both constructors go through create,
 * which makes two host-coherent uniform buffers and two descriptor sets, a main set and a shadow
 * set, and points them at those buffers, the chosen texture and the shadow map. The placement
 * setters rebuild uniforms.model and its normal matrix on the CPU only. upload_to_gpu then adds
 * the frame's camera and light values, derives the shadow block from them and copies both blocks
 * into the buffers that render_to_shadow_map and render bind into vars.commandBuffer. destroy
 * releases the two buffers.
 */
#include "SceneObject.h"

#include "Vulkan/Buffers.h"
#include "Vulkan/DescriptorSets.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/TextureSlot.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr VkBufferUsageFlags kUniformUsage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

} // namespace

SceneObject::SceneObject(VulkanVars& vars, Geometry& geometry) : SceneObject(vars, geometry, 0) {}

SceneObject::SceneObject(VulkanVars& vars, Geometry& geometry, int textureIndex)
{
    create(vars, geometry, textureIndex);
}

void SceneObject::init(VulkanVars& vars, Geometry& geometry)
{
    // Placement survives a rebuild; everything the GPU sees is made afresh.
    const glm::vec3 keptPosition = position;
    const float keptYaw = yawAngle;
    const glm::quat keptRotation = rotation;
    create(vars, geometry, 0);
    position = keptPosition;
    yawAngle = keptYaw;
    rotation = keptRotation;
}

void SceneObject::create(VulkanVars& vars, Geometry& mesh, int textureIndex)
{
    const VulkanImageAndView& texture = textureSlot(vars, textureIndex);

    // Only the mesh's buffer handles and index count are kept; the object does not own or free
    // them.
    geometry = mesh;
    uniformBuffer = createHostCoherentBuffer(vars, sizeof(SceneObjectUniforms), kUniformUsage);
    shadowUniformBuffer = createHostCoherentBuffer(vars, sizeof(SceneObjectShadowUniforms), kUniformUsage);

    try {
        // Both sets come from the shared vars.descriptorPool, each shaped by its pipeline's
        // layout; kSceneObjectDescriptors counts what they take.
        descriptorSet = allocDescriptorSet(vars.device, vars.descriptorPool, vars.sceneObjectPipeline.descriptorSetLayout);
        shadowDescriptorSet = allocDescriptorSet(vars.device, vars.descriptorPool, vars.shadowPipeline.descriptorSetLayout);
    } catch (const diag::FatalError&) {
        // The run ends with this error; whoever catches it (a test) is not left the two buffers.
        destroy(vars);
        throw;
    }

    // The object block goes back to its defaults, so configure or a placement setter must run
    // before the first upload to give it a model matrix.
    uniforms = SceneObjectUniforms{};
    yawAngle = 0.0f;

    writeDescriptorSet(vars.device, shadowDescriptorSet, shadowUniformBuffer.buffer);
    // The main set binds the object block, the texture with vars.sampler, and the shadow map with
    // its own sampler.
    writeDescriptorSet(vars.device, descriptorSet, uniformBuffer.buffer, texture.view, vars.sampler,
                       vars.shadowMapImageView, vars.shadowMapSampler);
}

void SceneObject::configure(glm::vec3 newPosition, glm::vec4 color, glm::vec4 material)
{
    uniforms.color = color;
    position = newPosition;
    uniforms.material = material;
    // Set once and never cleared: a mesh does not lose its colours.
    if (geometry.colors.buffer != VK_NULL_HANDLE) {
        uniforms.hasVertexColors = 1;
    }
    yawAngle = 0.0f;
    update_model_matrix();
}

void SceneObject::set_position(glm::vec3 newPosition)
{
    position = newPosition;
    update_model_matrix();
}

void SceneObject::move_by(glm::vec3 delta)
{
    position += delta;
    update_model_matrix();
}

void SceneObject::set_rotation(glm::quat q)
{
    rotation = q;
    // Yaw is not applied here; with position (0,0,5) and a 90 degree turn about +y, the model
    // matrix rotates first and then moves by (0,0,5).
    uniforms.model = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(q);
    updateNormalMatrix();
}

void SceneObject::set_rotation(glm::vec3 /*eulerAngles*/) {}

void SceneObject::update_model_matrix()
{
    // With position (2,0,3) and yaw 0, the model matrix is a pure translation whose last column is
    // (2,0,3,1).
    uniforms.model = glm::rotate(glm::translate(glm::mat4(1.0f), position), yawAngle, glm::vec3(0.0f, 1.0f, 0.0f));
    updateNormalMatrix();
}

void SceneObject::updateNormalMatrix()
{
    // The inverse-transpose keeps normals perpendicular to surfaces even when the model matrix
    // scales unevenly.
    uniforms.normalMatrix = glm::transpose(glm::inverse(uniforms.model));
}

void SceneObject::upload_texture(VulkanVars& vars, unsigned textureIndex)
{
    const VulkanImageAndView& texture = textureSlot(vars, textureIndex);
    writeSceneObjectTextureDescriptorSet(vars.device, descriptorSet, texture.view, vars.sampler);
}

void SceneObject::upload_to_gpu(VulkanVars& vars, glm::mat4 viewProjection, glm::vec3 cameraPosition, int drawNormals,
                                int drawTexcoords, glm::mat4 lightSpace)
{
    uniforms.viewProjection = viewProjection;
    uniforms.cameraPosition = glm::vec4(cameraPosition, 1.0f);
    uniforms.lightSpace = lightSpace;
    uniforms.drawNormals = drawNormals;
    uniforms.drawTexcoords = drawTexcoords;

    // The product uses the model matrix as it stands now, so a placement change after this call
    // reaches neither pass until the next upload.
    shadowUniforms = lightSpace * uniforms.model;

    uploadIntoHostCoherentBuffer(vars, uniformBuffer, &uniforms, sizeof(uniforms));
    uploadIntoHostCoherentBuffer(vars, shadowUniformBuffer, &shadowUniforms, sizeof(shadowUniforms));
}

void SceneObject::render_to_shadow_map(VulkanVars& vars)
{
    VkCommandBuffer cmd = vars.commandBuffer;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.shadowPipeline.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.shadowPipeline.layout, 0, 1,
                            &shadowDescriptorSet, 0, nullptr);
    const VkDeviceSize offset = 0;
    // The depth-only pass reads only positions, so just binding 0 is bound.
    vkCmdBindVertexBuffers(cmd, 0, 1, &geometry.positions.buffer, &offset);
    vkCmdBindIndexBuffer(cmd, geometry.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(cmd, geometry.numberOfIndices, 1, 0, 0, 0);
}

void SceneObject::render(VulkanVars& vars)
{
    VkCommandBuffer cmd = vars.commandBuffer;
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.sceneObjectPipeline.layout, 0, 1,
                            &descriptorSet, 0, nullptr);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.sceneObjectPipeline.pipeline);

    // Binding 2 carries the colours of a coloured mesh, else the texture coordinates; the shaders
    // tell the two apart by hasVertexColors.
    const VkBuffer thirdStream =
        geometry.colors.buffer != VK_NULL_HANDLE ? geometry.colors.buffer : geometry.textureCoordinates.buffer;
    // Bindings 0, 1 and 2 take positions, normals and the third stream, in that order.
    const VkBuffer streams[3] = {geometry.positions.buffer, geometry.normals.buffer, thirdStream};
    const VkDeviceSize offsets[3] = {0, 0, 0};
    vkCmdBindVertexBuffers(cmd, 0, 3, streams, offsets);
    vkCmdBindIndexBuffer(cmd, geometry.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
    // One instance, drawn from 32-bit indices starting at index 0.
    vkCmdDrawIndexed(cmd, geometry.numberOfIndices, 1, 0, 0, 0);
}

void SceneObject::destroy(VulkanVars& vars)
{
    destroyBuffer(vars, uniformBuffer);
    destroyBuffer(vars, shadowUniformBuffer);
}
