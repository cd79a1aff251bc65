/*
 * Builds the program's four graphics pipelines (scene objects, smoke particles, shadow map and
 * HUD) and releases them again. Each builder describes its shader resources as a ShaderInterface
 * and turns it into a descriptor set layout and a pipeline layout. It loads its modules, checked
 * against shaderLayoutOf of that same interface, and hands its own choices in PipelineStates to
 * createGraphicsPipeline, which fills the shared fixed-function state. Modules are destroyed right
 * after the pipeline is attempted, and only then can a failure end the run. The builders read the
 * render passes and swapchain extent from VulkanVars, so those must exist first; destroyPipeline
 * undoes each builder's three handles.
 */
#include "Pipelines.h"

#include "CreationCheck.h"
#include "Diagnostics.h"
#include "PathUtils.h"
#include "ShaderBlocks.h"
#include "ShaderModules.h"
#include "ShadowMap.h"

#include <string>

namespace {

// Every binding holds a single descriptor and no immutable samplers.
VkDescriptorSetLayoutBinding descriptorBinding(uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages)
{
    return VkDescriptorSetLayoutBinding{binding, type, 1, stages, nullptr};
}

/// Vertex binding i read by attribute location i, per-vertex, tightly packed, offset 0.
void addVertexStream(ShaderInterface& interface, uint32_t binding, uint32_t stride, VkFormat format)
{
    interface.vertexBindings.push_back({binding, stride, VK_VERTEX_INPUT_RATE_VERTEX});
    // An attribute description is location, binding, format, offset, so `binding` fills both of
    // the first two; three streams give locations 0, 1 and 2 on bindings 0, 1 and 2.
    interface.vertexAttributes.push_back({binding, binding, format, 0});
}


/// The one push-constant range of a pipeline with `size` bytes of them.
VkPushConstantRange pushConstantRange(uint32_t size)
{
    // The range is visible to both the vertex and fragment stages from offset 0. The same range
    // goes into the shader layout through shaderLayoutOf, so the module check and the pipeline
    // layout agree.
    return VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, size};
}

/// A pipeline layout with the one set layout and, when `pushConstantSize` is not 0, one range of
/// that size at offset 0 for the vertex and fragment stages, into `layout`; the caller checks the
/// result.
VkResult createPipelineLayout(VulkanVars& vars, VkDescriptorSetLayout setLayout, uint32_t pushConstantSize, VkPipelineLayout& layout)
{
    const VkPushConstantRange pushConstants = pushConstantRange(pushConstantSize);
    VkPipelineLayoutCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    createInfo.setLayoutCount = 1;
    createInfo.pSetLayouts = &setLayout;
    // Vulkan does not accept a push-constant range of size 0, so with no push constants the count
    // is 0 and the pointer null; the range built above then goes unused.
    createInfo.pushConstantRangeCount = pushConstantSize != 0 ? 1 : 0;
    createInfo.pPushConstantRanges = pushConstantSize != 0 ? &pushConstants : nullptr;
    return vkCreatePipelineLayout(vars.device, &createInfo, nullptr, &layout);
}


void destroyShaderModules(VulkanVars& vars, std::initializer_list<VkShaderModule> modules)
{
    for (VkShaderModule module : modules) {
        // vkDestroyShaderModule ignores VK_NULL_HANDLE, so a list may hold modules that were never
        // made.
        vkDestroyShaderModule(vars.device, module, nullptr);
    }
}

/// The fatal line of a pipeline that misses a part: the next step, or the first draw, would hand the
/// null handle to the driver.
std::string pipelineFailure(const char* pipelineName)
{
    return std::string("Failed to create the ") + pipelineName + " pipeline!";
}

} // namespace

