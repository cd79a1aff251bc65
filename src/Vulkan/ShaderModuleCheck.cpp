#include "ShaderModuleCheck.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <sstream>
#include <tuple>

namespace {

spv::ExecutionModel executionModelOf(VkShaderStageFlagBits stage)
{
    switch (stage) {
    case VK_SHADER_STAGE_VERTEX_BIT: return spv::ExecutionModelVertex;
    case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT: return spv::ExecutionModelTessellationControl;
    case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT: return spv::ExecutionModelTessellationEvaluation;
    case VK_SHADER_STAGE_GEOMETRY_BIT: return spv::ExecutionModelGeometry;
    case VK_SHADER_STAGE_FRAGMENT_BIT: return spv::ExecutionModelFragment;
    case VK_SHADER_STAGE_COMPUTE_BIT: return spv::ExecutionModelGLCompute;
    default: return spv::ExecutionModelMax;
    }
}

const char* descriptorTypeName(VkDescriptorType type)
{
    switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER: return "sampler";
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: return "combined image sampler";
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE: return "sampled image";
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: return "storage image";
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER: return "uniform texel buffer";
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: return "storage texel buffer";
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: return "uniform buffer";
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: return "storage buffer";
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT: return "input attachment";
    case VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR: return "acceleration structure";
    default: return "descriptor of an unknown type";
    }
}

const char* numberKindName(ShaderNumberKind kind)
{
    switch (kind) {
    case ShaderNumberKind::FLOAT: return "float";
    case ShaderNumberKind::SIGNED_INT: return "signed integer";
    case ShaderNumberKind::UNSIGNED_INT: return "unsigned integer";
    case ShaderNumberKind::OTHER: break;
    }
    return "other";
}

ShaderNumberKind numberKindOf(spirv_cross::SPIRType::BaseType type)
{
    using T = spirv_cross::SPIRType;
    switch (type) {
    case T::Half:
    case T::Float:
    case T::Double: return ShaderNumberKind::FLOAT;
    case T::SByte:
    case T::Short:
    case T::Int:
    case T::Int64: return ShaderNumberKind::SIGNED_INT;
    case T::UByte:
    case T::UShort:
    case T::UInt:
    case T::UInt64: return ShaderNumberKind::UNSIGNED_INT;
    default: return ShaderNumberKind::OTHER;
    }
}

/// The kind of number a vertex attribute of `format` delivers to the shader; OTHER for the
/// formats the check does not know (it then leaves them alone).
ShaderNumberKind numberKindOf(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8_UINT: case VK_FORMAT_R8G8_UINT: case VK_FORMAT_R8G8B8A8_UINT: case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R16G16_UINT: case VK_FORMAT_R16G16B16A16_UINT: case VK_FORMAT_R32_UINT: case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32B32_UINT: case VK_FORMAT_R32G32B32A32_UINT:
        return ShaderNumberKind::UNSIGNED_INT;
    case VK_FORMAT_R8_SINT: case VK_FORMAT_R8G8_SINT: case VK_FORMAT_R8G8B8A8_SINT: case VK_FORMAT_R16_SINT:
    case VK_FORMAT_R16G16_SINT: case VK_FORMAT_R16G16B16A16_SINT: case VK_FORMAT_R32_SINT: case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32G32B32_SINT: case VK_FORMAT_R32G32B32A32_SINT:
        return ShaderNumberKind::SIGNED_INT;
    case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8G8_UNORM: case VK_FORMAT_R8G8B8A8_UNORM: case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_R8_SNORM: case VK_FORMAT_R8G8_SNORM: case VK_FORMAT_R8G8B8A8_SNORM: case VK_FORMAT_R16_SFLOAT:
    case VK_FORMAT_R16G16_SFLOAT: case VK_FORMAT_R16G16B16A16_SFLOAT: case VK_FORMAT_R32_SFLOAT: case VK_FORMAT_R32G32_SFLOAT:
    case VK_FORMAT_R32G32B32_SFLOAT: case VK_FORMAT_R32G32B32A32_SFLOAT:
        return ShaderNumberKind::FLOAT;
    default: return ShaderNumberKind::OTHER;
    }
}

