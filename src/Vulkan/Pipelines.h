#pragma once
// The renderer's four fixed graphics pipelines (scene objects, shadow, HUD, smoke particles), the
// shader interfaces that describe what their shaders expect, and the small helpers that fill the
// pipeline descriptions. All four are created once right after initVulkan and destroyed once at
// shut-down; nothing re-creates them while the game runs.

#include "ShaderInterface.h"
#include "ShaderModuleCheck.h"
#include "VulkanVars.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

// ---- Shader interfaces --------------------------------------------------------------------------

/// The scene-object shaders: binding 0 the object block (vertex, fragment), 1 the texture, 2 the
/// shadow map (fragment); vertex bindings 0 positions, 1 normals, 2 colours or (u, v, 0), all vec3.
ShaderInterface makeStandardShaderInterface();

/// The HUD shaders: binding 0 the texture (fragment); vertex bindings 0 positions, 1 texture
/// coordinates, both vec2.
ShaderInterface makeHudShaderInterface();

/// Built before main runs and never changed; every unit sees the one instance.
inline const ShaderInterface SHADERI_standard = makeStandardShaderInterface();
/// Built before main runs and never changed; every unit sees the one instance.
inline const ShaderInterface SHADERI_hud = makeHudShaderInterface();

// ---- Description helpers ------------------------------------------------------------------------

/// What a pipeline with `interface` and `pushConstantSize` bytes of push constants (0: none) gives
/// its shaders, for the checks of its shader modules (createPipelineShaderModules).
PipelineShaderLayout shaderLayoutOf(const ShaderInterface& interface, uint32_t pushConstantSize = 0);

/// A set layout with no flags whose bindings are the interface's descriptorBindings, in order.
/// A failed creation prints the Vulkan result line and returns a null handle.
VkDescriptorSetLayout createDescriptorSetLayout(VulkanVars& vars, const ShaderInterface& interface);

/// The same set layout into `layout`, for a caller that checks the result itself (requireCreated).
VkResult makeDescriptorSetLayout(VulkanVars& vars, const ShaderInterface& interface, VkDescriptorSetLayout& layout);

/// One stage running `module` from its entry point "main"; no flags, no specialisation.
VkPipelineShaderStageCreateInfo fillShaderStageCreateInfo(VkShaderModule module, VkShaderStageFlagBits stage);

/// Points at the interface's vertex bindings and attributes: the interface must outlive the
/// pipeline creation that uses the result.
VkPipelineVertexInputStateCreateInfo fillVertexInputStateCreateInfo(const ShaderInterface& interface);

/// Triangle list, primitive restart off.
VkPipelineInputAssemblyStateCreateInfo fillInputAssemblyStateCreateInfo();

/// Viewport at (0, 0) covering `extent` with depth 0 to 1, and the scissor of the same rectangle.
void createViewportAndScissor(VkExtent2D extent, VkViewport* viewport, VkRect2D* scissor);

/// The states in which the four pipelines differ; everything else is common to all of them.
struct PipelineStates {
    VkExtent2D extent{};
    VkCullModeFlags cullMode = VK_CULL_MODE_BACK_BIT;
    bool depthBias = false;
    VkCompareOp depthCompare = VK_COMPARE_OP_LESS;
    bool hasColorAttachment = true;
    bool alphaBlending = false;
    std::vector<VkDynamicState> dynamicStates;
    VkRenderPass renderPass = VK_NULL_HANDLE;
};

/// One graphics pipeline for subpass 0 of `states.renderPass` with no cache and no base pipeline,
/// into `pipeline`; the caller checks the result.
VkResult createGraphicsPipeline(VulkanVars& vars, const std::vector<VkPipelineShaderStageCreateInfo>& stages,
                                const VkPipelineVertexInputStateCreateInfo& vertexInput,
                                const VkPipelineInputAssemblyStateCreateInfo& inputAssembly, const PipelineStates& states,
                                VkPipelineLayout layout, VkPipeline& pipeline);

// ---- The four pipelines -------------------------------------------------------------------------
// Each creator reads device, renderPass, swapchainExtent, extendedDynamicState3Enabled and
// shadowRenderPass of `vars`, so it runs after initVulkan; none depends on another. A shader file
// that is missing, that the checks reject or that the device rejects is fatal.

// Each creator ends the run with "Failed to create the <name> pipeline!" when its set layout, its
// pipeline layout or the pipeline itself cannot be made; the shader modules are released first.

/// Lit, textured or vertex-coloured meshes in the main pass, into sceneObjectPipeline. With
/// extendedDynamicState3Enabled the polygon mode and cull mode are dynamic state, and whoever
/// records a scene-object draw must set both first; without it they are fixed at fill and back.
void createSceneObjectPipelines(VulkanVars& vars);

/// Depth only into the whole shadow map (kShadowMapSize square, shadowRenderPass), into shadowPipeline.
void createSceneObjectShadowPipeline(VulkanVars& vars);

/// Screen-space quads blended over the scene, with 84 bytes of push constants, into hudPipeline.
void createHUDPipeline(VulkanVars& vars);

/// One point per live particle expanded by a geometry shader, into smokeParticlePipeline.
void createSmokeParticlePipeline(VulkanVars& vars);

/// All four, in the game's start-up order: scene objects, smoke particles, shadow, HUD.
void createAllPipelines(VulkanVars& vars);

/// Destroys the pipeline, then its layout, then its set layout; the record keeps its (now
/// dangling) handles. Call after the device has gone idle.
void destroyPipeline(VulkanVars& vars, VulkanPipeline& pipeline);

/// destroyPipeline on sceneObjectPipeline.
void destroySceneObjectPipelines(VulkanVars& vars);

/// destroyPipeline on shadowPipeline.
void destroySceneObjectShadowPipeline(VulkanVars& vars);

/// destroyPipeline on smokeParticlePipeline.
void destroySmokeParticlePipeline(VulkanVars& vars);

/// destroyPipeline on all four, in the game's shut-down order (the order createAllPipelines makes
/// them in): scene objects, smoke particles, shadow, HUD.
void destroyAllPipelines(VulkanVars& vars);
