#pragma once
// The HUD: screen-space quads drawn over the scene at the end of the main pass with the HUD
// pipeline. All quads share one unit-square mesh (HUDGeometry, kept in VulkanVars::hudGeometries);
// a HUDElement is a group of quads drawn and retextured together, one descriptor set per quad.

#include "Vulkan/DescriptorBudget.h"
#include "Vulkan/ShaderBlocks.h"
#include "Vulkan/VulkanVars.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

/// Where a quad sits on the screen; it is placed flush with that edge, corner or the centre.
enum SCREENPOS : uint32_t {
    TOP_LEFT = 0,
    TOP_RIGHT = 1,
    BOTTOM_LEFT = 2,
    BOTTOM_RIGHT = 3,
    TOP_CENTER = 4,
    BOTTOM_CENTER = 5,
    CENTER = 6,
};

/// A texture index meaning "no texture".
inline constexpr uint32_t kNoHudTexture = 0xFFFFFFFFu;

/// One quad, in normalised device coordinates (x to the right, y downward, -1 to 1).
struct HUDGeometryData {
    glm::vec2 position;      ///< centre
    glm::vec2 size;          ///< half-extent; y is stretched by width / height of the swapchain when drawn
    glm::vec4 color;         ///< (r, g, b, 1) for a coloured quad, zero for a textured one; not drawn
    uint32_t textureIndex;   ///< slot in VulkanVars::textures, or kNoHudTexture
    HUDGEOMETRIES geometry;  ///< which mesh of VulkanVars::hudGeometries to draw
};

/// Creates the quad mesh's three host-coherent buffers (positions, indices, uvs).
HUDGeometry getHUDRectGeometry(VulkanVars& vars);

/// Destroys positions, indices and uvs, in that order.
void destroyHUDGeometry(VulkanVars& vars, HUDGeometry& geometry);

/// The centre of a quad of half-extent `size` flush with the anchor; an unknown anchor is fatal.
glm::vec2 calculatePosition(SCREENPOS anchor, glm::vec2 size);

/// A textured quad at the anchor, moved by `offset`.
HUDGeometryData getTexHUDGeometry(SCREENPOS anchor, glm::vec2 offset, glm::vec2 size, unsigned textureIndex,
                                  HUDGEOMETRIES geometry);

/// A quad without texture; the colour is kept in the record only (the draw pushes white).
HUDGeometryData getColoredHUDGeometry(SCREENPOS anchor, glm::vec2 offset, glm::vec2 size, glm::vec3 color,
                                      HUDGEOMETRIES geometry);

/// The push constants of one quad on a swapchain of the given extent.
HUDPushConstants hudPushConstants(const HUDGeometryData& quad, VkExtent2D swapchainExtent);

/// What one quad of an element takes from the descriptor pool: a set with its texture.
inline constexpr DescriptorBudget kHudQuadDescriptors{.sets = 1, .imageSamplers = 1};

/// A group of quads drawn together. Each quad takes one descriptor set from the renderer's pool for
/// the whole run (sets are never freed one by one). Build it after the HUD pipeline and the textures.
class HUDElement {
public:
    /// Copies the quads and writes one descriptor set per quad (slot 0 for a quad without texture).
    /// A slot that is not loaded is fatal (see textureSlot), also slot 0 while no texture is loaded.
    HUDElement(VulkanVars& vars, std::vector<HUDGeometryData>& quads);

    /// Records the quads' draws into VulkanVars::commandBuffer inside the main render pass.
    void render(VulkanVars& vars);

    /// Shows texture slot `textureIndex` on quad `quadIndex`; fatal "Index out of range" past the last
    /// quad, and fatal for a slot that is not loaded (kNoHudTexture included). Call only while no
    /// submitted frame uses the sets (after the frame fence).
    void updateTexture(VulkanVars& vars, unsigned quadIndex, unsigned textureIndex);

    /// updateTexture on quad 0.
    void updateTexture(VulkanVars& vars, unsigned textureIndex);

    std::vector<HUDGeometryData> hudGeometryData;
    std::vector<VkDescriptorSet> descriptorSets;
};
