// DDS files on their way to the GPU, on a real lavapipe device with the validation layer watching:
// the renderer's staging buffers of every face and level, its whole texture upload (loadImage, the
// image with its full mip chain), and the framework's DDS level buffers. Each either succeeds or
// ends with its designed fatal error, and the validation layer reports nothing in either case.
#include "FuzzSupport.h"

#include "Forgeline.h"
#include "ForgelineState.h"
#include "HeadlessVulkan.h"
#include "PathUtils.h"
#include "Vulkan/Buffers.h"
#include "Vulkan/DdsLoader.h"

#include <gli/gli.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// One device for the whole run, with the framework's state pointing at it as gfxInitFramework
/// would leave it for the memory and buffer functions.
struct Device {
    HeadlessVulkan gpu{true};
    // loadImage searches from the executable's directory, so the input lies next to it.
    FuzzInputFile input{appGetExecutableDir(), "input.dds"};
    size_t messagesSeen = 0;

    Device()
    {
        mInstance = gpu.vars().instance;
        mPhysicalDevice = gpu.vars().physicalDevice;
        mDevice = gpu.vars().device;
        mQueue = gpu.vars().queue;
        mFrameworkInitialized = true;
    }
    ~Device()
    {
        mFrameworkInitialized = false;
        mInstance = VK_NULL_HANDLE;
        mPhysicalDevice = VK_NULL_HANDLE;
        mDevice = VK_NULL_HANDLE;
        mQueue = VK_NULL_HANDLE;
    }

    /// Ends the run when the validation layer said anything since the last call.
    void expectSilence()
    {
        const std::vector<std::string>& messages = gpu.validationMessages();
        if (messages.size() > messagesSeen) {
            for (size_t i = messagesSeen; i < messages.size(); ++i) {
                std::fprintf(stderr, "validation: %s\n", messages[i].c_str());
            }
            std::abort();
        }
    }
};

Device& device()
{
    static Device instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Device& d = device();
    VulkanVars& vars = d.gpu.vars();
    const char* path = d.input.write(data, size).c_str();

    // Every face and level the file has, and one of each beyond.
    const gli::texture direct = gli::load(path);
    const uint32_t faces = direct.empty() ? 1 : static_cast<uint32_t>(direct.faces()) + 1;
    const uint32_t levels = direct.empty() ? 1 : static_cast<uint32_t>(direct.levels()) + 1;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            acceptedUnlessFatal([&] {
                VulkanBuffer staging = loadDdsImageFaceLevelIntoHostCoherentBuffer(vars, path, face, level);
                destroyBuffer(vars, staging);
            });
            acceptedUnlessFatal([&] {
                const VkBuffer buffer = gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(path, face, level);
                gfxDestroyHostCoherentBufferAndItsBackingMemory(buffer);
            });
        }
    }

    const std::string name = (d.input.directory().filename() / "input.dds").string();
    acceptedUnlessFatal([&] {
        VulkanImageAndView texture = loadImage(vars, name);
        d.gpu.destroyTexture(texture);
    });
    d.expectSilence();
    return 0;
}