// Fills every fixed-function block from PipelineStates and returns the driver's result unchecked,
// so the caller can release its shader modules before deciding whether the run ends. All the
// structs live on this stack frame, which is enough because vkCreateGraphicsPipelines reads them
// only during the call.
VkResult createGraphicsPipeline(VulkanVars& vars, const std::vector<VkPipelineShaderStageCreateInfo>& stages,
                                const VkPipelineVertexInputStateCreateInfo& vertexInput,
                                const VkPipelineInputAssemblyStateCreateInfo& inputAssembly, const PipelineStates& states,
                                VkPipelineLayout layout, VkPipeline& pipeline)
{
    VkViewport viewport{};
    VkRect2D scissor{};
    // The viewport and scissor are fixed in the pipeline for states.extent, and none of the
    // dynamic states used here covers them, so a pipeline keeps drawing at the extent it was made
    // with.
    createViewportAndScissor(states.extent, &viewport, &scissor);
    VkPipelineViewportStateCreateInfo viewportState{};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;

    VkPipelineRasterizationStateCreateInfo rasterization{};

    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterization.depthClampEnable = VK_FALSE;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = states.cullMode;
    // Front faces wind counter-clockwise in framebuffer space; which side states.cullMode removes
    // follows from that.
    rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rasterization.lineWidth = 1.0f;
    if (states.depthBias) {
        // Pushes the stored depths away from the light so lit surfaces do not shadow themselves.
        rasterization.depthBiasEnable = VK_TRUE;
        // The constant term is in units of the smallest resolvable depth step, and the slope term
        // scales with the polygon's depth slope, so steep surfaces get the larger push; a clamp of
        // 0 leaves the bias unclamped.
        rasterization.depthBiasConstantFactor = 1.25f;
        rasterization.depthBiasClamp = 0.0f;
        rasterization.depthBiasSlopeFactor = 1.75f;
    }

    VkPipelineMultisampleStateCreateInfo multisample{};

    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // One sample only: the render pass attachments this pipeline draws into must be single-sampled
    // too.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    multisample.sampleShadingEnable = VK_FALSE;
    multisample.alphaToCoverageEnable = VK_FALSE;
    multisample.alphaToOneEnable = VK_FALSE;

    VkPipelineDepthStencilStateCreateInfo depthStencil{};

    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Depth test and depth writes are on for every pipeline built here, HUD and smoke included;
    // only the compare op varies.
    depthStencil.depthTestEnable = VK_TRUE;
    depthStencil.depthWriteEnable = VK_TRUE;
    depthStencil.depthCompareOp = states.depthCompare;
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.stencilTestEnable = VK_FALSE;
    // The bounds test is off, so these two values are never used.
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 0.0f;

    VkPipelineColorBlendAttachmentState colorAttachment{};
    // Without alpha blending, blendEnable stays false from the value-initialised struct and the
    // fragment's colour replaces what was there.
    colorAttachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (states.alphaBlending) {
        // colour = alpha x source + (1 - alpha) x destination; the source alpha is kept as it is.
        colorAttachment.blendEnable = VK_TRUE;
        colorAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        colorAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        colorAttachment.colorBlendOp = VK_BLEND_OP_ADD;
        // For example, a source red of 1 at alpha 0.25 over a destination red of 0.8 gives 0.25 x
        // 1 + 0.75 x 0.8 = 0.85.
        colorAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        colorAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        colorAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo colorBlend{};
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlend.logicOpEnable = VK_FALSE;
    // The count must match the subpass's colour attachments; the shadow pass draws depth only and
    // so passes none.
    colorBlend.attachmentCount = states.hasColorAttachment ? 1 : 0;
    colorBlend.pAttachments = states.hasColorAttachment ? &colorAttachment : nullptr;

    VkPipelineDynamicStateCreateInfo dynamicState{};

    dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamicState.dynamicStateCount = static_cast<uint32_t>(states.dynamicStates.size());
    dynamicState.pDynamicStates = states.dynamicStates.data();

    VkGraphicsPipelineCreateInfo createInfo{};

    createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    createInfo.stageCount = static_cast<uint32_t>(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pTessellationState = nullptr;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    // With no dynamic states the pointer is null, and every state comes from the blocks above.
    createInfo.pDynamicState = states.dynamicStates.empty() ? nullptr : &dynamicState;
    createInfo.layout = layout;
    createInfo.renderPass = states.renderPass;
    // A pipeline made for subpass 0 can only be bound inside subpass 0 of states.renderPass or a
    // compatible pass.
    createInfo.subpass = 0;
    createInfo.basePipelineHandle = VK_NULL_HANDLE;
    // No base pipeline: none of these is a derivative.
    createInfo.basePipelineIndex = -1;

    // No pipeline cache is passed.
    return vkCreateGraphicsPipelines(vars.device, VK_NULL_HANDLE, 1, &createInfo, nullptr, &pipeline);
}

// This is the description createPipelineShaderModules checks the modules against: set 0's
// bindings, the push-constant range when the size is not 0 (the same one createPipelineLayout
// uses), and the vertex attributes. The vertex bindings are not copied.
PipelineShaderLayout shaderLayoutOf(const ShaderInterface& interface, uint32_t pushConstantSize)
{
    PipelineShaderLayout layout;
    layout.setZeroBindings = interface.descriptorBindings;
    if (pushConstantSize != 0) {
        layout.pushConstantRanges.push_back(pushConstantRange(pushConstantSize));
    }
    layout.vertexAttributes = interface.vertexAttributes;
    return layout;
}

// Scene objects use binding 0 as a uniform buffer for vertex and fragment, bindings 1 and 2 as
// fragment samplers, and three streams of three floats (12 bytes per vertex) at locations 0 to 2.
ShaderInterface makeStandardShaderInterface()
{
    ShaderInterface interface;
    interface.descriptorBindings = {
        descriptorBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT),
        descriptorBinding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT),
        descriptorBinding(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT),
    };
    for (uint32_t binding = 0; binding < 3; ++binding) {
        addVertexStream(interface, binding, 3 * sizeof(float), VK_FORMAT_R32G32B32_SFLOAT);
    }
    return interface;
}

