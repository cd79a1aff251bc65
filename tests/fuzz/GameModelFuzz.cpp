// The game's model loading (Assimp's OBJ reader under loadModel), with and without colours: any
// file either loads into streams that match the scene it holds (see ModelChecks.h) or leaves an
// empty mesh, and never brings the program down.
#include "FuzzSupport.h"
#include "ModelChecks.h"

#include "Geometry.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The extension picks Assimp's OBJ reader, as for the game's models. No material file lies
    // beside it (the model_material target fuzzes that one).
    static const FuzzInputFile input("model.obj");
    const std::string& path = input.write(data, size);
    std::optional<ModelScene> scene; // read once, for the first load that is not refused
    for (const bool withoutColors : {false, true}) {
        GeometryData model;
        if (acceptedUnlessFatal([&] { model = loadModel(path, withoutColors); }) && !refusedByLoadModel(model)) {
            if (!scene.has_value()) {
                scene.emplace(path);
            }
            scene->check(model, withoutColors);
        }
    }
    return 0;
}
