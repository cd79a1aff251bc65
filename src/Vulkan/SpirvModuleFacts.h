#pragma once
// What the shader checks must know of a module that the reflection library does not keep, read
// straight from its words: array lengths as 64-bit numbers and the default values of specialisation
// constants (neither the game nor the framework passes specialisation data, so a driver sizes
// everything by the defaults), how often each resource is decorated, the entry points, the
// capabilities and extensions it declares, and a compute shader's work group and shared memory.
//
// The reader takes any words, valid or not: it stops at the first instruction that does not fit in
// the module and keeps what it read up to there, so it can run before the validator does.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class SpirvModuleFacts {
public:
    explicit SpirvModuleFacts(const std::vector<uint32_t>& words);

    /// OpEntryPoint instructions in the module.
    size_t entryPoints() const { return m_entryPoints; }
    const std::vector<uint32_t>& capabilities() const { return m_capabilities; }
    const std::vector<std::string>& extensions() const { return m_extensions; }

    /// The value of integer constant `id` (a specialisation constant's default), read as unsigned;
    /// nothing for an id that is no such constant (a specialisation-constant expression).
    std::optional<uint64_t> constantValue(uint32_t id) const;

    /// The lengths of the array dimensions of type `id`, seen through a pointer, outermost first: a
    /// length as its constant's value (a specialisation constant's default), 0 for a runtime array,
    /// nothing for a length that is no constant value.
    std::vector<std::optional<uint64_t>> arrayLengths(uint32_t id) const;

    /// The first array type whose length is longer than any count Vulkan holds in 32 bits, as
    /// "an array of 4294967297 elements ('name')"; "" when there is none.
    std::string overlongArray() const;

    /// The first resource or interface variable (or member) given the same DescriptorSet, Binding,
    /// Location or Component decoration twice, as "'name' twice with Binding"; "" when there is none.
    std::string decoratedTwice() const;

    /// The work group of the compute entry point `entry` (its id), x, y and z, by the WorkgroupSize
    /// built-in when there is one, else by its LocalSize or LocalSizeId mode; nothing when a size is
    /// no constant value.
    std::optional<std::array<uint64_t, 3>> workGroupSize(uint32_t entry) const;
    /// The id of the entry point named `name` of execution model `model`, or 0.
    uint32_t entryPointId(uint32_t model, const std::string& name) const;

    /// Bytes of all Workgroup variables (shared memory), each as its type's plain size; nothing when
    /// one cannot be sized.
    std::optional<uint64_t> workgroupMemoryBytes() const;

    /// The name OpName gives `id`, or "".
    std::string nameOf(uint32_t id) const;

private:
    struct Type {
        uint32_t opcode = 0;
        std::vector<uint32_t> operands; ///< the instruction's words after its result id
    };
    struct Decoration {
        uint32_t target = 0;
        uint32_t member = UINT32_MAX; ///< UINT32_MAX for a decoration of the whole target
        uint32_t decoration = 0;
    };
    /// Types nest no deeper in any shader of reason (a struct of 254 nested structs is still taken).
    static constexpr int kDeepestType = 1024;
    std::optional<uint64_t> sizeOf(uint32_t type, int depth) const;
    std::optional<uint64_t> plainSizeOf(const Type& type, int depth) const;

    size_t m_entryPoints = 0;
    std::vector<uint32_t> m_capabilities;
    std::vector<std::string> m_extensions;
    std::map<uint32_t, std::string> m_names;
    std::map<uint32_t, Type> m_types;
    std::map<uint32_t, uint64_t> m_constants;
    std::map<uint32_t, std::vector<uint32_t>> m_composites; ///< constant composites: their constituents
    std::vector<Decoration> m_decorations;
    std::map<uint32_t, uint32_t> m_builtIns; ///< target -> BuiltIn
    std::map<std::pair<uint32_t, std::string>, uint32_t> m_entryIds; ///< (model, name) -> id
    std::map<uint32_t, std::array<uint32_t, 3>> m_localSizes;   ///< entry -> LocalSize literals
    std::map<uint32_t, std::array<uint32_t, 3>> m_localSizeIds; ///< entry -> LocalSizeId constants
    std::vector<uint32_t> m_workgroupVariableTypes;              ///< pointer types of Workgroup variables
    mutable std::map<uint32_t, std::optional<uint64_t>> m_sizes; ///< sizes found so far
};