// The HUD uses one fragment sampler at binding 0 and two streams of two floats (8 bytes per
// vertex) at locations 0 and 1.
ShaderInterface makeHudShaderInterface()
{
    ShaderInterface interface;
    interface.descriptorBindings = {
        descriptorBinding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT),
    };
    for (uint32_t binding = 0; binding < 2; ++binding) {
        addVertexStream(interface, binding, 2 * sizeof(float), VK_FORMAT_R32G32_SFLOAT);
    }
    return interface;
}

// Returns the raw result so each caller picks its own check: requireCreated in the builders,
// VK_CHECK in createDescriptorSetLayout.
VkResult makeDescriptorSetLayout(VulkanVars& vars, const ShaderInterface& interface, VkDescriptorSetLayout& layout)
{
    VkDescriptorSetLayoutCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    createInfo.bindingCount = static_cast<uint32_t>(interface.descriptorBindings.size());
    createInfo.pBindings = interface.descriptorBindings.data();
    return vkCreateDescriptorSetLayout(vars.device, &createInfo, nullptr, &layout);
}

VkDescriptorSetLayout createDescriptorSetLayout(VulkanVars& vars, const ShaderInterface& interface)
{
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VK_CHECK(makeDescriptorSetLayout(vars, interface, layout));
    return layout;
}

VkPipelineShaderStageCreateInfo fillShaderStageCreateInfo(VkShaderModule module, VkShaderStageFlagBits stage)
{
    VkPipelineShaderStageCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    createInfo.stage = stage;
    createInfo.module = module;
    // Every stage's entry point is "main"; the pointer is to a string literal, so the returned
    // struct stays valid.
    createInfo.pName = "main";
    return createInfo;
}

VkPipelineVertexInputStateCreateInfo fillVertexInputStateCreateInfo(const ShaderInterface& interface)
{
    VkPipelineVertexInputStateCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // The struct points into the interface's vectors, so the interface must outlive the call that
    // uses it, as the shadow pipeline's local one does until its function returns.
    createInfo.vertexBindingDescriptionCount = static_cast<uint32_t>(interface.vertexBindings.size());
    createInfo.pVertexBindingDescriptions = interface.vertexBindings.data();
    createInfo.vertexAttributeDescriptionCount = static_cast<uint32_t>(interface.vertexAttributes.size());
    createInfo.pVertexAttributeDescriptions = interface.vertexAttributes.data();
    return createInfo;
}

VkPipelineInputAssemblyStateCreateInfo fillInputAssemblyStateCreateInfo()
{
    VkPipelineInputAssemblyStateCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    // Triangle list without restart; the smoke pipeline builds its own point-list state instead.
    createInfo.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    createInfo.primitiveRestartEnable = VK_FALSE;
    return createInfo;
}

void createViewportAndScissor(VkExtent2D extent, VkViewport* viewport, VkRect2D* scissor)
{
    *viewport = VkViewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f};
    *scissor = VkRect2D{{0, 0}, extent};
}