/// The validator's message up to its first line end: it goes on with a disassembly of the
/// offending instruction, which does not fit on a diagnostic line.
std::string firstLineOf(const std::string& text)
{
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string resourceName(const ShaderModuleInterface::Resource& resource)
{
    std::ostringstream text;
    text << "set " << resource.set << " binding " << resource.binding;
    if (!resource.name.empty()) {
        text << " ('" << resource.name << "')";
    }
    return text.str();
}

std::string variableName(const char* what, const ShaderModuleInterface::Variable& variable)
{
    std::ostringstream text;
    text << what << " location " << variable.location;
    if (!variable.name.empty()) {
        text << " ('" << variable.name << "')";
    }
    return text.str();
}

GeometryInput geometryInputOf(VkPrimitiveTopology topology)
{
    switch (topology) {
    case VK_PRIMITIVE_TOPOLOGY_POINT_LIST: return GeometryInput::POINTS;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP: return GeometryInput::LINES;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY:
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY: return GeometryInput::LINES_ADJACENCY;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN: return GeometryInput::TRIANGLES;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY: return GeometryInput::TRIANGLES_ADJACENCY;
    default: return GeometryInput::NONE;
    }
}

const char* geometryInputName(GeometryInput input)
{
    switch (input) {
    case GeometryInput::POINTS: return "points";
    case GeometryInput::LINES: return "lines";
    case GeometryInput::LINES_ADJACENCY: return "lines with adjacency";
    case GeometryInput::TRIANGLES: return "triangles";
    case GeometryInput::TRIANGLES_ADJACENCY: return "triangles with adjacency";
    case GeometryInput::NONE: break;
    }
    return "no primitives";
}

} // namespace

const char* shaderStageName(VkShaderStageFlagBits stage)
{
    switch (stage) {
    case VK_SHADER_STAGE_VERTEX_BIT: return "vertex";
    case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT: return "tessellation control";
    case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT: return "tessellation evaluation";
    case VK_SHADER_STAGE_GEOMETRY_BIT: return "geometry";
    case VK_SHADER_STAGE_FRAGMENT_BIT: return "fragment";
    case VK_SHADER_STAGE_COMPUTE_BIT: return "compute";
    default: return "unknown";
    }
}

bool spirvWordsOf(const std::vector<char>& bytes, std::vector<uint32_t>& words, std::string& reason)
{
    if (bytes.empty() || bytes.size() % sizeof(uint32_t) != 0) {
        reason = "its " + std::to_string(bytes.size()) + " bytes are no whole number of 32-bit SPIR-V words";
        return false;
    }
    words.resize(bytes.size() / sizeof(uint32_t));
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return true;
}

std::string checkSpirvModule(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage)
{
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string finding;
    tools.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* message) {
        if (finding.empty() && level <= SPV_MSG_ERROR) {
            finding = firstLineOf(message);
        }
    });
    if (!tools.Validate(words.data(), words.size())) {
        return "not valid SPIR-V for Vulkan 1.1: " + (finding.empty() ? std::string("the validator gives no reason") : finding);
    }

    // A valid module may still be meant for another stage, or name its entry point otherwise.
    try {
        const spirv_cross::Compiler compiler(words);
        const spv::ExecutionModel wanted = executionModelOf(stage);
        for (const spirv_cross::EntryPoint& entry : compiler.get_entry_points_and_stages()) {
            if (entry.name == "main" && (entry.execution_model == wanted || stage == VK_SHADER_STAGE_ALL)) {
                return {};
            }
        }
    } catch (const std::exception& error) {
        return std::string("its entry points cannot be read: ") + firstLineOf(error.what());
    }
    return stage == VK_SHADER_STAGE_ALL ? std::string("it has no entry point 'main'")
                                        : std::string("it has no ") + shaderStageName(stage) + " entry point 'main'";
}

