// Shader files as the renderer turns them into shader modules, on a real lavapipe device: a file
// that is not SPIR-V ends with the designed fatal error; one that passes the check becomes a module.
#include "FuzzSupport.h"

#include "HeadlessVulkan.h"
#include "Vulkan/Setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without the validation layer: it would validate the SPIR-V itself, which is its business,
    // not the renderer's check.
    static HeadlessVulkan gpu{false};
    static const FuzzInputFile input("shader.spirv");
    const std::string& path = input.write(data, size);
    acceptedUnlessFatal([&] {
        const VkShaderModule module = createShaderModule(gpu.vars(), path);
        vkDestroyShaderModule(gpu.vars().device, module, nullptr);
    });
    return 0;
}