// Set layout first, then the modules, then the pipeline layout and the pipeline; every failure
// ends the run through requireCreated.
void createSceneObjectPipelines(VulkanVars& vars)
{
    constexpr const char* kName = "scene object";
    VulkanPipeline& target = vars.sceneObjectPipeline;
    requireCreated(makeDescriptorSetLayout(vars, SHADERI_standard, target.descriptorSetLayout), target.descriptorSetLayout,
                   pipelineFailure(kName));

    constexpr const char* kVertexShader = "assets/shaders/sceneobject.spirv.vert";
    constexpr const char* kFragmentShader = "assets/shaders/sceneobject.spirv.frag";
    // The modules come back in the order of the stage list: [0] vertex and [1] fragment.
    const std::vector<VkShaderModule> modules =
        createPipelineShaderModules(vars,
                                    {{VK_SHADER_STAGE_VERTEX_BIT, kVertexShader, appFindShaderFile(kVertexShader)},
                                     {VK_SHADER_STAGE_FRAGMENT_BIT, kFragmentShader, appFindShaderFile(kFragmentShader)}},
                                    shaderLayoutOf(SHADERI_standard));
    const VkShaderModule vertexShader = modules[0];
    const VkShaderModule fragmentShader = modules[1];
    // Made after the modules: a failure must not leave them behind when the run ends.
    const VkResult layoutMade = createPipelineLayout(vars, target.descriptorSetLayout, 0, target.layout);
    // Both a negative result and a null handle count as failure here.
    if (layoutMade < 0 || target.layout == VK_NULL_HANDLE) {
        destroyShaderModules(vars, {vertexShader, fragmentShader});
    }
    requireCreated(layoutMade, target.layout, pipelineFailure(kName));

    PipelineStates states;
    states.extent = vars.swapchainExtent;
    states.renderPass = vars.renderPass;
    // With these dynamic, the polygon mode and cull mode set in createGraphicsPipeline are
    // ignored, and the frame must set both on the command buffer before drawing with this
    // pipeline.
    if (vars.extendedDynamicState3Enabled) {
        // The frame loop switches wireframe and culling per frame without a second pipeline.
        states.dynamicStates = {VK_DYNAMIC_STATE_POLYGON_MODE_EXT, VK_DYNAMIC_STATE_CULL_MODE_EXT};
    }
    const std::vector<VkPipelineShaderStageCreateInfo> stages = {
        fillShaderStageCreateInfo(vertexShader, VK_SHADER_STAGE_VERTEX_BIT),
        fillShaderStageCreateInfo(fragmentShader, VK_SHADER_STAGE_FRAGMENT_BIT),
    };
    const VkResult made = createGraphicsPipeline(vars, stages, fillVertexInputStateCreateInfo(SHADERI_standard),
                                                 fillInputAssemblyStateCreateInfo(), states, target.layout, target.pipeline);

    // A pipeline does not need its modules once it is created, so they go whether creation
    // succeeded or not, before requireCreated can end the run.
    destroyShaderModules(vars, {vertexShader, fragmentShader});
    requireCreated(made, target.pipeline, pipelineFailure(kName));
}

