// GLSL shader files as the framework reads them for a pipeline: the file is read, compiled with
// glslang and made into a shader module on a real lavapipe device with the validation layer
// watching (loadShaderFromFileAndCreateShaderModuleAndStageInfo, which gfxCreateGraphicsPipeline
// calls for each stage). Each input is compiled as a vertex and as a fragment shader. A source that
// does not compile gives a null module and an error block, never a crash; one that compiles gives
// a module the layer has nothing to say about.
#include "FuzzSupport.h"

#include "Forgeline.h"
#include "ForgelineState.h"
#include "HeadlessVulkan.h"

#include <cstdio>
#include <cstdlib>

namespace {

/// One device for the whole run, handed to the framework as gfxInitFramework would leave it for
/// its shader functions, and glslang initialised for the process as gfxInitFramework does it.
struct Compiler {
    HeadlessVulkan gpu{true};

    Compiler()
    {
        mInstance = gpu.vars().instance;
        mPhysicalDevice = gpu.vars().physicalDevice;
        mDevice = gpu.vars().device;
        mQueue = gpu.vars().queue;
        glslang_initialize_process();
    }
    ~Compiler()
    {
        glslang_finalize_process();
        mInstance = VK_NULL_HANDLE;
        mPhysicalDevice = VK_NULL_HANDLE;
        mDevice = VK_NULL_HANDLE;
        mQueue = VK_NULL_HANDLE;
    }
};

Compiler& compiler()
{
    static Compiler instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Compiler& c = compiler();
    static const FuzzInputFile input("shader.glsl");
    const std::string& path = input.write(data, size);
    for (const vk::ShaderStageFlagBits stage : {vk::ShaderStageFlagBits::eVertex, vk::ShaderStageFlagBits::eFragment}) {
        acceptedUnlessFatal([&] {
            const GfxShaderStageAndModule shader = loadShaderFromFileAndCreateShaderModuleAndStageInfo(path, stage);
            const vk::ShaderModule module = std::get<1>(shader);
            if (module) {
                vkDestroyShaderModule(c.gpu.vars().device, module, nullptr);
            }
        });
    }
    if (!c.gpu.validationMessages().empty()) {
        for (const std::string& message : c.gpu.validationMessages()) {
            std::fprintf(stderr, "validation: %s\n", message.c_str());
        }
        std::abort();
    }
    return 0;
}
