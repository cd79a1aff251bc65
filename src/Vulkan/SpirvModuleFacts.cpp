/*
 * Reads a SPIR-V module's words once, in the constructor, into maps of names, types, constants,
 * decorations, entry points, execution modes and Workgroup variables; every query then reads only
 * those maps. Decorations reached through decoration groups are copied onto their targets after
 * the walk, once every group's own decorations are known. Sizes come from sizeOf and plainSizeOf
 * calling each other down the type tree, with results kept in the mutable m_sizes cache so const
 * queries can fill it. A query that finds nothing returns "" or nothing.
 */
#include "SpirvModuleFacts.h"

#include <spirv.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace {

/// The literal string starting at `words[first]` (up to `end`), as SPIR-V packs it: four bytes a
/// word, lowest byte first, ended by a zero byte.
std::string literalString(const std::vector<uint32_t>& words, size_t first, size_t end)
{
    // Bytes are taken lowest first, so the words 0x6E69616D, 0x00000000 give "main"; when `end`
    // comes before any zero byte, the text read so far is returned.
    std::string text;
    for (size_t i = first; i < end; ++i) {
        for (int byte = 0; byte < 4; ++byte) {
            const char c = static_cast<char>((words[i] >> (8 * byte)) & 0xFF);
            if (c == '\0') {
                return text;
            }
            text += c;
        }
    }
    return text;
}

// Clamps to UINT64_MAX instead of wrapping: for a = 2 and b = 2^63, b exceeds UINT64_MAX / 2 =
// 2^63 - 1, so the result is UINT64_MAX. When a is 0, the test skips the division and the product
// is 0.
uint64_t saturatedProduct(uint64_t a, uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a) {
        return UINT64_MAX;
    }
    return a * b;
}

const char* decorationName(uint32_t decoration)
{
    switch (decoration) {
    case spv::DecorationDescriptorSet: return "DescriptorSet";
    case spv::DecorationBinding: return "Binding";
    case spv::DecorationLocation: return "Location";
    case spv::DecorationComponent: return "Component";
    default: return "a decoration";
    }
}

/// The decorations whose value the checks read from a resource or interface variable: given twice,
/// the checks and a driver may each take another.
bool checkedDecoration(uint32_t decoration)
{
    return decoration == spv::DecorationDescriptorSet || decoration == spv::DecorationBinding ||
           decoration == spv::DecorationLocation || decoration == spv::DecorationComponent;
}

} // namespace