// Depth-only pipeline for the shadow map: one vertex-stage uniform buffer at binding 0, one
// position stream of three floats, and a vertex shader alone.
void createSceneObjectShadowPipeline(VulkanVars& vars)
{
    ShaderInterface interface;
    interface.descriptorBindings = {descriptorBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT)};
    addVertexStream(interface, 0, 3 * sizeof(float), VK_FORMAT_R32G32B32_SFLOAT);

    constexpr const char* kName = "shadow";
    VulkanPipeline& target = vars.shadowPipeline;
    requireCreated(makeDescriptorSetLayout(vars, interface, target.descriptorSetLayout), target.descriptorSetLayout,
                   pipelineFailure(kName));
    // Here the pipeline layout is made before the modules, so a failure at this step has no
    // modules to release.
    requireCreated(createPipelineLayout(vars, target.descriptorSetLayout, 0, target.layout), target.layout,
                   pipelineFailure(kName));

    constexpr const char* kVertexShader = "assets/shaders/sceneobject_shadow.spirv.vert";
    const VkShaderModule vertexShader = createPipelineShaderModules(
        vars, {{VK_SHADER_STAGE_VERTEX_BIT, kVertexShader, appFindFileInParentDir(kVertexShader)}}, shaderLayoutOf(interface))[0];

    PipelineStates states;
    // The viewport covers the whole square shadow map, kShadowMapSize on each side.
    states.extent = VkExtent2D{kShadowMapSize, kShadowMapSize};
    states.depthBias = true;
    states.depthCompare = VK_COMPARE_OP_LESS_OR_EQUAL;
    // No colour attachment, so the blend state gets a count of 0.
    states.hasColorAttachment = false;
    states.renderPass = vars.shadowRenderPass;
    const std::vector<VkPipelineShaderStageCreateInfo> stages = {
        fillShaderStageCreateInfo(vertexShader, VK_SHADER_STAGE_VERTEX_BIT),
    };
    const VkResult made = createGraphicsPipeline(vars, stages, fillVertexInputStateCreateInfo(interface),
                                                 fillInputAssemblyStateCreateInfo(), states, target.layout, target.pipeline);

    destroyShaderModules(vars, {vertexShader});
    requireCreated(made, target.pipeline, pipelineFailure(kName));
}

void createHUDPipeline(VulkanVars& vars)
{
    constexpr const char* kName = "HUD";
    VulkanPipeline& target = vars.hudPipeline;
    requireCreated(makeDescriptorSetLayout(vars, SHADERI_hud, target.descriptorSetLayout), target.descriptorSetLayout,
                   pipelineFailure(kName));
    // The push-constant size here and in shaderLayoutOf below is the same
    // sizeof(HUDPushConstants), so the modules are checked against the range the layout declares.
    requireCreated(createPipelineLayout(vars, target.descriptorSetLayout, sizeof(HUDPushConstants), target.layout), target.layout,
                   pipelineFailure(kName));

    constexpr const char* kVertexShader = "assets/shaders/HUD/hud.spirv.vert";
    constexpr const char* kFragmentShader = "assets/shaders/HUD/hud.spirv.frag";
    const std::vector<VkShaderModule> modules =
        createPipelineShaderModules(vars,
                                    {{VK_SHADER_STAGE_VERTEX_BIT, kVertexShader, appFindFileInParentDir(kVertexShader)},
                                     {VK_SHADER_STAGE_FRAGMENT_BIT, kFragmentShader, appFindFileInParentDir(kFragmentShader)}},
                                    shaderLayoutOf(SHADERI_hud, sizeof(HUDPushConstants)));
    const VkShaderModule vertexShader = modules[0];
    const VkShaderModule fragmentShader = modules[1];

    PipelineStates states;
    states.extent = vars.swapchainExtent;
    // Fragments at a depth equal to the stored one pass as well.
    states.depthCompare = VK_COMPARE_OP_LESS_OR_EQUAL;
    states.alphaBlending = true;
    states.renderPass = vars.renderPass;
    const std::vector<VkPipelineShaderStageCreateInfo> stages = {
        fillShaderStageCreateInfo(vertexShader, VK_SHADER_STAGE_VERTEX_BIT),
        fillShaderStageCreateInfo(fragmentShader, VK_SHADER_STAGE_FRAGMENT_BIT),
    };
    const VkResult made = createGraphicsPipeline(vars, stages, fillVertexInputStateCreateInfo(SHADERI_hud),
                                                 fillInputAssemblyStateCreateInfo(), states, target.layout, target.pipeline);

    destroyShaderModules(vars, {vertexShader, fragmentShader});
    requireCreated(made, target.pipeline, pipelineFailure(kName));
}

