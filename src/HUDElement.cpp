/*
 * Builds and draws HUD quads. A unit-square mesh is uploaded into host-coherent buffers, and each
 * quad is placed on screen from an anchor, an offset and a size. A HUDElement keeps one descriptor
 * set per quad, and each set's index matches the quad's position in hudGeometryData. The
 * constructor allocates and writes every set with its quad's texture view. render records one
 * indexed draw per quad into vars.commandBuffer. updateTexture rewrites a single quad's set and
 * its stored texture index.
 */
#include "HUDElement.h"

#include "Vulkan/Buffers.h"
#include "Vulkan/DescriptorSets.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/TextureSlot.h"

#include <glm/gtc/matrix_transform.hpp>

#include <array>

HUDGeometry getHUDRectGeometry(VulkanVars& vars)
{
    // A unit square: corners at +-1, drawn as two triangles, uvs with v downward like the screen.
    const std::array<glm::vec2, 4> positions{{{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}};
    // The two triangles share the diagonal from corner 0 (-1, -1) to corner 3 (1, 1).
    const std::array<uint32_t, 6> indices{0, 2, 3, 3, 1, 0};
    const std::array<glm::vec2, 4> uvs{{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}};

    HUDGeometry geometry;
    geometry.positions = createAndUploadIntoHostCoherentBuffer(vars, positions.data(), sizeof(positions),
                                                               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    geometry.indices =
        createAndUploadIntoHostCoherentBuffer(vars, indices.data(), sizeof(indices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    geometry.uvs = createAndUploadIntoHostCoherentBuffer(vars, uvs.data(), sizeof(uvs), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    return geometry;
}

void destroyHUDGeometry(VulkanVars& vars, HUDGeometry& geometry)
{
    destroyBuffer(vars, geometry.positions);
    destroyBuffer(vars, geometry.indices);
    destroyBuffer(vars, geometry.uvs);
}

// The quad spans position ± size before hudPushConstants stretches y, so the returned centre lies
// size away from the chosen borders. For example, TOP_LEFT with size (0.2, 0.1) gives (-0.8,
// -0.9), covering x from -1 to -0.6 and y from -1 to -0.8.
glm::vec2 calculatePosition(SCREENPOS anchor, glm::vec2 size)
{
    switch (anchor) {
    case TOP_LEFT: return {size.x - 1.0f, size.y - 1.0f};
    case TOP_RIGHT: return {1.0f - size.x, size.y - 1.0f};
    case BOTTOM_LEFT: return {size.x - 1.0f, 1.0f - size.y};
    case BOTTOM_RIGHT: return {1.0f - size.x, 1.0f - size.y};
    case TOP_CENTER: return {0.0f, size.y - 1.0f};
    case BOTTOM_CENTER: return {0.0f, 1.0f - size.y};
    case CENTER: return {0.0f, 0.0f};
    }
    // Reached only for an anchor value that none of the cases lists.
    FATAL_ERROR("");
}

HUDGeometryData getTexHUDGeometry(SCREENPOS anchor, glm::vec2 offset, glm::vec2 size, unsigned textureIndex,
                                  HUDGEOMETRIES geometry)
{
    // The offset is added after anchoring, so it moves the quad away from the anchored border. A
    // textured quad gets a zero colour.
    return {calculatePosition(anchor, size) + offset, size, glm::vec4(0.0f), textureIndex, geometry};
}

HUDGeometryData getColoredHUDGeometry(SCREENPOS anchor, glm::vec2 offset, glm::vec2 size, glm::vec3 color,
                                      HUDGEOMETRIES geometry)
{
    // kNoHudTexture marks the quad as colour-only, so hudPushConstants sets hasTexture to 0.
    return {calculatePosition(anchor, size) + offset, size, glm::vec4(color, 1.0f), kNoHudTexture, geometry};
}

HUDPushConstants hudPushConstants(const HUDGeometryData& quad, VkExtent2D swapchainExtent)
{
    // Sizes are given for a square screen; stretching y by width / height keeps quads undistorted.
    const float aspect = static_cast<float>(swapchainExtent.width) / static_cast<float>(swapchainExtent.height);
    HUDPushConstants constants{};
    // The scale is applied to vertices first, then the translation. For example, corner (1, 1)
    // with size (0.2, 0.1) at aspect 16/9 becomes (0.2, 0.178) before the quad position is added.
    constants.transform = glm::translate(glm::mat4(1.0f), glm::vec3(quad.position, 0.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(quad.size.x, quad.size.y * aspect, 1.0f));
    constants.color = glm::vec4(1.0f);
    constants.hasTexture = quad.textureIndex != kNoHudTexture ? 1 : 0;
    return constants;
}

namespace {

VkImageView quadTextureView(const VulkanVars& vars, uint32_t textureIndex)
{
    // A quad without texture still needs a valid image bound: slot 0 stands in (and must exist).
    return textureSlot(vars, textureIndex == kNoHudTexture ? 0 : textureIndex).view;
}

} // namespace

HUDElement::HUDElement(VulkanVars& vars, std::vector<HUDGeometryData>& quads)
    : hudGeometryData(quads), descriptorSets(quads.size(), VK_NULL_HANDLE)
{
    for (size_t i = 0; i < hudGeometryData.size(); ++i) {
        // The slot is checked before a set of the pool is spent on the quad.
        const VkImageView view = quadTextureView(vars, hudGeometryData[i].textureIndex);
        // Every quad spends one set from vars.descriptorPool, so the pool must hold at least
        // quads.size() more sets.
        descriptorSets[i] = allocDescriptorSet(vars.device, vars.descriptorPool, vars.hudPipeline.descriptorSetLayout);
        writeHUDDescriptorSet(vars.device, descriptorSets[i], view, vars.sampler);
    }
}

void HUDElement::render(VulkanVars& vars)
{
    VkCommandBuffer cmd = vars.commandBuffer;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.hudPipeline.pipeline);
    for (size_t i = 0; i < hudGeometryData.size(); ++i) {
        const HUDGeometryData& quad = hudGeometryData[i];
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vars.hudPipeline.layout, 0, 1, &descriptorSets[i], 0,
                                nullptr);
        // quad.geometry selects the mesh in vars.hudGeometries.
        const HUDGeometry& mesh = vars.hudGeometries[quad.geometry];
        const VkBuffer vertexBuffers[] = {mesh.positions.buffer, mesh.uvs.buffer};
        const VkDeviceSize offsets[] = {0, 0};
        // Binding 0 takes positions and binding 1 takes uvs, matching the order in vertexBuffers.
        vkCmdBindVertexBuffers(cmd, 0, 2, vertexBuffers, offsets);
        vkCmdBindIndexBuffer(cmd, mesh.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
        const HUDPushConstants constants = hudPushConstants(quad, vars.swapchainExtent);
        vkCmdPushConstants(cmd, vars.hudPipeline.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(constants), &constants);
        // Six indices are drawn whatever mesh is bound, which is the two triangles of the unit
        // square.
        vkCmdDrawIndexed(cmd, 6, 1, 0, 0, 0);
    }
}

void HUDElement::updateTexture(VulkanVars& vars, unsigned quadIndex, unsigned textureIndex)
{
    // An out-of-range quad ends fatally before anything is changed.
    if (quadIndex >= hudGeometryData.size()) {
        FATAL_ERROR("Index out of range");
    }
    // "No texture" is no slot either: a retextured quad always shows a loaded texture.
    const VkImageView view = textureSlot(vars, textureIndex).view;
    hudGeometryData[quadIndex].textureIndex = textureIndex;
    writeHUDDescriptorSet(vars.device, descriptorSets[quadIndex], view, vars.sampler);
}

void HUDElement::updateTexture(VulkanVars& vars, unsigned textureIndex)
{
    // Retextures quad 0, the only quad of a single-quad element.
    updateTexture(vars, 0, textureIndex);
}