SpirvModuleFacts::SpirvModuleFacts(const std::vector<uint32_t>& words)
{
    std::map<uint32_t, std::vector<Decoration>> groups; // decoration group -> its decorations
    std::vector<std::pair<uint32_t, Decoration>> groupUses; // (group, target and member)
    std::set<uint32_t> usedGroups;
    // The SPIR-V header is five words: magic number, version, generator, id bound and schema.
    size_t at = 5; // after the header
    while (at < words.size()) {
        // The first word of each instruction holds its word count in the high 16 bits and its
        // opcode in the low 16.
        const uint32_t count = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xFFFF;
        // A count of 0 would never advance `at`, and a count past the end would read beyond the
        // words; either one stops the walk, keeping what was read.
        if (count == 0 || count > words.size() - at) {
            break;
        }
        const size_t end = at + count;
        // An operand beyond this instruction's own words reads as 0, so a short instruction never
        // reads into the next one.
        const auto word = [&](size_t operand) -> uint32_t { return at + 1 + operand < end ? words[at + 1 + operand] : 0; };
        const size_t operands = count - 1;
        switch (opcode) {
        case spv::OpName:
            // OpName's operands are the target id and then the string, which starts at the
            // instruction's third word.
            m_names[word(0)] = literalString(words, at + 2, end);
            break;
        case spv::OpExtension:
            m_extensions.push_back(literalString(words, at + 1, end));
            break;
        case spv::OpCapability:
            m_capabilities.push_back(word(0));
            break;
        case spv::OpEntryPoint:
            ++m_entryPoints;
            // The operands are execution model, entry id and name; emplace keeps the first id when
            // a (model, name) pair repeats.
            m_entryIds.emplace(std::pair{word(0), literalString(words, at + 3, end)}, word(1));
            break;
        case spv::OpExecutionMode:
            // LocalSize needs five operands: entry, mode, x, y and z.
            if (word(1) == spv::ExecutionModeLocalSize && operands >= 5) {
                m_localSizes[word(0)] = {word(2), word(3), word(4)};
            }
            break;
        case spv::OpExecutionModeId:
            if (word(1) == spv::ExecutionModeLocalSizeId && operands >= 5) {
                m_localSizeIds[word(0)] = {word(2), word(3), word(4)};
            }
            break;
        case spv::OpDecorate:
            if (word(1) == spv::DecorationBuiltIn) {
                m_builtIns[word(0)] = word(2);
            }
            if (checkedDecoration(word(1))) {
                // A decoration on a decoration group lands here too, with the group's id as its
                // target, and is copied to the group's targets after the walk.
                m_decorations.push_back({word(0), UINT32_MAX, word(1)});
            }
            break;
        case spv::OpMemberDecorate:
            if (checkedDecoration(word(2))) {
                m_decorations.push_back({word(0), word(1), word(2)});
            }
            break;
        case spv::OpGroupDecorate:
            for (size_t i = 1; i < operands; ++i) {
                // Operand 0 is the group and each later operand a whole target; the decoration is
                // left 0 until the group's decorations are copied.
                groupUses.push_back({word(0), {word(i), UINT32_MAX, 0}});
                usedGroups.insert(word(0));
            }
            break;
        case spv::OpGroupMemberDecorate:
            // Operands after the group come in (target, member) pairs; an unpaired last word is
            // skipped.
            for (size_t i = 1; i + 1 < operands; i += 2) {
                groupUses.push_back({word(0), {word(i), word(i + 1), 0}});
                usedGroups.insert(word(0));
            }
            break;
        case spv::OpTypeBool:
        case spv::OpTypeInt:
        case spv::OpTypeFloat:
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
        case spv::OpTypeArray:
        case spv::OpTypeRuntimeArray:
        case spv::OpTypeStruct:
        case spv::OpTypePointer:
            if (operands >= 1) {
                // The stored operands skip the opcode word and the result id, so for OpTypeInt
                // they are width and signedness.
                m_types[word(0)] = Type{opcode, std::vector<uint32_t>(words.begin() + at + 2, words.begin() + end)};
            }
            break;
        case spv::OpConstant:
        case spv::OpSpecConstant:
            if (operands >= 3) {
                // Operands are result type, result id, then the value's low word and, for a 64-bit
                // constant, its high word: low 0x1 and high 0x2 give 0x200000001. A float constant
                // is kept as its bits.
                const uint64_t high = operands >= 4 ? word(3) : 0;
                m_constants[word(1)] = (high << 32) | word(2);
            }
            break;
        case spv::OpConstantTrue:
        case spv::OpSpecConstantTrue:
            m_constants[word(1)] = 1;
            break;
        case spv::OpConstantFalse:
        case spv::OpSpecConstantFalse:
            m_constants[word(1)] = 0;
            break;
        case spv::OpConstantComposite:
        case spv::OpSpecConstantComposite:
            if (operands >= 2) {
                // Constituents start after the result type and result id.
                m_composites[word(1)] = std::vector<uint32_t>(words.begin() + at + 3, words.begin() + end);
            }
            break;
        case spv::OpVariable:
            // OpVariable's operands are result type (the pointer type), result id and storage
            // class.
            if (word(2) == spv::StorageClassWorkgroup) {
                m_workgroupVariableTypes.push_back(word(0));
            }
            break;
        default:
            break;
        }
        at = end;
    }
    // A decoration group's decorations count once for each target it is applied to.
    for (const Decoration& decoration : m_decorations) {
        if (usedGroups.count(decoration.target) != 0) {
            groups[decoration.target].push_back(decoration);
        }
    }
    // A group holding Binding applied to %5 and %6 adds (%5, Binding) and (%6, Binding); applying
    // it to %5 twice adds two, which decoratedTwice then reports.
    for (const auto& [group, target] : groupUses) {
        for (const Decoration& decoration : groups[group]) {
            m_decorations.push_back({target.target, target.member, decoration.decoration});
        }
    }
}

