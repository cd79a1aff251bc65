#pragma once
// Shader modules: a precompiled SPIR-V file read whole, checked (ShaderModuleCheck.h) and handed to
// the device, alone or as the set of stages of one pipeline.

#include "ShaderModuleCheck.h"
#include "VulkanVars.h"

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

/// A module from the whole file at `path` (entry points are "main"); the caller destroys it. Fatal:
/// a file that cannot be opened ("Failed to open shader file!"), and one that is not valid SPIR-V
/// for Vulkan 1.1 with an entry point "main", or that the device rejects ("Unable to create shader
/// module."). Each fatal line follows an ERROR line that names the file and why.
VkShaderModule createShaderModule(VulkanVars& vars, const std::string& path);

/// One shader of a pipeline as its creator hands it over: the stage it runs in, the asset name
/// that was looked up and the path the look-up gave (empty when it found nothing).
struct PipelineShaderFile {
    VkShaderStageFlagBits stage;
    std::string lookedFor;
    std::string path;
};

/// The modules of one pipeline, in the order of `shaders` (the order its stages run in); the
/// caller destroys them. Each file is checked as createShaderModule checks it, for its own stage,
/// and its interface against `layout` and against the outputs of the stage before it; the device
/// sees none of them unless all pass. The same fatal errors as createShaderModule.
std::vector<VkShaderModule> createPipelineShaderModules(VulkanVars& vars, const std::vector<PipelineShaderFile>& shaders,
                                                        const PipelineShaderLayout& layout);