// Points with no vertex input, expanded by a geometry shader; the camera block is visible to both
// the vertex and geometry stages.
void createSmokeParticlePipeline(VulkanVars& vars)
{
    // Binding 0 the camera block, binding 1 the particles the vertex shader reads by vertex index.
    ShaderInterface interface;
    interface.descriptorBindings = {
        descriptorBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT),
        descriptorBinding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT),
    };

    constexpr const char* kName = "smoke particle";
    VulkanPipeline& target = vars.smokeParticlePipeline;
    requireCreated(makeDescriptorSetLayout(vars, interface, target.descriptorSetLayout), target.descriptorSetLayout,
                   pipelineFailure(kName));
    requireCreated(createPipelineLayout(vars, target.descriptorSetLayout, 0, target.layout), target.layout,
                   pipelineFailure(kName));

    constexpr const char* kVertexShader = "assets/shaders/particle/particle.spirv.vert";
    constexpr const char* kGeometryShader = "assets/shaders/particle/particle.spirv.geom";
    constexpr const char* kFragmentShader = "assets/shaders/particle/particle.spirv.frag";

    // No vertex streams: the particles come from the storage buffer.
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    PipelineShaderLayout shaderLayout = shaderLayoutOf(interface);
    // The shader layout carries the point topology too, so the module check sees the same
    // primitive the pipeline assembles.
    shaderLayout.topology = inputAssembly.topology;
    const std::vector<VkShaderModule> modules =
        createPipelineShaderModules(vars,
                                    {{VK_SHADER_STAGE_VERTEX_BIT, kVertexShader, appLoadShaderFilePath(kVertexShader)},
                                     {VK_SHADER_STAGE_GEOMETRY_BIT, kGeometryShader, appLoadShaderFilePath(kGeometryShader)},
                                     {VK_SHADER_STAGE_FRAGMENT_BIT, kFragmentShader, appLoadShaderFilePath(kFragmentShader)}},
                                    shaderLayout);
    const VkShaderModule vertexShader = modules[0];
    const VkShaderModule geometryShader = modules[1];
    const VkShaderModule fragmentShader = modules[2];

    PipelineStates states;
    states.extent = vars.swapchainExtent;
    // With culling off, the winding of whatever the geometry shader emits does not decide whether
    // it is drawn.
    states.cullMode = VK_CULL_MODE_NONE;
    states.renderPass = vars.renderPass;
    const std::vector<VkPipelineShaderStageCreateInfo> stages = {
        fillShaderStageCreateInfo(vertexShader, VK_SHADER_STAGE_VERTEX_BIT),
        fillShaderStageCreateInfo(geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT),
        fillShaderStageCreateInfo(fragmentShader, VK_SHADER_STAGE_FRAGMENT_BIT),
    };
    // Uses its own vertex-input and input-assembly state instead of the fill helpers, which would
    // give vertex streams and triangles.
    const VkResult made = createGraphicsPipeline(vars, stages, vertexInput, inputAssembly, states, target.layout, target.pipeline);

    destroyShaderModules(vars, {vertexShader, geometryShader, fragmentShader});
    requireCreated(made, target.pipeline, pipelineFailure(kName));
}

// Order: scene objects, smoke, shadow, HUD. Each step ends the run on failure, leaving the earlier
// pipelines made. vars.renderPass, vars.shadowRenderPass and vars.swapchainExtent must be set
// before this runs.
void createAllPipelines(VulkanVars& vars)
{
    createSceneObjectPipelines(vars);
    createSmokeParticlePipeline(vars);
    createSceneObjectShadowPipeline(vars);
    createHUDPipeline(vars);
}

void destroyPipeline(VulkanVars& vars, VulkanPipeline& pipeline)
{
    // The pipeline goes before its layout and set layout. All three calls ignore null handles, and
    // the handles are not reset here, so each VulkanPipeline is destroyed once per creation.
    vkDestroyPipeline(vars.device, pipeline.pipeline, nullptr);
    vkDestroyPipelineLayout(vars.device, pipeline.layout, nullptr);
    vkDestroyDescriptorSetLayout(vars.device, pipeline.descriptorSetLayout, nullptr);
}

void destroySceneObjectPipelines(VulkanVars& vars)
{
    destroyPipeline(vars, vars.sceneObjectPipeline);
}

void destroySceneObjectShadowPipeline(VulkanVars& vars)
{
    destroyPipeline(vars, vars.shadowPipeline);
}

void destroySmokeParticlePipeline(VulkanVars& vars)
{
    destroyPipeline(vars, vars.smokeParticlePipeline);
}

// Releases the same four pipelines that createAllPipelines makes.
void destroyAllPipelines(VulkanVars& vars)
{
    destroyPipeline(vars, vars.sceneObjectPipeline);
    destroyPipeline(vars, vars.smokeParticlePipeline);
    destroyPipeline(vars, vars.shadowPipeline);
    destroyPipeline(vars, vars.hudPipeline);
}