std::optional<uint64_t> SpirvModuleFacts::constantValue(uint32_t id) const
{
    const auto constant = m_constants.find(id);
    if (constant == m_constants.end()) {
        return std::nullopt;
    }
    return constant->second;
}

std::vector<std::optional<uint64_t>> SpirvModuleFacts::arrayLengths(uint32_t id) const
{
    std::vector<std::optional<uint64_t>> lengths;
    // A type refers only to types declared before it, so the walk ends; the bound guards against
    // a module that is not valid.
    for (size_t step = 0; step < m_types.size(); ++step) {
        const auto type = m_types.find(id);
        if (type == m_types.end()) {
            break;
        }
        const std::vector<uint32_t>& operands = type->second.operands;
        // A pointer's operands are storage class and pointee; an array's are element type and
        // length id.
        if (type->second.opcode == spv::OpTypePointer && operands.size() >= 2) {
            id = operands[1];
        } else if (type->second.opcode == spv::OpTypeArray && operands.size() >= 2) {
            lengths.push_back(constantValue(operands[1]));
            id = operands[0];
        } else if (type->second.opcode == spv::OpTypeRuntimeArray && !operands.empty()) {
            // Pointer to array of 4 of runtime array of T gives {4, 0}.
            lengths.push_back(0);
            id = operands[0];
        } else {
            break;
        }
    }
    return lengths;
}

std::string SpirvModuleFacts::overlongArray() const
{
    // The map is ordered by id, so "first" means the array type with the lowest id.
    for (const auto& [id, type] : m_types) {
        if (type.opcode != spv::OpTypeArray || type.operands.size() < 2) {
            continue;
        }
        const std::optional<uint64_t> length = constantValue(type.operands[1]);
        // A length of 2^32 + 1 is reported as "an array of 4294967297 elements".
        if (length && *length > UINT32_MAX) {
            std::ostringstream text;
            text << "an array of " << *length << " elements";
            const std::string name = nameOf(type.operands[1]);
            if (!name.empty()) {
                text << " ('" << name << "')";
            }
            return text.str();
        }
    }
    return {};
}

std::string SpirvModuleFacts::decoratedTwice() const
{
    std::vector<Decoration> sorted = m_decorations;
    const auto key = [](const Decoration& d) { return std::tie(d.target, d.member, d.decoration); };
    // Sorting by (target, member, decoration) puts the entries sharing a key side by side, so
    // adjacent_find finds a repeat.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Decoration& a, const Decoration& b) { return key(a) < key(b); });
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end(), [&](const Decoration& a, const Decoration& b) { return key(a) == key(b); });
    if (twice == sorted.end()) {
        return {};
    }
    std::string name = nameOf(twice->target);
    if (name.empty()) {
        // An id with no OpName is shown as "%<id>".
        name = "%" + std::to_string(twice->target);
    }
    if (twice->member != UINT32_MAX) {
        name += " member " + std::to_string(twice->member);
    }
    return "'" + name + "' twice with " + decorationName(twice->decoration);
}

uint32_t SpirvModuleFacts::entryPointId(uint32_t model, const std::string& name) const
{
    const auto entry = m_entryIds.find({model, name});
    // 0 can stand for "none" because a SPIR-V id is never 0.
    return entry == m_entryIds.end() ? 0 : entry->second;
}

