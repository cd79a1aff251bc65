/*
 * Compiles GLSL to SPIR-V with the game's own compiler, assembles SPIR-V text with SPIRV-Tools,
 * and turns words into shader-file bytes. It also prepares the game's shader sources for a test by
 * inlining their includes and applying exact text edits; the result goes to spirvFromGlsl, whose
 * words go to spirvFileContent.
 */
#include "GlslToSpirv.h"

#include "Forgeline.h"

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

/// glslang's process-wide state, from the first compilation to the end of the program.
struct GlslangProcess {
    GlslangProcess() { glslang_initialize_process(); }
    ~GlslangProcess() { glslang_finalize_process(); }
};

bool readText(const std::filesystem::path& path, std::string& text)
{
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

std::vector<uint32_t> spirvFromGlsl(const std::string& source, glslang_stage_t stage, const std::string& name)
{
    // A function-local static: glslang_initialize_process runs before the first compilation, and
    // glslang_finalize_process runs at program exit, after every compilation.
    static GlslangProcess process;
    return compileShaderSourceToSpirv(source, name, stage);
}

std::vector<uint32_t> spirvFromAssembly(const std::string& assembly)
{
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    tools.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t& position, const char* message) {
        std::cout << "SPIR-V assembly, line " << position.line + 1 << ": " << message << std::endl;
    });
    std::vector<uint32_t> words;
    // Cleared on failure, so callers need only test for an empty vector.
    if (!tools.Assemble(assembly, &words)) {
        words.clear();
    }
    return words;
}

std::string spirvFileContent(const std::vector<uint32_t>& words)
{
    // The words' bytes in host byte order; 3 words become 12 bytes.
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
}

std::string glslWithIncludesInlined(const std::filesystem::path& path)
{
    std::string source;
    if (!readText(path, source)) {
        return "";
    }
    std::istringstream lines(source);
    std::string result;
    const std::string includeLine = "#include \"";
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 is a prefix test, so an indented line does not match.
        if (line.rfind("#extension GL_GOOGLE_include_directive", 0) == 0) {
            continue;
        }
        if (line.rfind(includeLine, 0) == 0) {
            // The name runs from after the opening quote to the next quote; with no closing quote,
            // the rest of the line is taken.
            const std::string name = line.substr(includeLine.size(), line.find('"', includeLine.size()) - includeLine.size());
            std::string included;
            if (!readText(path.parent_path() / name, included)) {
                return "";
            }
            // The included text is not scanned again, so any include inside it stays as it is.
            result += included + "\n";
            continue;
        }
        result += line + "\n";
    }
    return result;
}

std::string editedGlsl(std::string source, const std::vector<std::pair<std::string, std::string>>& edits)
{
    for (const auto& [from, to] : edits) {
        // Only the first occurrence is replaced, and each later edit searches the text the earlier
        // ones produced.
        const size_t at = source.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the shader no longer holds '" << from << "'";
            continue;
        }
        source.replace(at, from.size(), to);
    }
    return source;
}
