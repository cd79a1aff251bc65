// What each of the four pipeline creators hands the device: stages, vertex input, topology,
// viewport, rasteriser (cull mode, depth bias), depth test, blending, dynamic states, render pass
// and push constants, read off the create-info records themselves rather than judged by pixels.
//
// vkCreateGraphicsPipelines and vkCreatePipelineLayout are wrapped in this program: the wrappers
// copy what the renderer asks for and hand the call on to the Vulkan loader unchanged.
#include "HeadlessVulkan.h"

#include "Vulkan/Pipelines.h"
#include "Vulkan/ShadowMap.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

/// One pipeline's create info, copied out of the pointers it holds.
struct RecordedPipeline {
    // cache and createInfoCount come from the call's own arguments rather than from the create
    // info; expectCommonStates wants a null cache and exactly one create info per call.
    VkPipelineCache cache = VK_NULL_HANDLE;
    uint32_t createInfoCount = 0;
    std::vector<VkShaderStageFlagBits> stages;
    std::vector<std::string> entryPoints;
    // This is true as soon as any one stage carries specialisation info; expectCommonStates wants
    // it false for every pipeline.
    bool specialisation = false;
    std::vector<VkVertexInputBindingDescription> vertexBindings;
    std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    // The defaults in this block are values the expectations reject: primitive restart and logic
    // op on, blend constants -1, subpass UINT32_MAX and no valid topology. A pipeline that omits a
    // sub-state therefore fails the check instead of passing on a zero default.
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    VkBool32 primitiveRestart = VK_TRUE;
    // This records only whether a tessellation state pointer was given; its contents are not read.
    bool tessellation = false;
    std::vector<VkViewport> viewports;
    std::vector<VkRect2D> scissors;
    // These structures are copied by value when present. A missing one stays zeroed, which still
    // fails checks such as lineWidth 1.0, rasterizationSamples 1 or depthTestEnable on.
    VkPipelineRasterizationStateCreateInfo rasterization{};
    VkPipelineMultisampleStateCreateInfo multisample{};
    VkPipelineDepthStencilStateCreateInfo depthStencil{};
    VkBool32 logicOp = VK_TRUE;
    float blendConstants[4] = {-1, -1, -1, -1};
    std::vector<VkPipelineColorBlendAttachmentState> attachments;
    std::vector<VkDynamicState> dynamicStates;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    uint32_t subpass = UINT32_MAX;
    VkPipeline basePipeline = VK_NULL_HANDLE;
    int32_t basePipelineIndex = 0;
};

// The graphics-pipeline wrapper appends to this for every create info it sees, failed calls
// included. The test clears it before each creator, so index 0 belongs to that creator.
std::vector<RecordedPipeline> g_pipelines;
/// Push-constant ranges of every pipeline layout made, by layout.
std::map<VkPipelineLayout, std::vector<VkPushConstantRange>> g_pushConstants;

// Copies count items into storage the test owns, because the renderer's arrays need not stay valid
// after the Vulkan call returns. A null pointer gives an empty vector whatever count says: count 2
// with a null array gives size 0.
template <typename T>
std::vector<T> copyOf(const T* items, uint32_t count)
{
    return items == nullptr ? std::vector<T>{} : std::vector<T>(items, items + count);
}

