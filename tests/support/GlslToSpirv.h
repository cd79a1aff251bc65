#pragma once
// GLSL compiled to SPIR-V while a test runs, for shaders a modder would write: the framework's own
// compiler (glslang for Vulkan 1.1, SPIR-V 1.3, as the build compiles the game's shaders), and the
// game's shader sources with their includes put in place, ready for a small edit. SPIR-V assembly
// for the valid modules GLSL cannot write.

#include <glslang/Include/glslang_c_interface.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/// The SPIR-V words of `source` for `stage`; empty when it does not compile (glslang's error block
/// is printed, naming `name`). glslang is initialised for the process on the first call.
std::vector<uint32_t> spirvFromGlsl(const std::string& source, glslang_stage_t stage, const std::string& name = "test shader");

/// The SPIR-V words of `assembly` (the text form spirv-dis prints) for Vulkan 1.1; empty when it
/// does not assemble (the assembler's message is printed).
std::vector<uint32_t> spirvFromAssembly(const std::string& assembly);

/// The words as the bytes of a shader file.
std::string spirvFileContent(const std::vector<uint32_t>& words);

/// The GLSL file at `path` with each `#include "name"` line replaced by the file `name` beside it
/// (one level deep, as the game's shaders use them) and the include extension line dropped, so
/// that a compiler without an include handler takes it. Empty when a file cannot be read.
std::string glslWithIncludesInlined(const std::filesystem::path& path);

/// `source` with each (from, to) pair replaced once, in order; a `from` that is not found adds a
/// test failure naming it (the shader it edits has changed), and the source is left as it is there.
std::string editedGlsl(std::string source, const std::vector<std::pair<std::string, std::string>>& edits);
