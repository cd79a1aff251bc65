// The four pipeline creators when one of their Vulkan calls fails: the run ends with the fatal line
// naming the pipeline, and no shader module is left behind, whichever part failed. The creating
// calls are wrapped in this program (InterposedVulkanCalls.h counts the live shader modules) and
// made to fail through CallFailures.h.
#include "CallFailures.h"
#include "FatalError.h"
#include "HeadlessVulkan.h"
#include "InterposedVulkanCalls.h"

#include "Vulkan/Pipelines.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

struct Creator {
    const char* pipeline; ///< as the fatal line names it
    void (*create)(VulkanVars&);
    VulkanPipeline VulkanVars::*target;
};

const Creator kCreators[] = {
    {"scene object", createSceneObjectPipelines, &VulkanVars::sceneObjectPipeline},
    {"smoke particle", createSmokeParticlePipeline, &VulkanVars::smokeParticlePipeline},
    {"shadow", createSceneObjectShadowPipeline, &VulkanVars::shadowPipeline},
    {"HUD", createHUDPipeline, &VulkanVars::hudPipeline},
};

TEST(PipelineCreators, AFailedPartEndsTheRunNamingThePipelineAndLeavesNoShaderModule)
{
    HeadlessVulkan renderer(false);
    renderer.createRenderTargets();
    VulkanVars& vars = renderer.vars();

    for (const Creator& creator : kCreators) {
        for (const char* call : {"vkCreateDescriptorSetLayout", "vkCreatePipelineLayout", "vkCreateGraphicsPipelines"}) {
            SCOPED_TRACE(std::string(creator.pipeline) + ", " + call);
            ASSERT_EQ(interposed::liveShaderModules(), 0u);
            callfailures::failCall(call);
            const FatalOutcome outcome = runCatchingFatal([&] { creator.create(vars); });
            callfailures::clear();

            const std::string fatal = std::string("Failed to create the ") + creator.pipeline + " pipeline!";
            EXPECT_EQ(outcome.message, fatal);
            const std::regex twoLines("ERROR:   Vulkan operation was not successful with error code VK_ERROR_OUT_OF_DEVICE_MEMORY "
                                      "\\(in Pipelines\\.cpp at line #([0-9]+)\\)\n"
                                      "ERROR:   " + fatal + " \\(in Pipelines\\.cpp at line #\\1\\)\n");
            EXPECT_TRUE(std::regex_match(outcome.printed, twoLines)) << outcome.printed;
            EXPECT_EQ(interposed::liveShaderModules(), 0u) << "shader modules left behind";

            VulkanPipeline& target = vars.*creator.target;
            destroyPipeline(vars, target);
            target = VulkanPipeline{};
        }
    }
}

} // namespace
