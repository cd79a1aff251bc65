/*
 * Registers pairs of SPIR-V byte blobs and defines vkCreateShaderModule so that any create call
 * whose code matches a registered game blob byte for byte gets the paired reference code instead.
 * swapShader appends to the shared g_swaps list and clearShaderSwaps empties it, so a swap only
 * affects modules created between the two calls.
 */
#include "ShaderSwap.h"

#include "PathUtils.h"

#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

struct Swap {
    std::vector<char> gameCode;
    std::vector<char> referenceCode;
};

std::vector<Swap> g_swaps;

} // namespace

std::vector<char> readShaderFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool swapShader(const std::string& gameShader, const std::string& referencePath)
{
    Swap swap{readShaderFile(appFindShaderFile(gameShader)), readShaderFile(referencePath)};
    // An unreadable file yields an empty vector, so that pair is not registered and the caller
    // gets false.
    if (swap.gameCode.empty() || swap.referenceCode.empty()) {
        return false;
    }
    g_swaps.push_back(std::move(swap));
    return true;
}

void clearShaderSwaps()
{
    g_swaps.clear();
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                               const VkAllocationCallbacks* allocator, VkShaderModule* module)
{
    // The caller's create info is const, so the copy carries any swapped code; if several
    // registered blobs match, the last one registered wins.
    VkShaderModuleCreateInfo changed = *info;
    for (const Swap& swap : g_swaps) {
        if (info->codeSize == swap.gameCode.size() && std::memcmp(info->pCode, swap.gameCode.data(), info->codeSize) == 0) {
            changed.codeSize = swap.referenceCode.size();
            changed.pCode = reinterpret_cast<const uint32_t*>(swap.referenceCode.data());
        }
    }
    // Resolved once, on the first call; RTLD_NEXT finds the next definition after this one, so the
    // call does not recurse into itself.
    static const auto loaderCreate = reinterpret_cast<PFN_vkCreateShaderModule>(dlsym(RTLD_NEXT, "vkCreateShaderModule"));
    return loaderCreate(device, &changed, allocator, module);
}
