// Shader files as the renderer checks them and hands them to the driver, on a real lavapipe device.
// Every input is validated; a valid one goes through the game's checks in each place a stage has
// in the game's pipelines, each time with the game's own shaders before it and the layout the game
// gives that pipeline. Only a file the checks accept reaches the driver: it becomes a module, and
// the module goes through a pipeline creation, where a driver reads SPIR-V. A crash there is a
// module the checks should have turned down.
#include "FuzzSupport.h"

#include "HeadlessVulkan.h"
#include "PathUtils.h"
#include "Vulkan/Particles.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/ShaderBlocks.h"
#include "Vulkan/ShaderModules.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

/// One way a pipeline of the game runs a shader: the game's shaders of the stages before it, and
/// the layout the checks hold it to.
struct StageUse {
    VkShaderStageFlagBits stage;
    std::vector<std::pair<VkShaderStageFlagBits, const char*>> shadersBefore;
    PipelineShaderLayout layout;
    const ShaderInterface* interface; ///< the vertex streams, for graphics stages
};

/// The smoke-particle pipeline's set 0, as createSmokeParticlePipeline makes it: no vertex streams,
/// points in.
const ShaderInterface& particleInterface()
{
    static const ShaderInterface interface = [] {
        ShaderInterface particles;
        particles.descriptorBindings = {
            {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        };
        return particles;
    }();
    return interface;
}

PipelineShaderLayout particleLayout()
{
    PipelineShaderLayout layout = shaderLayoutOf(particleInterface());
    layout.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    return layout;
}

/// Every place of a stage in the game's pipelines, so that each of the game's own shaders (the
/// seeds) is accepted in one of them.
const std::vector<StageUse>& stageUses()
{
    constexpr VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;
    constexpr VkShaderStageFlagBits geometry = VK_SHADER_STAGE_GEOMETRY_BIT;
    constexpr VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    const char* sceneVertex = "assets/shaders/sceneobject.spirv.vert";
    const char* hudVertex = "assets/shaders/HUD/hud.spirv.vert";
    const char* particleVertex = "assets/shaders/particle/particle.spirv.vert";
    const char* particleGeometry = "assets/shaders/particle/particle.spirv.geom";
    static const ShaderInterface computeInterface = makeParticleComputeShaderInterface();
    static const PipelineShaderLayout hud = shaderLayoutOf(SHADERI_hud, sizeof(HUDPushConstants));
    static const std::vector<StageUse> uses = {
        {vertex, {}, shaderLayoutOf(SHADERI_standard), &SHADERI_standard},
        {fragment, {{vertex, sceneVertex}}, shaderLayoutOf(SHADERI_standard), &SHADERI_standard},
        {vertex, {}, hud, &SHADERI_hud},
        {fragment, {{vertex, hudVertex}}, hud, &SHADERI_hud},
        {vertex, {}, particleLayout(), &particleInterface()},
        {geometry, {{vertex, particleVertex}}, particleLayout(), &particleInterface()},
        {fragment, {{vertex, particleVertex}, {geometry, particleGeometry}}, particleLayout(), &particleInterface()},
        {VK_SHADER_STAGE_COMPUTE_BIT, {}, shaderLayoutOf(computeInterface), nullptr},
    };
    return uses;
}

/// Inputs that reached a pipeline creation, reported when the run ends.
size_t gPipelinesBuilt = 0;

VkPipelineLayout createLayout(VkDevice device, VkDescriptorSetLayout setLayout, const PipelineShaderLayout& layout)
{
    VkPipelineLayoutCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    createInfo.setLayoutCount = 1;
    createInfo.pSetLayouts = &setLayout;
    createInfo.pushConstantRangeCount = static_cast<uint32_t>(layout.pushConstantRanges.size());
    createInfo.pPushConstantRanges = layout.pushConstantRanges.data();
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    vkCreatePipelineLayout(device, &createInfo, nullptr, &pipelineLayout);
    return pipelineLayout;
}

/// A pipeline of the modules in the main render pass (or a compute pipeline), destroyed at once.
void buildPipeline(VulkanVars& vars, const StageUse& use, const std::vector<VkShaderModule>& modules)
{
    ShaderInterface setInterface;
    setInterface.descriptorBindings = use.layout.setZeroBindings;
    const VkDescriptorSetLayout setLayout = createDescriptorSetLayout(vars, setInterface);
    const VkPipelineLayout layout = createLayout(vars.device, setLayout, use.layout);
    VkPipeline pipeline = VK_NULL_HANDLE;

    if (use.stage == VK_SHADER_STAGE_COMPUTE_BIT) {
        VkComputePipelineCreateInfo createInfo{};
        createInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        createInfo.stage = fillShaderStageCreateInfo(modules[0], VK_SHADER_STAGE_COMPUTE_BIT);
        createInfo.layout = layout;
        createInfo.basePipelineIndex = -1;
        vkCreateComputePipelines(vars.device, VK_NULL_HANDLE, 1, &createInfo, nullptr, &pipeline);
    } else {
        std::vector<VkPipelineShaderStageCreateInfo> stages;
        for (size_t i = 0; i < use.shadersBefore.size(); ++i) {
            stages.push_back(fillShaderStageCreateInfo(modules[i], use.shadersBefore[i].first));
        }
        stages.push_back(fillShaderStageCreateInfo(modules.back(), use.stage));
        const VkPipelineVertexInputStateCreateInfo vertexInput = fillVertexInputStateCreateInfo(*use.interface);
        VkPipelineInputAssemblyStateCreateInfo inputAssembly = fillInputAssemblyStateCreateInfo();
        inputAssembly.topology = use.layout.topology;
        // The game's own pipeline description, in its main render pass.
        PipelineStates states;
        states.extent = vars.swapchainExtent;
        states.renderPass = vars.renderPass;
        createGraphicsPipeline(vars, stages, vertexInput, inputAssembly, states, layout, pipeline);
    }

    vkDestroyPipeline(vars.device, pipeline, nullptr);
    vkDestroyPipelineLayout(vars.device, layout, nullptr);
    vkDestroyDescriptorSetLayout(vars.device, setLayout, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without the validation layer: it would validate the SPIR-V itself, which is the renderer's
    // checks' business here.
    static HeadlessVulkan gpu{false};
    // The main render pass the graphics pipelines are made for.
    static const bool targetsMade = (gpu.createRenderTargets(), true);
    (void)targetsMade;
    static const FuzzInputFile input("shader.spirv");
    static const int reportAtExit =
        std::atexit([] { std::fprintf(stderr, "shader_module: %zu pipelines built of accepted modules\n", gPipelinesBuilt); });
    (void)reportAtExit;
    const std::string& path = input.write(data, size);

    // Most inputs are no valid SPIR-V at all: the validator says so once, the same for every stage,
    // and none of the game's pipelines would take them.
    std::vector<uint32_t> words;
    std::string reason;
    const std::vector<char> bytes(data, data + size);
    if (!spirvWordsOf(bytes, words, reason) || !checkSpirvModule(words, VK_SHADER_STAGE_ALL).empty()) {
        return 0;
    }

    for (const StageUse& use : stageUses()) {
        std::vector<PipelineShaderFile> files;
        for (const auto& [stage, before] : use.shadersBefore) {
            files.push_back({stage, before, appFindShaderFile(before)});
        }
        files.push_back({use.stage, path, path});
        std::vector<VkShaderModule> modules;
        if (!acceptedUnlessFatal([&] { modules = createPipelineShaderModules(gpu.vars(), files, use.layout); })) {
            continue;
        }
        buildPipeline(gpu.vars(), use, modules);
        ++gPipelinesBuilt;
        for (VkShaderModule module : modules) {
            vkDestroyShaderModule(gpu.vars().device, module, nullptr);
        }
    }
    return 0;
}
