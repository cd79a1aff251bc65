// The game's model loading (Assimp's OBJ reader under loadModel), with and without colours: any
// file either loads or leaves an empty mesh, and never brings the program down.
#include "FuzzSupport.h"

#include "Geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The extension picks Assimp's OBJ reader, as for the game's models; the material file next to
    // a model is not part of the input.
    static const FuzzInputFile input("model.obj");
    const std::string& path = input.write(data, size);
    for (const bool withoutColors : {false, true}) {
        acceptedUnlessFatal([&] {
            loadModel(path, withoutColors);
        });
    }
    return 0;
}