std::optional<std::array<uint64_t, 3>> SpirvModuleFacts::workGroupSize(uint32_t entry) const
{
    // All three sizes must be constant ids with known values; one missing or unknown makes the
    // whole result nothing.
    const auto valuesOf = [&](const std::vector<uint32_t>& ids) -> std::optional<std::array<uint64_t, 3>> {
        std::array<uint64_t, 3> size{};
        for (size_t i = 0; i < 3; ++i) {
            const std::optional<uint64_t> value = i < ids.size() ? constantValue(ids[i]) : std::nullopt;
            if (!value) {
                return std::nullopt;
            }
            size[i] = *value;
        }
        return size;
    };
    // The built-in, a constant composite, takes precedence over the execution mode.
    for (const auto& [target, builtIn] : m_builtIns) {
        const auto composite = m_composites.find(target);
        if (builtIn == spv::BuiltInWorkgroupSize && composite != m_composites.end()) {
            return valuesOf(composite->second);
        }
    }
    if (const auto ids = m_localSizeIds.find(entry); ids != m_localSizeIds.end()) {
        // LocalSizeId is checked before LocalSize.
        return valuesOf({ids->second.begin(), ids->second.end()});
    }
    if (const auto literals = m_localSizes.find(entry); literals != m_localSizes.end()) {
        return std::array<uint64_t, 3>{literals->second[0], literals->second[1], literals->second[2]};
    }
    // With no built-in and no mode, the work group is 1 by 1 by 1.
    return std::array<uint64_t, 3>{1, 1, 1};
}

std::optional<uint64_t> SpirvModuleFacts::sizeOf(uint32_t id, int depth) const
{
    const auto type = m_types.find(id);
    // The depth bound also ends the recursion when types refer to each other in a cycle, which a
    // module that is not valid can do.
    if (type == m_types.end() || depth > kDeepestType) {
        return std::nullopt;
    }
    // Remembered, as a struct may hold the same type many times over at every level.
    if (const auto known = m_sizes.find(id); known != m_sizes.end()) {
        return known->second;
    }
    const std::optional<uint64_t> size = plainSizeOf(type->second, depth);
    m_sizes[id] = size;
    return size;
}

std::optional<uint64_t> SpirvModuleFacts::plainSizeOf(const Type& type, int depth) const
{
    const std::vector<uint32_t>& operands = type.operands;
    const auto part = [&](size_t index) { return index < operands.size() ? operands[index] : 0; };
    switch (type.opcode) {
    // A bool is counted as 4 bytes.
    case spv::OpTypeBool: return 4;
    case spv::OpTypeInt:
    // A width in bits becomes bytes: 32 gives 4.
    case spv::OpTypeFloat: return part(0) / 8;
    case spv::OpTypeVector:
    case spv::OpTypeMatrix: {
        const std::optional<uint64_t> element = sizeOf(part(0), depth + 1);
        // The operands are component type and count, or column type and column count: a vec4 of
        // 32-bit floats is 4 × 4 = 16 bytes.
        return element ? std::optional<uint64_t>(saturatedProduct(*element, part(1))) : std::nullopt;
    }
    case spv::OpTypeArray: {
        const std::optional<uint64_t> element = sizeOf(part(0), depth + 1);
        const std::optional<uint64_t> length = constantValue(part(1));
        return element && length ? std::optional<uint64_t>(saturatedProduct(*element, *length)) : std::nullopt;
    }
    case spv::OpTypeStruct: {
        uint64_t total = 0;
        for (uint32_t member : operands) {
            const std::optional<uint64_t> size = sizeOf(member, depth + 1);
            if (!size) {
                return std::nullopt;
            }
            // Members are summed with no padding or alignment, and the sum saturates at UINT64_MAX
            // instead of wrapping.
            total = *size > UINT64_MAX - total ? UINT64_MAX : total + *size;
        }
        return total;
    }
    // A pointer is sized as its pointee, so a Workgroup variable's pointer type gives the bytes of
    // the variable itself.
    case spv::OpTypePointer: return sizeOf(part(1), depth + 1);
    default: return std::nullopt;
    }
}

std::optional<uint64_t> SpirvModuleFacts::workgroupMemoryBytes() const
{
    uint64_t total = 0;
    for (uint32_t pointer : m_workgroupVariableTypes) {
        // A single variable that cannot be sized makes the whole total nothing.
        const std::optional<uint64_t> size = sizeOf(pointer, 0);
        if (!size) {
            return std::nullopt;
        }
        total = *size > UINT64_MAX - total ? UINT64_MAX : total + *size;
    }
    return total;
}

std::string SpirvModuleFacts::nameOf(uint32_t id) const
{
    const auto name = m_names.find(id);
    return name == m_names.end() ? std::string() : name->second;
}