// Flattens one create info into a RecordedPipeline, following each optional sub-state pointer only
// when it is non-null; an absent sub-state leaves the rejecting defaults in place.
RecordedPipeline record(VkPipelineCache cache, uint32_t count, const VkGraphicsPipelineCreateInfo& info)
{
    RecordedPipeline r;
    r.cache = cache;
    r.createInfoCount = count;
    for (uint32_t i = 0; i < info.stageCount; ++i) {
        r.stages.push_back(info.pStages[i].stage);
        // A null entry-point name is kept as an empty string, which then fails the "main" check
        // instead of building a std::string from null.
        r.entryPoints.emplace_back(info.pStages[i].pName != nullptr ? info.pStages[i].pName : "");
        r.specialisation = r.specialisation || info.pStages[i].pSpecializationInfo != nullptr;
    }
    if (const VkPipelineVertexInputStateCreateInfo* input = info.pVertexInputState) {
        r.vertexBindings = copyOf(input->pVertexBindingDescriptions, input->vertexBindingDescriptionCount);
        r.vertexAttributes = copyOf(input->pVertexAttributeDescriptions, input->vertexAttributeDescriptionCount);
    }
    if (info.pInputAssemblyState != nullptr) {
        r.topology = info.pInputAssemblyState->topology;
        r.primitiveRestart = info.pInputAssemblyState->primitiveRestartEnable;
    }
    r.tessellation = info.pTessellationState != nullptr;
    if (const VkPipelineViewportStateCreateInfo* viewport = info.pViewportState) {
        r.viewports = copyOf(viewport->pViewports, viewport->viewportCount);
        r.scissors = copyOf(viewport->pScissors, viewport->scissorCount);
    }
    if (info.pRasterizationState != nullptr) {
        r.rasterization = *info.pRasterizationState;
    }
    if (info.pMultisampleState != nullptr) {
        r.multisample = *info.pMultisampleState;
    }
    if (info.pDepthStencilState != nullptr) {
        r.depthStencil = *info.pDepthStencilState;
    }
    if (const VkPipelineColorBlendStateCreateInfo* blend = info.pColorBlendState) {
        r.logicOp = blend->logicOpEnable;
        // blendConstants is a fixed float[4] inside the Vulkan struct, so all four are copied
        // without a count.
        std::copy(std::begin(blend->blendConstants), std::end(blend->blendConstants), r.blendConstants);
        r.attachments = copyOf(blend->pAttachments, blend->attachmentCount);
    }
    if (info.pDynamicState != nullptr) {
        r.dynamicStates = copyOf(info.pDynamicState->pDynamicStates, info.pDynamicState->dynamicStateCount);
    }
    // Handles and indices are plain values and need no deep copy; the layout is later looked up in
    // g_pushConstants.
    r.layout = info.layout;
    r.renderPass = info.renderPass;
    r.subpass = info.subpass;
    r.basePipeline = info.basePipelineHandle;
    r.basePipelineIndex = info.basePipelineIndex;
    return r;
}

} // namespace

// This is defined with C linkage in the test program, so the renderer's calls land here. Each
// create info is recorded before the call is passed on, so even a failing creation leaves its
// record.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                                    const VkGraphicsPipelineCreateInfo* infos,
                                                                    const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
    for (uint32_t i = 0; i < count; ++i) {
        g_pipelines.push_back(record(cache, count, infos[i]));
    }
    // RTLD_NEXT finds the next definition after this one in symbol lookup order, which is the
    // loader's. The function-local static does the lookup once, on the first call.
    static const auto loaderCreate = reinterpret_cast<PFN_vkCreateGraphicsPipelines>(dlsym(RTLD_NEXT, "vkCreateGraphicsPipelines"));
    return loaderCreate(device, cache, count, infos, allocator, pipelines);
}

// The call is forwarded first and recorded only on VK_SUCCESS, since *layout holds a valid handle
// only then; a failed layout therefore never appears in g_pushConstants.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                                 const VkAllocationCallbacks* allocator, VkPipelineLayout* layout)
{
    static const auto loaderCreate = reinterpret_cast<PFN_vkCreatePipelineLayout>(dlsym(RTLD_NEXT, "vkCreatePipelineLayout"));
    const VkResult result = loaderCreate(device, info, allocator, layout);
    if (result == VK_SUCCESS) {
        // Keyed by the new handle; if the driver hands out a handle seen before, the newer ranges
        // replace the older ones.
        g_pushConstants[*layout] = copyOf(info->pPushConstantRanges, info->pushConstantRangeCount);
    }
    return result;
}

