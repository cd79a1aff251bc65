#pragma once
// Checks of SPIR-V code before any driver sees it. A driver trusts what it is given: a module with a
// wild header, cut short, or reading resources its pipeline does not have can crash it inside
// pipeline creation. So every module is validated first (SPIRV-Tools, Vulkan 1.1 rules), must have
// the entry point "main" of the stage it is used for, and its interface (found by SPIRV-Cross
// reflection) must fit the pipeline that will run it.
//
// This library knows nothing of the game or the framework: both link it. Each function returns the
// reason a module is turned down, one line of text, or an empty string when the module is accepted.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

/// What a pipeline gives its shaders: the bindings of descriptor set 0 (the only set the pipelines
/// have), the push-constant ranges, the vertex attributes (only the vertex stage reads those) and
/// the primitives it assembles (a geometry stage must take that kind).
struct PipelineShaderLayout {
    std::vector<VkDescriptorSetLayoutBinding> setZeroBindings;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
};

/// The kind of primitive a geometry shader takes.
enum class GeometryInput { NONE, POINTS, LINES, LINES_ADJACENCY, TRIANGLES, TRIANGLES_ADJACENCY };

/// The kind of number a stage variable or vertex attribute holds.
enum class ShaderNumberKind { FLOAT, SIGNED_INT, UNSIGNED_INT, OTHER };

/// What one shader stage reads and writes, as reflection finds it in a valid module.
struct ShaderModuleInterface {
    struct Resource {
        uint32_t set = 0;
        uint32_t binding = 0;
        VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
        uint32_t count = 1; ///< array size; 0 for a runtime array
        std::string name;
    };
    /// A user-defined input or output with a location (built-ins are left out). A block or struct
    /// is laid out into one variable per member at the locations the member takes, named as the
    /// shader reaches it: "instance.member", "lights[1].color" (a block without an instance name
    /// by its block name). Stages meet per location and component, whatever the variables that
    /// hold them: each location holds four 32-bit components, a 64-bit number takes two of them.
    struct Variable {
        uint32_t location = 0;
        uint32_t component = 0; ///< the first component it takes at each of its locations (its Component decoration)
        ShaderNumberKind kind = ShaderNumberKind::OTHER;
        uint32_t width = 32;      ///< bits of one number: 16, 32 or 64
        uint32_t vectorSize = 1;  ///< numbers in one column (a matrix takes one location per column)
        uint32_t locations = 1;   ///< the locations it takes: columns (twice for wide 64-bit vectors) times its array elements
        std::string name;
    };
    VkShaderStageFlagBits stage = VK_SHADER_STAGE_ALL;
    std::vector<Resource> resources; ///< the descriptors the entry point uses
    uint32_t pushConstantSize = 0;   ///< bytes of the push-constant block, 0 without one
    std::vector<Variable> inputs;
    std::vector<Variable> outputs;
    GeometryInput geometryInput = GeometryInput::NONE; ///< geometry stage only
};

/// Valid SPIR-V for Vulkan 1.1 with an entry point "main" of `stage` (of any stage for
/// VK_SHADER_STAGE_ALL). Every stage a GLSL compiler makes has its stage bit here, the task, mesh
/// and ray tracing stages included (of their NV and EXT/KHR forms alike). The reason names the
/// validator's first finding.
std::string checkSpirvModule(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage);

/// The interface of the entry point "main" of `stage`, for a module checkSpirvModule accepted.
/// Returns false with `reason` set when reflection cannot read it.
bool reflectShaderModule(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage, ShaderModuleInterface& interface,
                         std::string& reason);

/// Every descriptor the shader uses is a set-0 binding of the layout of a type that can be read so
/// (the same type; a separate image or sampler may read a combined image sampler, a buffer block a
/// dynamic buffer of its kind), with enough descriptors and the shader's stage; a push-constant
/// block lies within a range for that stage; every location of a vertex-shader input has an
/// attribute of the same kind of number; a geometry shader takes the primitives of the layout's
/// topology.
std::string checkAgainstLayout(const ShaderModuleInterface& shader, const PipelineShaderLayout& layout);

/// Every input and output lies within the locations the device gives its stage: the vertex
/// attributes for vertex inputs, the fragment outputs' attachments, and the stage's components (four
/// a location) for the rest. A driver keeps its own arrays of the stage's locations, and a location
/// beyond them (as a valid module may name) is written past their end.
std::string checkLocationLimits(const ShaderModuleInterface& shader, const VkPhysicalDeviceLimits& limits);

/// Every component that an input of `later` reads, at each of its locations, is written by
/// `earlier` at the same location and component with the same kind and width of number (the
/// stages run one after the other in one pipeline). An input may read fewer components than the
/// output holds, and variables may split or share locations differently on the two sides (an
/// array against single variables, parts packed with Component decorations). Run it after
/// checkLocationLimits: its work grows with the locations the variables take.
std::string checkStageLink(const ShaderModuleInterface& earlier, const ShaderModuleInterface& later);

/// One stage of a pipeline against the pipeline, in the order the checks must run: reflected into
/// `interface`, then checkAgainstLayout, checkLocationLimits and, given the stage before it
/// (`earlier`, or null for the first stage), checkStageLink. The first reason found, or "".
std::string checkPipelineStage(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage, const PipelineShaderLayout& layout,
                               const VkPhysicalDeviceLimits& limits, const ShaderModuleInterface* earlier,
                               ShaderModuleInterface& interface);

/// A file's bytes as SPIR-V words; false with `reason` set when they are no whole number of words.
bool spirvWordsOf(const std::vector<char>& bytes, std::vector<uint32_t>& words, std::string& reason);

/// "vertex", "fragment", "task", "mesh", "ray generation", ... for messages; "unknown" for a value
/// that is no single stage.
const char* shaderStageName(VkShaderStageFlagBits stage);
