#include "FramePasses.h"

#include "ShadowMap.h"

#include <cstdint>

namespace {

// Depth 1 is the far plane: every texel starts as far as the light sees, and keeps the nearest
// depth drawn into it. Static, as every shadow pass begin record points at it.
constexpr VkClearValue kShadowMapClear{.depthStencil = {1.0f, 0}};

} // namespace

VkRenderPassBeginInfo shadowPassBeginInfo(const VulkanVars& vars)
{
    VkRenderPassBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    beginInfo.renderPass = vars.shadowRenderPass;
    beginInfo.framebuffer = vars.shadowFramebuffer;
    beginInfo.renderArea = {{0, 0}, {kShadowMapSize, kShadowMapSize}};
    beginInfo.clearValueCount = 1;
    beginInfo.pClearValues = &kShadowMapClear;
    return beginInfo;
}

VkRenderPassBeginInfo mainPassBeginInfo(const VulkanVars& vars, VkExtent2D renderArea)
{
    VkRenderPassBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    beginInfo.renderPass = vars.renderPass;
    beginInfo.renderArea = {{0, 0}, renderArea};
    beginInfo.clearValueCount = static_cast<uint32_t>(vars.clearValues.size());
    beginInfo.pClearValues = vars.clearValues.data();
    return beginInfo;
}