namespace {

// This is passed to createRenderTargets in the test, so every main-pass pipeline must carry a 64
// by 48 viewport and scissor.
constexpr VkExtent2D kTargetExtent{64, 48};
// The shadow pipeline draws over the whole map, whatever its size.
constexpr VkExtent2D kShadowExtent{kShadowMapSize, kShadowMapSize};
// Every colour attachment must write all four channels, whatever its blending.
constexpr VkColorComponentFlags kRGBA =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

// One vertex binding and its single attribute: the stride in bytes and the attribute format. Three
// 32-bit floats, for example, give stride 12.
struct VertexStream {
    uint32_t stride;
    VkFormat format;
};

// The three factors are compared only when enabled is true, so the zeros in kNoBias are never
// checked.
struct DepthBias {
    VkBool32 enabled;
    float constantFactor;
    float clamp;
    float slopeFactor;
};

// The expected blend state of one colour attachment; the six factors and ops are compared only
// when enabled is true.
struct Blending {
    VkBool32 enabled;
    VkBlendFactor srcColor, dstColor;
    VkBlendOp colorOp;
    VkBlendFactor srcAlpha, dstAlpha;
    VkBlendOp alphaOp;
};

constexpr Blending kNoBlending{VK_FALSE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                               VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD};
// Colour becomes src × srcAlpha + dst × (1 − srcAlpha), while alpha becomes the source alpha
// alone, because the alpha factors are one and zero.
constexpr Blending kAlphaBlending{VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD,
                                  VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD};
constexpr DepthBias kNoBias{VK_FALSE, 0.0f, 0.0f, 0.0f};

// Selects which render pass the pipeline must name: MAIN expects vars.renderPass and SHADOW
// expects vars.shadowRenderPass.
enum class Pass { MAIN, SHADOW };

/// Everything in which the pipelines differ.
struct ExpectedPipeline {
    const char* name;
    std::function<void(VulkanVars&)> create;
    // Chooses the device's extension set for the run. It must match
    // vars.extendedDynamicState3Enabled, which decides whether the scene object pipeline lists
    // dynamic states.
    bool dynamicStateExtensions;
    std::vector<VkShaderStageFlagBits> stages;
    std::vector<VertexStream> vertexStreams; ///< stream i: binding i read by location i
    VkPrimitiveTopology topology;
    VkExtent2D extent;
    VkCullModeFlags cullMode;
    DepthBias depthBias;
    VkCompareOp depthCompare;
    std::vector<Blending> attachments;
    // Compared as an ordered vector, so the same states in another order fail.
    std::vector<VkDynamicState> dynamicStates;
    Pass pass;
    uint32_t pushConstantBytes; ///< 0: no range
};

// Checks the states all four creators share: a null cache, one create info, "main" entry points,
// filled counter-clockwise single-sample rasterisation, depth test and depth write on, no stencil,
// depth bounds or logic op, zero blend constants, subpass 0 and no base pipeline. Depth test and
// write are expected on even for the alpha-blended HUD.
void expectCommonStates(const RecordedPipeline& r)
{
    EXPECT_EQ(r.cache, VK_NULL_HANDLE);
    EXPECT_EQ(r.createInfoCount, 1u);
    // Loops over whatever stages were recorded; the stage count itself is checked against the
    // expectation in expectDifferingStates.
    for (const std::string& entry : r.entryPoints) {
        EXPECT_EQ(entry, "main");
    }
    EXPECT_FALSE(r.specialisation);
    EXPECT_EQ(r.primitiveRestart, VK_FALSE);
    EXPECT_FALSE(r.tessellation);

    const VkPipelineRasterizationStateCreateInfo& raster = r.rasterization;
    EXPECT_EQ(raster.polygonMode, VK_POLYGON_MODE_FILL);
    EXPECT_EQ(raster.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(raster.lineWidth, 1.0f);
    EXPECT_EQ(raster.depthClampEnable, VK_FALSE);
    EXPECT_EQ(raster.rasterizerDiscardEnable, VK_FALSE);

    EXPECT_EQ(r.multisample.rasterizationSamples, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_EQ(r.multisample.sampleShadingEnable, VK_FALSE);
    EXPECT_EQ(r.multisample.alphaToCoverageEnable, VK_FALSE);
    EXPECT_EQ(r.multisample.alphaToOneEnable, VK_FALSE);

    EXPECT_EQ(r.depthStencil.depthTestEnable, VK_TRUE);
    EXPECT_EQ(r.depthStencil.depthWriteEnable, VK_TRUE);
    EXPECT_EQ(r.depthStencil.depthBoundsTestEnable, VK_FALSE);
    EXPECT_EQ(r.depthStencil.minDepthBounds, 0.0f);
    EXPECT_EQ(r.depthStencil.maxDepthBounds, 0.0f);
    EXPECT_EQ(r.depthStencil.stencilTestEnable, VK_FALSE);

    EXPECT_EQ(r.logicOp, VK_FALSE);
    for (float constant : r.blendConstants) {
        EXPECT_EQ(constant, 0.0f);
    }
    EXPECT_NE(r.layout, VK_NULL_HANDLE);
    EXPECT_EQ(r.subpass, 0u);
    EXPECT_EQ(r.basePipeline, VK_NULL_HANDLE);
    // -1 together with a null base handle means the pipeline is not derived from another.
    EXPECT_EQ(r.basePipelineIndex, -1);
}

// An ASSERT failing here returns from this helper only. The remaining checks for this pipeline are
// skipped, while the test goes on to the next creator.
void expectDifferingStates(const RecordedPipeline& r, const ExpectedPipeline& e, const VulkanVars& vars)
{
    EXPECT_EQ(r.stages, e.stages);

    // Both sizes are asserted before the loop indexes them by the expected stream count.
    ASSERT_EQ(r.vertexBindings.size(), e.vertexStreams.size());
    ASSERT_EQ(r.vertexAttributes.size(), e.vertexStreams.size());
    for (uint32_t i = 0; i < e.vertexStreams.size(); ++i) {
        SCOPED_TRACE("vertex stream " + std::to_string(i));
        EXPECT_EQ(r.vertexBindings[i].binding, i);
        EXPECT_EQ(r.vertexBindings[i].stride, e.vertexStreams[i].stride);
        EXPECT_EQ(r.vertexBindings[i].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
        EXPECT_EQ(r.vertexAttributes[i].location, i);
        EXPECT_EQ(r.vertexAttributes[i].binding, i);
        EXPECT_EQ(r.vertexAttributes[i].format, e.vertexStreams[i].format);
        EXPECT_EQ(r.vertexAttributes[i].offset, 0u);
    }
    EXPECT_EQ(r.topology, e.topology);

    // There must be exactly one viewport and one scissor, both fixed at the full extent, since
    // neither appears among the dynamic states. kTargetExtent, for example, gives a 64.0 × 48.0
    // viewport and a 64 × 48 scissor.
    ASSERT_EQ(r.viewports.size(), 1u);
    ASSERT_EQ(r.scissors.size(), 1u);
    const VkViewport& viewport = r.viewports[0];
    EXPECT_EQ(viewport.x, 0.0f);
    EXPECT_EQ(viewport.y, 0.0f);
    EXPECT_EQ(viewport.width, static_cast<float>(e.extent.width));
    EXPECT_EQ(viewport.height, static_cast<float>(e.extent.height));
    EXPECT_EQ(viewport.minDepth, 0.0f);
    EXPECT_EQ(viewport.maxDepth, 1.0f);
    EXPECT_EQ(r.scissors[0].offset.x, 0);
    EXPECT_EQ(r.scissors[0].offset.y, 0);
    EXPECT_EQ(r.scissors[0].extent.width, e.extent.width);
    EXPECT_EQ(r.scissors[0].extent.height, e.extent.height);

    EXPECT_EQ(r.rasterization.cullMode, e.cullMode);
    EXPECT_EQ(r.rasterization.depthBiasEnable, e.depthBias.enabled);
    if (e.depthBias.enabled) {
        EXPECT_EQ(r.rasterization.depthBiasConstantFactor, e.depthBias.constantFactor);
        EXPECT_EQ(r.rasterization.depthBiasClamp, e.depthBias.clamp);
        EXPECT_EQ(r.rasterization.depthBiasSlopeFactor, e.depthBias.slopeFactor);
    }
    EXPECT_EQ(r.depthStencil.depthCompareOp, e.depthCompare);

    // The shadow pipeline expects zero attachments. Its colour blend state must still be given,
    // because the logic-op and constant checks reject a missing one, but it lists no attachments.
    ASSERT_EQ(r.attachments.size(), e.attachments.size());
    for (size_t i = 0; i < e.attachments.size(); ++i) {
        const VkPipelineColorBlendAttachmentState& a = r.attachments[i];
        const Blending& b = e.attachments[i];
        EXPECT_EQ(a.colorWriteMask, kRGBA);
        EXPECT_EQ(a.blendEnable, b.enabled);
        if (b.enabled) {
            EXPECT_EQ(a.srcColorBlendFactor, b.srcColor);
            EXPECT_EQ(a.dstColorBlendFactor, b.dstColor);
            EXPECT_EQ(a.colorBlendOp, b.colorOp);
            EXPECT_EQ(a.srcAlphaBlendFactor, b.srcAlpha);
            EXPECT_EQ(a.dstAlphaBlendFactor, b.dstAlpha);
            EXPECT_EQ(a.alphaBlendOp, b.alphaOp);
        }
    }
    EXPECT_EQ(r.dynamicStates, e.dynamicStates);
    EXPECT_EQ(r.renderPass, e.pass == Pass::MAIN ? vars.renderPass : vars.shadowRenderPass);

    // The count guard comes before operator[], which would otherwise insert an empty entry and let
    // a pipeline without a recorded layout pass the no-range branch.
    ASSERT_EQ(g_pushConstants.count(r.layout), 1u) << "the pipeline's layout was not made by its creator";
    const std::vector<VkPushConstantRange>& ranges = g_pushConstants[r.layout];
    // A nonzero size must appear as exactly one range at offset 0, shared by the vertex and
    // fragment stages.
    if (e.pushConstantBytes == 0) {
        EXPECT_TRUE(ranges.empty());
    } else {
        ASSERT_EQ(ranges.size(), 1u);
        // The cast is needed because OR-ing two VkShaderStageFlagBits values yields an int.
        EXPECT_EQ(ranges[0].stageFlags, static_cast<VkShaderStageFlags>(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
        EXPECT_EQ(ranges[0].offset, 0u);
        EXPECT_EQ(ranges[0].size, e.pushConstantBytes);
    }
}

TEST(PipelineState, EachCreatorHandsTheDeviceItsOwnStates)
{
    constexpr VertexStream kXyz{12, VK_FORMAT_R32G32B32_SFLOAT};
    constexpr VertexStream kXy{8, VK_FORMAT_R32G32_SFLOAT};
    constexpr VkShaderStageFlagBits kVertex = VK_SHADER_STAGE_VERTEX_BIT;
    constexpr VkShaderStageFlagBits kGeometry = VK_SHADER_STAGE_GEOMETRY_BIT;
    constexpr VkShaderStageFlagBits kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    constexpr VkPrimitiveTopology kTriangles = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    constexpr DepthBias kShadowBias{VK_TRUE, 1.25f, 0.0f, 1.75f};

    // Scene objects appear twice: with the extensions their pipeline lists dynamic polygon and
    // cull mode, and without them it has no dynamic state. The HUD alone has push constants (84
    // bytes) and blending.
    const ExpectedPipeline pipelines[] = {
        {"scene objects, dynamic polygon and cull mode", createSceneObjectPipelines, true, {kVertex, kFragment},
         {kXyz, kXyz, kXyz}, kTriangles, kTargetExtent, VK_CULL_MODE_BACK_BIT, kNoBias, VK_COMPARE_OP_LESS, {kNoBlending},
         {VK_DYNAMIC_STATE_POLYGON_MODE_EXT, VK_DYNAMIC_STATE_CULL_MODE_EXT}, Pass::MAIN, 0},
        {"scene objects, fixed modes", createSceneObjectPipelines, false, {kVertex, kFragment}, {kXyz, kXyz, kXyz}, kTriangles,
         kTargetExtent, VK_CULL_MODE_BACK_BIT, kNoBias, VK_COMPARE_OP_LESS, {kNoBlending}, {}, Pass::MAIN, 0},
        {"smoke particles", createSmokeParticlePipeline, true, {kVertex, kGeometry, kFragment}, {},
         VK_PRIMITIVE_TOPOLOGY_POINT_LIST, kTargetExtent, VK_CULL_MODE_NONE, kNoBias, VK_COMPARE_OP_LESS, {kNoBlending}, {},
         Pass::MAIN, 0},
        {"shadow", createSceneObjectShadowPipeline, true, {kVertex}, {kXyz}, kTriangles, kShadowExtent, VK_CULL_MODE_BACK_BIT,
         kShadowBias, VK_COMPARE_OP_LESS_OR_EQUAL, {}, {}, Pass::SHADOW, 0},
        {"HUD", createHUDPipeline, true, {kVertex, kFragment}, {kXy, kXy}, kTriangles, kTargetExtent, VK_CULL_MODE_BACK_BIT, kNoBias,
         VK_COMPARE_OP_LESS_OR_EQUAL, {kAlphaBlending}, {}, Pass::MAIN, 84},
    };

    for (const ExpectedPipeline& expected : pipelines) {
        SCOPED_TRACE(expected.name);
        // A fresh renderer is made for each expectation, so each creator runs against its own
        // device and render passes.
        HeadlessVulkan renderer(true, expected.dynamicStateExtensions ? HeadlessVulkan::Extensions::AS_THE_GAME_CHOOSES
                                                                      : HeadlessVulkan::Extensions::WITHOUT_DYNAMIC_STATE);
        renderer.createRenderTargets(VK_FORMAT_B8G8R8A8_SRGB, kTargetExtent);
        VulkanVars& vars = renderer.vars();
        ASSERT_EQ(vars.extendedDynamicState3Enabled, expected.dynamicStateExtensions);

        // Cleared so that index 0 is this creator's pipeline; g_pushConstants is keyed by handle
        // and needs no clearing.
        g_pipelines.clear();
        expected.create(vars);
        ASSERT_EQ(g_pipelines.size(), 1u) << "one vkCreateGraphicsPipelines call per creator";
        expectCommonStates(g_pipelines[0]);
        expectDifferingStates(g_pipelines[0], expected, vars);

        // All four pipeline slots are destroyed and reset to a default VulkanPipeline before the
        // renderer goes out of scope at the end of this iteration.
        for (VulkanPipeline* pipeline : {&vars.sceneObjectPipeline, &vars.smokeParticlePipeline, &vars.shadowPipeline, &vars.hudPipeline}) {
            destroyPipeline(vars, *pipeline);
            *pipeline = VulkanPipeline{};
        }
        // Any validation message from creating or destroying the pipeline becomes a test failure.
        for (const std::string& message : renderer.validationMessages()) {
            ADD_FAILURE() << message;
        }
    }
}

} // namespace
