// The framework's OBJ loader: a file either loads into geometry whose every index names a vertex of
// three complete attribute lists, or ends with the loader's designed fatal error.
#include "FuzzSupport.h"

#include "Forgeline.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("model.obj");
    const std::string& path = input.write(data, size);
    GfxModelGeometry geometry;
    if (!acceptedUnlessFatal([&] { geometry = gfxLoadModelGeometry(path); })) {
        return 0;
    }
    const size_t vertices = geometry.positions.size();
    if (geometry.normals.size() != vertices || geometry.textureCoordinates.size() != vertices) {
        std::fprintf(stderr, "attribute lists of different lengths\n");
        std::abort();
    }
    for (const uint32_t index : geometry.indices) {
        if (index >= vertices) {
            std::fprintf(stderr, "index %u past %zu vertices\n", index, vertices);
            std::abort();
        }
    }
    return 0;
}
