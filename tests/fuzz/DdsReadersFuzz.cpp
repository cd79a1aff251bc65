// The two families of DDS reading functions, the renderer's (DdsLoader) and the framework's
// (Forgeline), on the same file and every mip level it may have: each call either describes the
// level or ends with its designed fatal error, and both families always agree.
#include "FuzzSupport.h"

#include "Forgeline.h"
#include "Vulkan/DdsLoader.h"

#include <gli/gli.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

const FuzzInputFile& input()
{
    static const FuzzInputFile file("input.dds");
    return file;
}

struct Outcome {
    bool accepted = false;
    GfxDdsImageInfo info;
};

bool operator==(const GfxDdsImageInfo& a, const GfxDdsImageInfo& b)
{
    return a.format == b.format && a.width == b.width && a.height == b.height;
}

[[noreturn]] void disagree(uint32_t level)
{
    std::fprintf(stderr, "the DDS reading families disagree at level %u\n", level);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = input().write(data, size).c_str();

    // Every level the file has, and the first one it lacks.
    const gli::texture direct = gli::load(path);
    const uint32_t levels = direct.empty() ? 1 : static_cast<uint32_t>(direct.levels()) + 1;
    for (uint32_t level = 0; level < levels; ++level) {
        Outcome renderer;
        renderer.accepted = acceptedUnlessFatal([&] {
            const GfxDdsImage image = LoadDdsImageWithGli(path, level);
            renderer.info = image.info;
            touchEveryByte(image.texture.data(0, 0, level), image.texture.size(level));
        });
        Outcome framework;
        framework.accepted = acceptedUnlessFatal([&] {
            const GfxDdsImage image = loadDdsImageWithGli(path, level);
            framework.info = image.info;
            touchEveryByte(image.texture.data(0, 0, level), image.texture.size(level));
        });
        if (renderer.accepted != framework.accepted || (renderer.accepted && !(renderer.info == framework.info))) {
            disagree(level);
        }
        // The level-info forms say the same as the full reads.
        GfxDdsImageInfo info;
        if (acceptedUnlessFatal([&] { info = GetDdsImageLevelInfo(path, level); }) != renderer.accepted ||
            (renderer.accepted && !(info == renderer.info))) {
            disagree(level);
        }
        if (acceptedUnlessFatal([&] { info = gfxGetDdsImageLevelInfo(path, level); }) != framework.accepted ||
            (framework.accepted && !(info == framework.info))) {
            disagree(level);
        }
    }
    GfxDdsImageInfo first;
    GfxDdsImageInfo firstOfFramework;
    if (acceptedUnlessFatal([&] { first = GetDdsImageInfo(path); }) !=
            acceptedUnlessFatal([&] { firstOfFramework = gfxGetDdsImageInfo(path); }) ||
        !(first == firstOfFramework)) {
        disagree(0);
    }
    return 0;
}