bool reflectShaderModule(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage, ShaderModuleInterface& interface,
                         std::string& reason)
{
    interface = ShaderModuleInterface{};
    interface.stage = stage;
    try {
        spirv_cross::Compiler compiler(words);
        compiler.set_entry_point("main", executionModelOf(stage));
        // Only what the entry point really uses must exist in the layout.
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources(compiler.get_active_interface_variables());

        const auto addResources = [&](const spirv_cross::SmallVector<spirv_cross::Resource>& list, VkDescriptorType type,
                                      VkDescriptorType texelBufferType) {
            for (const spirv_cross::Resource& resource : list) {
                const spirv_cross::SPIRType& resourceType = compiler.get_type(resource.type_id);
                ShaderModuleInterface::Resource found;
                found.set = compiler.get_decoration(resource.id, spv::DecorationDescriptorSet);
                found.binding = compiler.get_decoration(resource.id, spv::DecorationBinding);
                found.type = resourceType.image.dim == spv::DimBuffer ? texelBufferType : type;
                found.count = 1;
                for (size_t i = 0; i < resourceType.array.size(); ++i) {
                    found.count *= resourceType.array_size_literal[i] ? resourceType.array[i] : 1;
                }
                found.name = resource.name;
                interface.resources.push_back(found);
            }
        };
        addResources(resources.uniform_buffers, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        addResources(resources.storage_buffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        addResources(resources.sampled_images, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
        addResources(resources.separate_images, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
        addResources(resources.separate_samplers, VK_DESCRIPTOR_TYPE_SAMPLER, VK_DESCRIPTOR_TYPE_SAMPLER);
        addResources(resources.storage_images, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER);
        addResources(resources.subpass_inputs, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT);
        addResources(resources.acceleration_structures, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR,
                     VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);

        for (const spirv_cross::Resource& block : resources.push_constant_buffers) {
            const size_t size = compiler.get_declared_struct_size(compiler.get_type(block.base_type_id));
            interface.pushConstantSize = std::max(interface.pushConstantSize, static_cast<uint32_t>(size));
        }

        const auto addVariables = [&](const spirv_cross::SmallVector<spirv_cross::Resource>& list,
                                      std::vector<ShaderModuleInterface::Variable>& into) {
            for (const spirv_cross::Resource& resource : list) {
                const spirv_cross::SPIRType& resourceType = compiler.get_type(resource.type_id);
                const bool located = compiler.has_decoration(resource.id, spv::DecorationLocation);
                if (!located || resourceType.basetype == spirv_cross::SPIRType::Struct) {
                    continue;
                }
                ShaderModuleInterface::Variable variable;
                variable.location = compiler.get_decoration(resource.id, spv::DecorationLocation);
                variable.kind = numberKindOf(resourceType.basetype);
                variable.components = resourceType.vecsize * resourceType.columns;
                const bool wide = resourceType.width == 64 && resourceType.vecsize > 2;
                uint64_t locations = static_cast<uint64_t>(resourceType.columns) * (wide ? 2 : 1);
                // A geometry stage reads each input once per vertex: that outermost array takes no
                // locations of its own. A size given by a specialisation constant counts as one.
                const size_t perVertex = &list == &resources.stage_inputs && stage == VK_SHADER_STAGE_GEOMETRY_BIT ? 1 : 0;
                for (size_t d = 0; d + perVertex < resourceType.array.size(); ++d) {
                    if (resourceType.array_size_literal[d]) {
                        locations *= std::max<uint32_t>(resourceType.array[d], 1);
                    }
                }
                variable.locations = static_cast<uint32_t>(std::min<uint64_t>(locations, UINT32_MAX));
                variable.name = resource.name;
                into.push_back(variable);
            }
        };
        addVariables(resources.stage_inputs, interface.inputs);
        addVariables(resources.stage_outputs, interface.outputs);
        // In binding and location order, so that a module with several faults is always
        // reported by the same one.
        std::sort(interface.resources.begin(), interface.resources.end(), [](const auto& a, const auto& b) {
            return std::tie(a.set, a.binding) < std::tie(b.set, b.binding);
        });
        for (std::vector<ShaderModuleInterface::Variable>* variables : {&interface.inputs, &interface.outputs}) {
            std::sort(variables->begin(), variables->end(), [](const auto& a, const auto& b) { return a.location < b.location; });
        }

        if (stage == VK_SHADER_STAGE_GEOMETRY_BIT) {
            const spirv_cross::Bitset& modes = compiler.get_execution_mode_bitset();
            const std::pair<spv::ExecutionMode, GeometryInput> inputs[] = {
                {spv::ExecutionModeInputPoints, GeometryInput::POINTS},
                {spv::ExecutionModeInputLines, GeometryInput::LINES},
                {spv::ExecutionModeInputLinesAdjacency, GeometryInput::LINES_ADJACENCY},
                {spv::ExecutionModeTriangles, GeometryInput::TRIANGLES},
                {spv::ExecutionModeInputTrianglesAdjacency, GeometryInput::TRIANGLES_ADJACENCY},
            };
            for (const auto& [mode, input] : inputs) {
                if (modes.get(mode)) {
                    interface.geometryInput = input;
                }
            }
        }
    } catch (const std::exception& error) {
        reason = std::string("its interface cannot be read: ") + firstLineOf(error.what());
        return false;
    }
    return true;
}

std::string checkAgainstLayout(const ShaderModuleInterface& shader, const PipelineShaderLayout& layout)
{
    const char* stage = shaderStageName(shader.stage);
    for (const ShaderModuleInterface::Resource& resource : shader.resources) {
        std::ostringstream reason;
        reason << "its " << stage << " stage reads " << descriptorTypeName(resource.type) << " " << resourceName(resource) << ", ";
        const auto binding = std::find_if(layout.setZeroBindings.begin(), layout.setZeroBindings.end(),
                                          [&](const VkDescriptorSetLayoutBinding& b) { return b.binding == resource.binding; });
        if (resource.set != 0 || binding == layout.setZeroBindings.end()) {
            reason << "which its pipeline does not have";
            return reason.str();
        }
        if (binding->descriptorType != resource.type) {
            reason << "where its pipeline has a " << descriptorTypeName(binding->descriptorType);
            return reason.str();
        }
        if ((binding->stageFlags & shader.stage) == 0) {
            reason << "which its pipeline gives to other stages only";
            return reason.str();
        }
        if (resource.count == 0 || resource.count > binding->descriptorCount) {
            reason << "as an array of " << resource.count << " where its pipeline has " << binding->descriptorCount;
            return reason.str();
        }
    }

    if (shader.pushConstantSize > 0) {
        const auto covers = [&](const VkPushConstantRange& r) {
            return (r.stageFlags & shader.stage) != 0 && r.offset == 0 && r.size >= shader.pushConstantSize;
        };
        const bool covered = std::any_of(layout.pushConstantRanges.begin(), layout.pushConstantRanges.end(), covers);
        if (!covered) {
            std::ostringstream reason;
            reason << "its " << stage << " stage reads a " << shader.pushConstantSize
                   << "-byte push-constant block, which its pipeline does not give that stage";
            return reason.str();
        }
    }

    if (shader.stage == VK_SHADER_STAGE_GEOMETRY_BIT && shader.geometryInput != geometryInputOf(layout.topology)) {
        return std::string("its geometry stage takes ") + geometryInputName(shader.geometryInput) + ", where its pipeline assembles " +
               geometryInputName(geometryInputOf(layout.topology));
    }

    if (shader.stage == VK_SHADER_STAGE_VERTEX_BIT) {
        for (const ShaderModuleInterface::Variable& input : shader.inputs) {
            const auto attribute = std::find_if(layout.vertexAttributes.begin(), layout.vertexAttributes.end(),
                                                [&](const VkVertexInputAttributeDescription& a) { return a.location == input.location; });
            if (attribute == layout.vertexAttributes.end()) {
                return "its vertex stage reads " + variableName("input", input) + ", which its pipeline gives no vertex attribute";
            }
            const ShaderNumberKind delivered = numberKindOf(attribute->format);
            if (delivered != ShaderNumberKind::OTHER && delivered != input.kind) {
                return "its vertex stage reads " + variableName("input", input) + " as " + numberKindName(input.kind) +
                       ", where its pipeline delivers " + numberKindName(delivered);
            }
        }
    }
    return {};
}

std::string checkLocationLimits(const ShaderModuleInterface& shader, const VkPhysicalDeviceLimits& limits)
{
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    switch (shader.stage) {
    case VK_SHADER_STAGE_VERTEX_BIT:
        inputs = limits.maxVertexInputAttributes;
        outputs = limits.maxVertexOutputComponents / 4;
        break;
    case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT:
        inputs = limits.maxTessellationControlPerVertexInputComponents / 4;
        outputs = limits.maxTessellationControlPerVertexOutputComponents / 4;
        break;
    case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT:
        inputs = limits.maxTessellationEvaluationInputComponents / 4;
        outputs = limits.maxTessellationEvaluationOutputComponents / 4;
        break;
    case VK_SHADER_STAGE_GEOMETRY_BIT:
        inputs = limits.maxGeometryInputComponents / 4;
        outputs = limits.maxGeometryOutputComponents / 4;
        break;
    case VK_SHADER_STAGE_FRAGMENT_BIT:
        inputs = limits.maxFragmentInputComponents / 4;
        outputs = limits.maxFragmentOutputAttachments;
        break;
    default:
        return {};
    }
    for (const auto& [variables, what, limit] : {std::tuple{&shader.inputs, "input", inputs}, std::tuple{&shader.outputs, "output", outputs}}) {
        for (const ShaderModuleInterface::Variable& variable : *variables) {
            if (static_cast<uint64_t>(variable.location) + variable.locations > limit) {
                std::ostringstream reason;
                reason << "its " << shaderStageName(shader.stage) << " stage uses " << variableName(what, variable) << " over "
                       << variable.locations << " location(s), beyond the " << limit << " the device has for its " << what
                       << "s";
                return reason.str();
            }
        }
    }
    return {};
}

std::string checkStageLink(const ShaderModuleInterface& earlier, const ShaderModuleInterface& later)
{
    for (const ShaderModuleInterface::Variable& input : later.inputs) {
        const auto output = std::find_if(earlier.outputs.begin(), earlier.outputs.end(),
                                         [&](const ShaderModuleInterface::Variable& o) { return o.location == input.location; });
        std::string reason = std::string("its ") + shaderStageName(later.stage) + " stage reads " + variableName("input", input);
        if (output == earlier.outputs.end()) {
            return reason + ", which the " + shaderStageName(earlier.stage) + " stage does not write";
        }
        if (output->kind != input.kind || output->components != input.components) {
            std::ostringstream text;
            text << reason << " as " << input.components << " " << numberKindName(input.kind) << " components, where the "
                 << shaderStageName(earlier.stage) << " stage writes " << output->components << " " << numberKindName(output->kind);
            return text.str();
        }
    }
    return {};
}
