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

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// The most bytes a shader may have: a SPIR-V file or module, or a GLSL source file. The largest
/// shader of the game (the particle compute stage) has 11 kB, a course exercise's GLSL a few kB: a
/// limit of 1 MiB leaves room ninety times over. It bounds what the validator and the driver are
/// given: a 19 MB module of 100 000 dependent statements made lavapipe recurse until it died, and a
/// 1 GiB file would be read whole before its first word is looked at.
constexpr uint64_t kMostShaderBytes = uint64_t(1) << 20;
/// The most entry points a module may have. Every shader of the game and the framework has one;
/// the validator's time grows steeply with their number (20 000 kept it busy for five minutes).
constexpr size_t kMostEntryPoints = 8;

/// What the device a module is made for enabled, as far as shaders depend on it: its limits, the
/// core features and device extensions enabled, and whether maintenance4 is (it lets an input read
/// fewer components of a vector than the stage before writes).
struct ShaderDevice {
    VkPhysicalDeviceLimits limits{};
    VkPhysicalDeviceFeatures features{};
    std::vector<std::string> extensions;
    bool maintenance4 = false;
};

/// Whether `physicalDevice` has the maintenance4 feature (enabling it needs VK_KHR_maintenance4 on a
/// Vulkan 1.1 device, and its feature record).
bool deviceOffersMaintenance4(VkPhysicalDevice physicalDevice);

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
        uint64_t count = 1; ///< array size (a specialisation constant's default); 0 for a runtime array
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
    uint64_t pushConstantSize = 0;   ///< bytes of the push-constant block, 0 without one
    /// Components the stage's built-in outputs and inputs take (gl_Position, gl_PointSize, ...),
    /// which count against the device's components of the stage as the user's variables do.
    uint32_t builtInOutputComponents = 0;
    uint32_t builtInInputComponents = 0;
    std::array<uint64_t, 3> workGroupSize{1, 1, 1}; ///< compute stage only
    uint64_t sharedMemoryBytes = 0;                  ///< compute stage only: all Workgroup variables
    std::vector<Variable> inputs;
    std::vector<Variable> outputs;
    GeometryInput geometryInput = GeometryInput::NONE; ///< geometry stage only
};

/// Valid SPIR-V for Vulkan 1.1 with an entry point "main" of `stage` (of any stage for
/// VK_SHADER_STAGE_ALL). Before the validator sees it, it must be no larger than kMostShaderBytes
/// and have no more than kMostEntryPoints; after it, no resource or stage variable may carry one of
/// the decorations the checks read (set, binding, location, component) twice, and no array may be
/// longer than a Vulkan count holds. Every stage a GLSL compiler makes has its stage bit here, the task, mesh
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

/// Every capability and extension the module declares that a device must enable (a feature or a
/// device extension) is enabled on `device`: a task or mesh shader needs the mesh-shader extension
/// of its kind, a geometry shader the geometryShader feature.
std::string checkDeviceSupport(const std::vector<uint32_t>& words, const ShaderDevice& device);

/// Every input and output lies within the locations the device gives its stage: the vertex
/// attributes for vertex inputs, the fragment outputs' attachments, and the stage's components (four
/// a location, the built-ins' counted with the last location a variable takes) for the rest. A driver keeps its own arrays of the stage's locations, and a location
/// beyond them (as a valid module may name) is written past their end.
std::string checkLocationLimits(const ShaderModuleInterface& shader, const VkPhysicalDeviceLimits& limits);

/// Every component that an input of `later` reads, at each of its locations, is written by
/// `earlier` at the same location and component with the same kind and width of number (the
/// stages run one after the other in one pipeline). An input may read fewer components than the
/// output holds, and variables may split or share locations differently on the two sides (an
/// array against single variables, parts packed with Component decorations). Run it after
/// checkLocationLimits: its work grows with the locations the variables take. Without
/// `maintenance4` a vector input must read a vector output of as many components.
std::string checkStageLink(const ShaderModuleInterface& earlier, const ShaderModuleInterface& later, bool maintenance4);

/// A compute stage's work group and shared memory within the device's maxComputeWorkGroupSize,
/// maxComputeWorkGroupInvocations and maxComputeSharedMemorySize.
std::string checkComputeLimits(const ShaderModuleInterface& shader, const VkPhysicalDeviceLimits& limits);

/// One stage of a pipeline against the pipeline, in the order the checks must run: reflected into
/// `interface`, then checkAgainstLayout, checkLocationLimits, checkComputeLimits and, given the
/// stage before it (`earlier`, or null for the first stage), checkStageLink. The first reason
/// found, or "".
std::string checkPipelineStage(const std::vector<uint32_t>& words, VkShaderStageFlagBits stage, const PipelineShaderLayout& layout,
                               const ShaderDevice& device, const ShaderModuleInterface* earlier, ShaderModuleInterface& interface);

/// Why a shader of `bytes` is refused for its size ("its 1073741824 bytes are more than the 1048576
/// a shader may have"), or "" within kMostShaderBytes. A file's size is looked at before it is read.
std::string shaderSizeRefusal(uint64_t bytes);

/// A file's bytes as SPIR-V words; false with `reason` set when they are no whole number of words.
bool spirvWordsOf(const std::vector<char>& bytes, std::vector<uint32_t>& words, std::string& reason);

/// "vertex", "fragment", "task", "mesh", "ray generation", ... for messages; "unknown" for a value
/// that is no single stage.
const char* shaderStageName(VkShaderStageFlagBits stage);
