#pragma once
// Reference shaders for picture comparisons. A program linked with ShaderSwap.cpp defines
// vkCreateShaderModule itself: while a swap is registered, a module made from the code of one of the
// game's shader files is made from the reference code instead and every other module is made as
// asked, so the game's own pipeline creators build the reference pipeline.

#include <string>
#include <vector>

/// The bytes of a file, empty when it cannot be read.
std::vector<char> readShaderFile(const std::string& path);

/// From now on, modules made from the code of the game's shader `gameShader` (an asset path such as
/// "assets/shaders/sceneobject.spirv.frag", found as the game finds it) get the code of the SPIR-V
/// file `referencePath`. Returns false when either file cannot be read.
bool swapShader(const std::string& gameShader, const std::string& referencePath);

/// Ends every swap.
void clearShaderSwaps();
