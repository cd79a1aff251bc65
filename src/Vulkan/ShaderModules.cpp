#include "ShaderModules.h"

#include "Diagnostics.h"
#include "PathUtils.h"
#include "Setup.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

/// One shader file, read and checked, before the device sees it.
struct CheckedShader {
    std::string path;
    std::vector<uint32_t> words;
    ShaderModuleInterface interface;
};

/// Ends the run for a shader file that cannot be opened: the file is named first (`lookedFor`
/// when the look-up found nothing), then the fatal line.
[[noreturn]] void shaderFileNotOpened(const std::string& lookedFor, const std::string& path)
{
    if (path.empty() && lookedFor.empty()) {
        REPORT_ERROR("No shader file was found: the look-up gave an empty path");
    } else if (path.empty()) {
        REPORT_ERROR("Shader file '" << lookedFor << "' was not found");
    } else {
        REPORT_ERROR("Shader file '" << path << "' is not a regular file that can be read");
    }
    FATAL_ERROR("Failed to open shader file!");
}

/// Ends the run for a shader file turned down before it reached the device.
[[noreturn]] void shaderFileRejected(const std::string& path, const std::string& reason)
{
    REPORT_ERROR("Shader file '" << path << "' is rejected: " << reason);
    FATAL_ERROR("Unable to create shader module.");
}

/// What the game's device enabled that its shaders may depend on.
ShaderDevice shaderDeviceOf(const VulkanVars& vars)
{
    ShaderDevice device;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(vars.physicalDevice, &properties);
    device.limits = properties.limits;
    device.features = gameDeviceFeatures();
    // None of the device extensions the game enables is one a shader capability needs.
    device.maintenance4 = vars.maintenance4Enabled;
    return device;
}

/// The whole file as SPIR-V words, valid for Vulkan 1.1 with the entry point "main" of `stage`,
/// using nothing `device` did not enable.
std::vector<uint32_t> readValidShaderFile(const std::string& lookedFor, const std::string& path, VkShaderStageFlagBits stage,
                                          const ShaderDevice& device)
{
    // The open does not wait and the kind of file is tested on the open descriptor before any read:
    // a FIFO would block the start for ever, a device never end, a directory is no file at all.
    const AppOpenedFile file(path, "shader file");
    if (path.empty() || !file.isOpen()) {
        shaderFileNotOpened(lookedFor, path);
    }
    // Its size first: a file far larger than any shader would be read whole before its first word.
    std::string reason = shaderSizeRefusal(file.size());
    if (!reason.empty()) {
        shaderFileRejected(path, reason);
    }
    std::vector<char> bytes;
    if (!appReadToEnd(file.descriptor(), bytes)) {
        shaderFileNotOpened(lookedFor, path);
    }
    std::vector<uint32_t> words;
    if (!spirvWordsOf(bytes, words, reason)) {
        shaderFileRejected(path, reason);
    }
    reason = checkSpirvModule(words, stage);
    if (reason.empty()) {
        reason = checkDeviceSupport(words, device);
    }
    if (!reason.empty()) {
        shaderFileRejected(path, reason);
    }
    return words;
}

/// The module of checked code; a device that turns it down ends the run with the file named.
VkShaderModule createModuleOnDevice(VulkanVars& vars, const std::string& path, const std::vector<uint32_t>& words)
{
    VkShaderModuleCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    createInfo.codeSize = words.size() * sizeof(uint32_t);
    createInfo.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult result = vkCreateShaderModule(vars.device, &createInfo, nullptr, &module);
    if (result != VK_SUCCESS) {
        REPORT_ERROR("The device rejects shader file '" << path << "' with " << to_string(result));
        return VK_NULL_HANDLE;
    }
    return module;
}

} // namespace

VkShaderModule createShaderModule(VulkanVars& vars, const std::string& path)
{
    const std::vector<uint32_t> words = readValidShaderFile(path, path, VK_SHADER_STAGE_ALL, shaderDeviceOf(vars));
    const VkShaderModule module = createModuleOnDevice(vars, path, words);
    if (module == VK_NULL_HANDLE) {
        FATAL_ERROR("Unable to create shader module.");
    }
    return module;
}

std::vector<VkShaderModule> createPipelineShaderModules(VulkanVars& vars, const std::vector<PipelineShaderFile>& shaders,
                                                        const PipelineShaderLayout& layout)
{
    // Every file is read and checked before the device sees any of them, so that a rejected file
    // leaves no module behind.
    std::vector<CheckedShader> checked;
    const ShaderDevice device = shaderDeviceOf(vars);
    for (const PipelineShaderFile& shader : shaders) {
        CheckedShader next;
        next.path = shader.path;
        next.words = readValidShaderFile(shader.lookedFor, shader.path, shader.stage, device);
        const ShaderModuleInterface* earlier = checked.empty() ? nullptr : &checked.back().interface;
        const std::string reason = checkPipelineStage(next.words, shader.stage, layout, device, earlier, next.interface);
        if (!reason.empty()) {
            shaderFileRejected(shader.path, reason);
        }
        checked.push_back(std::move(next));
    }

    std::vector<VkShaderModule> modules;
    for (const CheckedShader& shader : checked) {
        const VkShaderModule module = createModuleOnDevice(vars, shader.path, shader.words);
        if (module == VK_NULL_HANDLE) {
            for (VkShaderModule made : modules) {
                vkDestroyShaderModule(vars.device, made, nullptr);
            }
            FATAL_ERROR("Unable to create shader module.");
        }
        modules.push_back(module);
    }
    return modules;
}
