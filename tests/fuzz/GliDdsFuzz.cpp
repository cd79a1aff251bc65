// The DDS reader of compat/gli on bytes in memory, and every query the renderer and the framework
// make on what it returns: the bytes of each layer, face and level must lie inside the texture's
// storage and hold as many bytes as the level claims.
#include "FuzzSupport.h"

#include <gli/gli.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "gli texture inconsistent: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const gli::texture texture = gli::load_dds(reinterpret_cast<const char*>(data), size);
    if (texture.empty()) {
        return 0;
    }
    const gli::texture2d view(texture);
    if (view.levels() != texture.levels() || view.data() != texture.data()) {
        broken("the 2D view does not share the texture's storage");
    }

    const auto* begin = static_cast<const uint8_t*>(texture.data());
    const uint8_t* end = begin + texture.size();
    size_t total = 0;
    for (size_t layer = 0; layer < texture.layers(); ++layer) {
        for (size_t face = 0; face < texture.faces(); ++face) {
            for (size_t level = 0; level < texture.levels(); ++level) {
                const auto* bytes = static_cast<const uint8_t*>(texture.data(layer, face, level));
                const size_t levelSize = texture.size(level);
                if (bytes == nullptr || bytes < begin || levelSize > static_cast<size_t>(end - bytes)) {
                    broken("a level lies outside the storage");
                }
                touchEveryByte(bytes, levelSize);
                total += levelSize;
            }
        }
    }
    if (total != texture.size()) {
        broken("the levels do not add up to the storage");
    }

    for (size_t level = 0; level < texture.levels(); ++level) {
        const gli::extent2d extent = view.extent(level);
        if (extent.x < 1 || extent.y < 1) {
            broken("a level without texels");
        }
    }
    // One past the last layer, face and level: no bytes.
    if (texture.data(texture.layers(), 0, 0) != nullptr || texture.data(0, texture.faces(), 0) != nullptr ||
        texture.data(0, 0, texture.levels()) != nullptr || texture.size(texture.levels()) != 0) {
        broken("an index past the end gives bytes");
    }
    return 0;
}
