#include "ShaderModuleCheck.h"

#include "SpirvModuleFacts.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv_cross.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <tuple>

namespace {

/// The stage an entry point of `model` runs as. The NV and EXT forms of the task and mesh stages
/// share their stage bits, as the NV and KHR ray tracing stages share their execution models.
VkShaderStageFlagBits stageOf(spv::ExecutionModel model)
{
    switch (model) {
    case spv::ExecutionModelVertex: return VK_SHADER_STAGE_VERTEX_BIT;
    case spv::ExecutionModelTessellationControl: return VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
    case spv::ExecutionModelTessellationEvaluation: return VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
    case spv::ExecutionModelGeometry: return VK_SHADER_STAGE_GEOMETRY_BIT;
    case spv::ExecutionModelFragment: return VK_SHADER_STAGE_FRAGMENT_BIT;
    case spv::ExecutionModelGLCompute: return VK_SHADER_STAGE_COMPUTE_BIT;
    case spv::ExecutionModelTaskNV:
    case spv::ExecutionModelTaskEXT: return VK_SHADER_STAGE_TASK_BIT_EXT;
    case spv::ExecutionModelMeshNV:
    case spv::ExecutionModelMeshEXT: return VK_SHADER_STAGE_MESH_BIT_EXT;
    case spv::ExecutionModelRayGenerationKHR: return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case spv::ExecutionModelIntersectionKHR: return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case spv::ExecutionModelAnyHitKHR: return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case spv::ExecutionModelClosestHitKHR: return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case spv::ExecutionModelMissKHR: return VK_SHADER_STAGE_MISS_BIT_KHR;
    case spv::ExecutionModelCallableKHR: return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default: return VK_SHADER_STAGE_ALL; // no Vulkan stage (an OpenCL kernel)
    }
}

/// The entry point "main" of `stage` (of any stage for VK_SHADER_STAGE_ALL), or nullptr.
const spirv_cross::EntryPoint* mainEntryPoint(const spirv_cross::SmallVector<spirv_cross::EntryPoint>& entries,
                                              VkShaderStageFlagBits stage)
{
    for (const spirv_cross::EntryPoint& entry : entries) {
        const VkShaderStageFlagBits entryStage = stageOf(entry.execution_model);
        if (entry.name == "main" && entryStage != VK_SHADER_STAGE_ALL && (entryStage == stage || stage == VK_SHADER_STAGE_ALL)) {
            return &entry;
        }
    }
    return nullptr;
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
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC: return "dynamic uniform buffer";
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC: return "dynamic storage buffer";
    case VK_DESCRIPTOR_TYPE_INLINE_UNIFORM_BLOCK: return "inline uniform block";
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

/// The kind of number a stage variable holds, with its width where that is not the usual 32 bits.
std::string numberName(const ShaderModuleInterface::Variable& variable)
{
    const std::string kind = numberKindName(variable.kind);
    return variable.width == 32 ? kind : std::to_string(variable.width) + "-bit " + kind;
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

/// Whether a shader resource of type `read` may read a descriptor of type `bound`: the same type,
/// and the other pairs Vulkan allows (a combined image sampler read as a separate image or sampler,
/// a uniform or storage block read from a dynamic or inline descriptor of its kind).
bool readableAs(VkDescriptorType bound, VkDescriptorType read)
{
    if (bound == read) {
        return true;
    }
    switch (bound) {
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
        return read == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE || read == VK_DESCRIPTOR_TYPE_SAMPLER;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
    case VK_DESCRIPTOR_TYPE_INLINE_UNIFORM_BLOCK:
        return read == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC:
        return read == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    default:
        return false;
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

/// "input location 3 ('name')": the variable at one of its locations.
std::string variableName(const char* what, const ShaderModuleInterface::Variable& variable, uint32_t location)
{
    std::ostringstream text;
    text << what << " location " << location;
    if (!variable.name.empty()) {
        text << " ('" << variable.name << "')";
    }
    return text.str();
}

std::string variableName(const char* what, const ShaderModuleInterface::Variable& variable)
{
    return variableName(what, variable, variable.location);
}

/// The components a variable takes at location `variable.location + offset` (offset below
/// `variable.locations`), 64-bit numbers counted as two.
struct ComponentRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

ComponentRange componentsAt(const ShaderModuleInterface::Variable& variable, uint32_t offset)
{
    const uint32_t perNumber = variable.width == 64 ? 2 : 1;
    const uint32_t perColumn = variable.vectorSize * perNumber;
    if (perColumn <= 4) {
        return {variable.component, perColumn};
    }
    // A dvec3 or dvec4 fills one location and goes on at the start of the next.
    return offset % 2 == 0 ? ComponentRange{variable.component, 4} : ComponentRange{0, perColumn - 4};
}

/// The variable of `variables` that writes component `component` at `location`, or nullptr.
const ShaderModuleInterface::Variable* writerOf(const std::vector<ShaderModuleInterface::Variable>& variables, uint32_t location,
                                                uint32_t component)
{
    for (const ShaderModuleInterface::Variable& variable : variables) {
        if (location < variable.location || location - variable.location >= variable.locations) {
            continue;
        }
        const ComponentRange range = componentsAt(variable, location - variable.location);
        if (component >= range.first && component - range.first < range.count) {
            return &variable;
        }
    }
    return nullptr;
}

bool takesLocation(const std::vector<ShaderModuleInterface::Variable>& variables, uint32_t location)
{
    return std::any_of(variables.begin(), variables.end(), [&](const ShaderModuleInterface::Variable& v) {
        return location >= v.location && location - v.location < v.locations;
    });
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

/// The variables a stage input or output gives the interface, laid out by location. A number,
/// vector or matrix (or an array of them) is one variable. A block or struct gives each of its
/// members the locations they take in declaration order, one after the other from the variable's
/// location, unless a member names its own location (the members after it go on from there); an
/// array of them repeats that layout once per element. Built-in members stay out.
class InterfaceLayout {
public:
    InterfaceLayout(const spirv_cross::Compiler& compiler, const SpirvModuleFacts& facts) : m_compiler(compiler), m_facts(facts) {}

    /// The first variable with an array length that is no constant value, or "".
    const std::string& unsized() const { return m_unsized; }

    /// Appends the variables of `resource` to `into`; `perVertex` when its outermost array
    /// dimension is one element per vertex (it takes no locations of its own).
    void add(const spirv_cross::Resource& resource, bool perVertex, std::vector<ShaderModuleInterface::Variable>& into)
    {
        const spirv_cross::SPIRType& type = m_compiler.get_type(resource.type_id);
        const size_t skipped = perVertex && !type.array.empty() ? 1 : 0;
        m_name = resource.name;
        std::optional<uint64_t> location;
        if (m_compiler.has_decoration(resource.id, spv::DecorationLocation)) {
            location = m_compiler.get_decoration(resource.id, spv::DecorationLocation);
        }
        const uint32_t component = m_compiler.get_decoration(resource.id, spv::DecorationComponent);
        m_parts = 0;
        if (type.basetype != spirv_cross::SPIRType::Struct) {
            if (location) {
                addNumbers(type, skipped, *location, component, resource.name, into);
            }
            return;
        }
        // A block is named by its instance, or by the block's own name when it has none.
        std::string name = m_compiler.get_name(resource.id);
        if (name.empty()) {
            name = m_compiler.get_name(resource.base_type_id);
        }
        addStructs(type, skipped, location, name, into);
        if (m_parts >= kMostParts) {
            // Laid out only in part: a variable past every device's locations stands for the
            // rest, so that the module is refused rather than checked on what was laid out.
            ShaderModuleInterface::Variable rest;
            rest.location = kPastEveryDevice;
            rest.name = name;
            into.push_back(rest);
        }
    }

private:
    /// Past every device's locations: the most a device gives any stage lies far below. The
    /// elements of a struct array that start beyond are not laid out one by one (a module may
    /// declare billions of them); one variable over all of them stands in for them, which the
    /// location check refuses.
    static constexpr uint64_t kPastEveryDevice = 4096;
    /// The most variables one input or output is laid out into, whatever its member locations.
    static constexpr size_t kMostParts = 4 * kPastEveryDevice;

    /// The length of `type`'s array dimension `d` (0 the innermost): a specialisation constant's
    /// default, as the driver takes it without specialisation data; 1 for one that is no constant
    /// value (the variable is then named in unsized()).
    uint64_t lengthOf(const spirv_cross::SPIRType& type, size_t d)
    {
        if (type.array_size_literal[d]) {
            return std::max<uint32_t>(type.array[d], 1);
        }
        const std::optional<uint64_t> length = m_facts.constantValue(type.array[d]);
        if (!length && m_unsized.empty()) {
            m_unsized = m_name;
        }
        return std::max<uint64_t>(length.value_or(1), 1);
    }

    /// The elements of `type`'s array dimensions less the `skipped` outermost ones.
    uint64_t elementsOf(const spirv_cross::SPIRType& type, size_t skipped)
    {
        uint64_t elements = 1;
        for (size_t d = 0; d + skipped < type.array.size(); ++d) {
            const uint64_t length = lengthOf(type, d);
            elements = length > UINT32_MAX / elements ? UINT32_MAX : std::min<uint64_t>(elements * length, UINT32_MAX);
        }
        return elements;
    }

    /// "[1][2]" for the element at `index` (outermost dimension first, as the shader writes it).
    std::string elementName(const spirv_cross::SPIRType& type, size_t skipped, uint64_t index)
    {
        std::string name;
        for (size_t d = 0; d + skipped < type.array.size(); ++d) {
            const uint64_t size = lengthOf(type, d);
            name = "[" + std::to_string(index % size) + "]" + name;
            index /= size;
        }
        return name;
    }

    static uint32_t clamped(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

    /// One variable of numbers at `location`; returns the location after its last.
    uint64_t addNumbers(const spirv_cross::SPIRType& type, size_t skipped, uint64_t location, uint32_t component,
                        const std::string& name, std::vector<ShaderModuleInterface::Variable>& into)
    {
        ShaderModuleInterface::Variable variable;
        variable.location = clamped(location);
        variable.component = component;
        variable.kind = numberKindOf(type.basetype);
        variable.width = type.width;
        variable.vectorSize = type.vecsize;
        // A dvec3 or dvec4 takes two locations a column.
        const bool wide = type.width == 64 && type.vecsize > 2;
        const uint64_t locations = static_cast<uint64_t>(type.columns) * (wide ? 2 : 1) * elementsOf(type, skipped);
        variable.locations = clamped(locations);
        variable.name = name;
        into.push_back(variable);
        ++m_parts;
        return location + locations;
    }

    /// Every element of the struct (array) `type` from `location` (none: its members name their
    /// own); returns the location after the last element.
    std::optional<uint64_t> addStructs(const spirv_cross::SPIRType& type, size_t skipped, std::optional<uint64_t> location,
                                       const std::string& name, std::vector<ShaderModuleInterface::Variable>& into)
    {
        const uint64_t elements = elementsOf(type, skipped);
        std::vector<ShaderModuleInterface::Variable> first;
        const std::optional<uint64_t> firstEnd = addMembers(m_compiler.get_type(type.self), location, first);
        if (first.empty()) {
            return firstEnd;
        }
        // Each later element lies where the one before ends, laid out alike.
        uint64_t start = UINT64_MAX;
        uint64_t end = 0;
        for (const ShaderModuleInterface::Variable& part : first) {
            start = std::min<uint64_t>(start, part.location);
            end = std::max<uint64_t>(end, static_cast<uint64_t>(part.location) + part.locations);
        }
        const uint64_t stride = std::max<uint64_t>(end - start, 1);
        for (uint64_t element = 0; element < elements; ++element) {
            const uint64_t shift = element * stride;
            const std::string prefix = name + elementName(type, skipped, element);
            if (m_parts >= kMostParts) {
                break;
            }
            if (start + shift >= kPastEveryDevice) {
                ShaderModuleInterface::Variable rest;
                rest.location = clamped(start + shift);
                rest.vectorSize = 4;
                rest.locations = clamped((elements - element) * stride);
                rest.name = prefix;
                into.push_back(rest);
                break;
            }
            for (ShaderModuleInterface::Variable part : first) {
                part.location = clamped(part.location + shift);
                part.name = prefix + part.name;
                into.push_back(part);
            }
            m_parts += element == 0 ? 0 : first.size(); // the first element's are counted already
        }
        return firstEnd ? std::optional<uint64_t>(*firstEnd + (elements - 1) * stride) : std::nullopt;
    }

    /// The members of the struct `type` in declaration order, named ".member", from `location`;
    /// returns the location after the last member.
    std::optional<uint64_t> addMembers(const spirv_cross::SPIRType& type, std::optional<uint64_t> location,
                                       std::vector<ShaderModuleInterface::Variable>& into)
    {
        for (uint32_t m = 0; m < type.member_types.size() && m_parts < kMostParts; ++m) {
            if (m_compiler.has_member_decoration(type.self, m, spv::DecorationBuiltIn)) {
                continue;
            }
            if (m_compiler.has_member_decoration(type.self, m, spv::DecorationLocation)) {
                location = m_compiler.get_member_decoration(type.self, m, spv::DecorationLocation);
            }
            const spirv_cross::SPIRType& memberType = m_compiler.get_type(type.member_types[m]);
            std::string name = m_compiler.get_member_name(type.self, m);
            name = "." + (name.empty() ? std::to_string(m) : name);
            if (memberType.basetype == spirv_cross::SPIRType::Struct && !memberType.pointer) {
                location = addStructs(memberType, 0, location, name, into);
            } else if (location) {
                const uint32_t component = m_compiler.get_member_decoration(type.self, m, spv::DecorationComponent);
                location = addNumbers(memberType, 0, *location, component, name, into);
            }
        }
        return location;
    }

    const spirv_cross::Compiler& m_compiler;
    const SpirvModuleFacts& m_facts;
    size_t m_parts = 0; ///< variables laid out so far for the current input or output
    std::string m_name;    ///< the input or output being laid out
    std::string m_unsized; ///< see unsized()
};

/// Components of one built-in: its numbers (two for a 64-bit one) times its array elements, less
/// the per-vertex array of the stages that take one per vertex.
uint64_t componentsOfBuiltIn(const spirv_cross::Compiler& compiler, const SpirvModuleFacts& facts,
                             const spirv_cross::BuiltInResource& builtIn, VkShaderStageFlagBits stage)
{
    (void)stage; // the per-vertex array is stripped from value_type_id already
    const spirv_cross::SPIRType& type = compiler.get_type(builtIn.value_type_id);
    uint64_t components = static_cast<uint64_t>(type.vecsize) * type.columns * (type.width == 64 ? 2 : 1);
    for (size_t d = 0; d < type.array.size(); ++d) {
        const std::optional<uint64_t> length =
            type.array_size_literal[d] ? std::optional<uint64_t>(type.array[d]) : facts.constantValue(type.array[d]);
        components *= std::min<uint64_t>(length.value_or(1), UINT32_MAX);
    }
    return components;
}

/// A capability a device must enable for a module to use it: a core feature (the member of
/// VkPhysicalDeviceFeatures) or a device extension.
struct CapabilityNeed {
    spv::Capability capability;
    const char* capabilityName;
    VkBool32 VkPhysicalDeviceFeatures::*feature; ///< null when an extension is needed
    const char* featureOrExtension;
};

const CapabilityNeed kCapabilityNeeds[] = {
    {spv::CapabilityMeshShadingNV, "MeshShadingNV", nullptr, "VK_NV_mesh_shader"},
    {spv::CapabilityMeshShadingEXT, "MeshShadingEXT", nullptr, "VK_EXT_mesh_shader"},
    {spv::CapabilityRayTracingNV, "RayTracingNV", nullptr, "VK_NV_ray_tracing"},
    {spv::CapabilityRayTracingKHR, "RayTracingKHR", nullptr, "VK_KHR_ray_tracing_pipeline"},
    {spv::CapabilityRayQueryKHR, "RayQueryKHR", nullptr, "VK_KHR_ray_query"},
    {spv::CapabilityGeometry, "Geometry", &VkPhysicalDeviceFeatures::geometryShader, "geometryShader"},
    {spv::CapabilityTessellation, "Tessellation", &VkPhysicalDeviceFeatures::tessellationShader, "tessellationShader"},
    {spv::CapabilityFloat64, "Float64", &VkPhysicalDeviceFeatures::shaderFloat64, "shaderFloat64"},
    {spv::CapabilityInt64, "Int64", &VkPhysicalDeviceFeatures::shaderInt64, "shaderInt64"},
    {spv::CapabilityInt16, "Int16", &VkPhysicalDeviceFeatures::shaderInt16, "shaderInt16"},
    {spv::CapabilityClipDistance, "ClipDistance", &VkPhysicalDeviceFeatures::shaderClipDistance, "shaderClipDistance"},
    {spv::CapabilityCullDistance, "CullDistance", &VkPhysicalDeviceFeatures::shaderCullDistance, "shaderCullDistance"},
    {spv::CapabilityImageCubeArray, "ImageCubeArray", &VkPhysicalDeviceFeatures::imageCubeArray, "imageCubeArray"},
    {spv::CapabilitySampleRateShading, "SampleRateShading", &VkPhysicalDeviceFeatures::sampleRateShading, "sampleRateShading"},
    {spv::CapabilityGeometryPointSize, "GeometryPointSize", &VkPhysicalDeviceFeatures::shaderTessellationAndGeometryPointSize,
     "shaderTessellationAndGeometryPointSize"},
    {spv::CapabilityTessellationPointSize, "TessellationPointSize", &VkPhysicalDeviceFeatures::shaderTessellationAndGeometryPointSize,
     "shaderTessellationAndGeometryPointSize"},
};

/// SPIR-V extensions that name the device extension a device must enable for them.
const std::pair<const char*, const char*> kExtensionNeeds[] = {
    {"SPV_NV_mesh_shader", "VK_NV_mesh_shader"},
    {"SPV_EXT_mesh_shader", "VK_EXT_mesh_shader"},
    {"SPV_NV_ray_tracing", "VK_NV_ray_tracing"},
    {"SPV_KHR_ray_tracing", "VK_KHR_ray_tracing_pipeline"},
    {"SPV_KHR_ray_query", "VK_KHR_ray_query"},
};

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
    case VK_SHADER_STAGE_TASK_BIT_EXT: return "task";
    case VK_SHADER_STAGE_MESH_BIT_EXT: return "mesh";
    case VK_SHADER_STAGE_RAYGEN_BIT_KHR: return "ray generation";
    case VK_SHADER_STAGE_INTERSECTION_BIT_KHR: return "intersection";
    case VK_SHADER_STAGE_ANY_HIT_BIT_KHR: return "any-hit";
    case VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR: return "closest-hit";
    case VK_SHADER_STAGE_MISS_BIT_KHR: return "miss";
    case VK_SHADER_STAGE_CALLABLE_BIT_KHR: return "callable";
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

bool deviceOffersMaintenance4(VkPhysicalDevice physicalDevice)
{
    VkPhysicalDeviceMaintenance4FeaturesKHR maintenance4{};
    maintenance4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_FEATURES_KHR;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &maintenance4;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    return maintenance4.maintenance4 == VK_TRUE;
}

std::string shaderSizeRefusal(uint64_t bytes)
{
    if (bytes <= kMostShaderBytes) {
        return {};
    }
    return "its " + std::to_string(bytes) + " bytes are more than the " + std::to_string(kMostShaderBytes) + " a shader may have";
}

std::string checkSpirvModule(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage)
{
    // Bounded before the validator sees it: its time grows steeply with the module's size and its
    // entry points, and the driver's with a chain of dependent statements.
    std::string refusal = shaderSizeRefusal(static_cast<uint64_t>(words.size()) * sizeof(uint32_t));
    if (!refusal.empty()) {
        return refusal;
    }
    const SpirvModuleFacts facts(words);
    if (facts.entryPoints() > kMostEntryPoints) {
        return "it has " + std::to_string(facts.entryPoints()) + " entry points, more than the " + std::to_string(kMostEntryPoints) +
               " a shader may have";
    }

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
    // The validator takes both, but the checks and a driver may read another of two decorations,
    // and a count of Vulkan's holds 32 bits.
    refusal = facts.decoratedTwice();
    if (!refusal.empty()) {
        return "it decorates " + refusal;
    }
    refusal = facts.overlongArray();
    if (!refusal.empty()) {
        return "it declares " + refusal + ", more than the " + std::to_string(UINT32_MAX) + " a Vulkan count holds";
    }

    // A valid module may still be meant for another stage, or name its entry point otherwise.
    try {
        const spirv_cross::Compiler compiler(words);
        if (mainEntryPoint(compiler.get_entry_points_and_stages(), stage) != nullptr) {
            return {};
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
    const SpirvModuleFacts facts(words);
    try {
        spirv_cross::Compiler compiler(words);
        const spirv_cross::SmallVector<spirv_cross::EntryPoint> entries = compiler.get_entry_points_and_stages();
        const spirv_cross::EntryPoint* entry = mainEntryPoint(entries, stage);
        if (entry == nullptr) {
            reason = std::string("it has no ") + shaderStageName(stage) + " entry point 'main'";
            return false;
        }
        compiler.set_entry_point(entry->name, entry->execution_model);
        // Only what the entry point really uses must exist in the layout.
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources(compiler.get_active_interface_variables());

        // An array sized by a specialisation constant has the constant's default size: no
        // specialisation data is passed. Its length may be no plain constant at all.
        std::string unsized;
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
                    const std::optional<uint64_t> length = resourceType.array_size_literal[i]
                                                               ? std::optional<uint64_t>(resourceType.array[i])
                                                               : facts.constantValue(resourceType.array[i]);
                    if (!length && unsized.empty()) {
                        unsized = resource.name;
                    }
                    const uint64_t elements = length.value_or(1);
                    found.count = elements != 0 && found.count > UINT64_MAX / elements ? UINT64_MAX : found.count * elements;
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
            interface.pushConstantSize = std::max<uint64_t>(interface.pushConstantSize, size);
        }
        if (stage == VK_SHADER_STAGE_COMPUTE_BIT) {
            const std::optional<std::array<uint64_t, 3>> size = facts.workGroupSize(facts.entryPointId(spv::ExecutionModelGLCompute, "main"));
            const std::optional<uint64_t> shared = facts.workgroupMemoryBytes();
            if (!size || !shared) {
                reason = "its interface cannot be read: its work group or shared memory is sized by no constant value";
                return false;
            }
            interface.workGroupSize = *size;
            interface.sharedMemoryBytes = *shared;
        }
        // Built-ins count against the stage's components as the validation layer counts them:
        // every member of a built-in block, each array element of them.
        const auto builtInComponents = [&](const spirv_cross::SmallVector<spirv_cross::BuiltInResource>& list) {
            uint64_t components = 0;
            for (const spirv_cross::BuiltInResource& builtIn : list) {
                components += componentsOfBuiltIn(compiler, facts, builtIn, stage);
            }
            return static_cast<uint32_t>(std::min<uint64_t>(components, UINT32_MAX));
        };
        interface.builtInOutputComponents = builtInComponents(resources.builtin_outputs);
        interface.builtInInputComponents = builtInComponents(resources.builtin_inputs);

        // These stages read or write each such variable once per vertex, as an array whose
        // outermost dimension takes no locations of its own (patch variables excepted).
        const bool arrayedInputs = stage == VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT ||
                                   stage == VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT || stage == VK_SHADER_STAGE_GEOMETRY_BIT;
        const bool arrayedOutputs = stage == VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT || stage == VK_SHADER_STAGE_MESH_BIT_EXT;
        InterfaceLayout layout(compiler, facts);
        // A patch block may carry the decoration on its members rather than on the variable.
        const auto isPatch = [&](const spirv_cross::Resource& resource) {
            if (compiler.has_decoration(resource.id, spv::DecorationPatch)) {
                return true;
            }
            const spirv_cross::SPIRType& type = compiler.get_type(resource.base_type_id);
            for (uint32_t m = 0; m < type.member_types.size(); ++m) {
                if (compiler.has_member_decoration(type.self, m, spv::DecorationPatch)) {
                    return true;
                }
            }
            return false;
        };
        for (const spirv_cross::Resource& resource : resources.stage_inputs) {
            layout.add(resource, arrayedInputs && !isPatch(resource), interface.inputs);
        }
        for (const spirv_cross::Resource& resource : resources.stage_outputs) {
            layout.add(resource, arrayedOutputs && !isPatch(resource), interface.outputs);
        }
        if (unsized.empty()) {
            unsized = layout.unsized();
        }
        if (!unsized.empty()) {
            reason = "its interface cannot be read: an array of '" + unsized + "' is sized by no constant value";
            return false;
        }
        // In binding and location order, so that a module with several faults is always
        // reported by the same one.
        std::sort(interface.resources.begin(), interface.resources.end(), [](const auto& a, const auto& b) {
            return std::tie(a.set, a.binding) < std::tie(b.set, b.binding);
        });
        for (std::vector<ShaderModuleInterface::Variable>* variables : {&interface.inputs, &interface.outputs}) {
            std::sort(variables->begin(), variables->end(),
                      [](const auto& a, const auto& b) { return std::tie(a.location, a.component) < std::tie(b.location, b.component); });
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
        if (!readableAs(binding->descriptorType, resource.type)) {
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
        // A matrix or an array takes one attribute per location.
        for (const ShaderModuleInterface::Variable& input : shader.inputs) {
            for (uint32_t offset = 0; offset < input.locations; ++offset) {
                const uint32_t location = input.location + offset;
                const auto attribute = std::find_if(layout.vertexAttributes.begin(), layout.vertexAttributes.end(),
                                                    [&](const VkVertexInputAttributeDescription& a) { return a.location == location; });
                if (attribute == layout.vertexAttributes.end()) {
                    return "its vertex stage reads " + variableName("input", input, location) + ", which its pipeline gives no vertex attribute";
                }
                const ShaderNumberKind delivered = numberKindOf(attribute->format);
                if (delivered != ShaderNumberKind::OTHER && delivered != input.kind) {
                    return "its vertex stage reads " + variableName("input", input, location) + " as " + numberKindName(input.kind) +
                           ", where its pipeline delivers " + numberKindName(delivered);
                }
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
    // Counted in components, the built-ins' come on top of the last component a variable takes, as
    // the validation layer counts them: gl_PerVertex alone takes seven (position, point size and a
    // clip and a cull distance). Vertex inputs and fragment outputs are counted in attributes and
    // attachments instead.
    const bool vertex = shader.stage == VK_SHADER_STAGE_VERTEX_BIT;
    const bool fragment = shader.stage == VK_SHADER_STAGE_FRAGMENT_BIT;
    const std::tuple<const std::vector<ShaderModuleInterface::Variable>*, const char*, uint32_t, uint32_t> counted[] = {
        {vertex ? nullptr : &shader.inputs, "input", inputs * 4, shader.builtInInputComponents},
        {fragment ? nullptr : &shader.outputs, "output", outputs * 4, shader.builtInOutputComponents},
    };
    for (const auto& [variables, what, limit, builtIns] : counted) {
        if (variables == nullptr || variables->empty()) {
            continue;
        }
        const ShaderModuleInterface::Variable* last = nullptr;
        uint64_t lastSlot = 0; // location times four plus component
        for (const ShaderModuleInterface::Variable& variable : *variables) {
            if (variable.locations == 0) {
                continue;
            }
            const ComponentRange range = componentsAt(variable, variable.locations - 1);
            const uint64_t slot = (static_cast<uint64_t>(variable.location) + variable.locations - 1) * 4 + range.first + range.count - 1;
            if (last == nullptr || slot > lastSlot) {
                last = &variable;
                lastSlot = slot;
            }
        }
        if (lastSlot + 1 + builtIns > limit) {
            std::ostringstream reason;
            reason << "its " << shaderStageName(shader.stage) << " stage uses " << variableName(what, *last, lastSlot / 4) << " component "
                   << lastSlot % 4 << ", which with the " << builtIns << " components of its built-ins takes " << lastSlot + 1 + builtIns
                   << " of the " << limit << " components the device has for its " << what << "s";
            return reason.str();
        }
    }
    return {};
}

std::string checkPipelineStage(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage, const PipelineShaderLayout& layout,
                               const ShaderDevice& device, const ShaderModuleInterface* earlier, ShaderModuleInterface& interface)
{
    std::string reason;
    if (!reflectShaderModule(words, stage, interface, reason)) {
        return reason;
    }
    reason = checkAgainstLayout(interface, layout);
    if (reason.empty()) {
        reason = checkLocationLimits(interface, device.limits);
    }
    if (reason.empty()) {
        reason = checkComputeLimits(interface, device.limits);
    }
    if (reason.empty() && earlier != nullptr) {
        reason = checkStageLink(*earlier, interface, device.maintenance4);
    }
    return reason;
}

std::string checkComputeLimits(const ShaderModuleInterface& shader, const VkPhysicalDeviceLimits& limits)
{
    if (shader.stage != VK_SHADER_STAGE_COMPUTE_BIT) {
        return {};
    }
    const std::array<uint64_t, 3>& size = shader.workGroupSize;
    std::ostringstream reason;
    reason << "its compute stage has a work group of " << size[0] << " x " << size[1] << " x " << size[2];
    for (size_t axis = 0; axis < 3; ++axis) {
        if (size[axis] > limits.maxComputeWorkGroupSize[axis]) {
            reason << ", beyond the device's maxComputeWorkGroupSize of " << limits.maxComputeWorkGroupSize[0] << " x "
                   << limits.maxComputeWorkGroupSize[1] << " x " << limits.maxComputeWorkGroupSize[2];
            return reason.str();
        }
    }
    // Each axis is within 32 bits now, so the product is within 64.
    const uint64_t invocations = size[0] * size[1] * size[2];
    if (invocations > limits.maxComputeWorkGroupInvocations) {
        reason << " (" << invocations << " invocations), beyond the device's maxComputeWorkGroupInvocations of "
               << limits.maxComputeWorkGroupInvocations;
        return reason.str();
    }
    if (shader.sharedMemoryBytes > limits.maxComputeSharedMemorySize) {
        std::ostringstream memory;
        memory << "its compute stage shares " << shader.sharedMemoryBytes << " bytes of memory in a work group, beyond the device's "
               << "maxComputeSharedMemorySize of " << limits.maxComputeSharedMemorySize;
        return memory.str();
    }
    return {};
}

std::string checkDeviceSupport(const std::vector<uint32_t>& words, const ShaderDevice& device)
{
    const SpirvModuleFacts facts(words);
    const auto enabled = [&](const char* extension) {
        return std::find(device.extensions.begin(), device.extensions.end(), extension) != device.extensions.end();
    };
    // The extensions first: a task or mesh shader's capability is named by its extension too.
    for (const std::string& declared : facts.extensions()) {
        for (const auto& [spirvExtension, deviceExtension] : kExtensionNeeds) {
            if (declared == spirvExtension && !enabled(deviceExtension)) {
                return "it uses the SPIR-V extension " + declared + ", which needs the device extension " + deviceExtension +
                       " that the device did not enable";
            }
        }
    }
    for (const uint32_t capability : facts.capabilities()) {
        for (const CapabilityNeed& need : kCapabilityNeeds) {
            if (capability != static_cast<uint32_t>(need.capability)) {
                continue;
            }
            if (need.feature == nullptr && !enabled(need.featureOrExtension)) {
                return std::string("it uses the capability ") + need.capabilityName + ", which needs the device extension " +
                       need.featureOrExtension + " that the device did not enable";
            }
            if (need.feature != nullptr && device.features.*need.feature != VK_TRUE) {
                return std::string("it uses the capability ") + need.capabilityName + ", which needs the device feature " +
                       need.featureOrExtension + " that the device did not enable";
            }
        }
    }
    return {};
}

std::string checkStageLink(const ShaderModuleInterface& earlier, const ShaderModuleInterface& later, bool maintenance4)
{
    for (const ShaderModuleInterface::Variable& input : later.inputs) {
        for (uint32_t offset = 0; offset < input.locations; ++offset) {
            const uint32_t location = input.location + offset;
            const std::string reads = std::string("its ") + shaderStageName(later.stage) + " stage reads " + variableName("input", input, location);
            const std::string writer = std::string("the ") + shaderStageName(earlier.stage) + " stage";
            if (!takesLocation(earlier.outputs, location)) {
                return reads + ", which " + writer + " does not write";
            }
            const ComponentRange range = componentsAt(input, offset);
            for (uint32_t component = range.first; component - range.first < range.count; ++component) {
                const ShaderModuleInterface::Variable* output = writerOf(earlier.outputs, location, component);
                std::ostringstream reason;
                if (output == nullptr) {
                    reason << reads << " component " << component << ", which " << writer << " does not write";
                    return reason.str();
                }
                if (output->kind != input.kind || output->width != input.width) {
                    reason << reads << " component " << component << " as " << numberName(input) << ", where " << writer << " writes "
                           << numberName(*output);
                    if (!output->name.empty()) {
                        reason << " ('" << output->name << "')";
                    }
                    return reason.str();
                }
                // Only maintenance4 lets a vector input take part of a wider vector output that
                // starts where it starts.
                const bool sameStart = componentsAt(*output, location - output->location).first == range.first;
                if (!maintenance4 && component == range.first && sameStart && output->vectorSize > input.vectorSize) {
                    reason << reads << " as " << input.vectorSize << " of the " << output->vectorSize << " components " << writer
                           << " writes";
                    if (!output->name.empty()) {
                        reason << " ('" << output->name << "')";
                    }
                    reason << ", which needs the device feature maintenance4 that the device did not enable";
                    return reason.str();
                }
            }
        }
    }
    return {};
}
