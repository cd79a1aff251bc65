// The material file beside a model, as loadModel meets it: Assimp's OBJ reader follows the model's
// "mtllib" line and reads the .mtl file inside the game's own loading. The input is the material
// file; the target writes a small model next to it that uses every material the file names (and
// one it does not), so that each parsed material reaches the colours loadModel returns. What comes
// back must match the scene Assimp reads from the pair, and the game's verdict on the library alone
// must be Assimp's (see ModelChecks.h).
#include "FuzzSupport.h"
#include "ModelChecks.h"

#include "Geometry.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kMostMaterials = 8;

/// The names of the first materials the file declares ("newmtl <name>" lines).
std::vector<std::string> declaredMaterials(const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t begin = 0;
    while (begin < text.size() && names.size() < kMostMaterials) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line.compare(first, 7, "newmtl ") != 0) {
            continue;
        }
        std::string name = line.substr(first + 7);
        name.erase(name.find_last_not_of(" \t\r") + 1);
        if (!name.empty() && name.find('\0') == std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

/// One triangle per material, with normals and texture coordinates, then one with a material the
/// file does not declare.
std::string modelUsing(const std::vector<std::string>& materials)
{
    std::string model = "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
    for (const std::string& material : materials) {
        model += "usemtl " + material + "\nf 1/1/1 2/2/1 3/3/1\n";
    }
    model += "usemtl no_such_material_in_the_file\nf 1/1/1 2/2/1 3/3/1\n";
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("model.mtl");
    input.write(data, size);
    const std::string modelPath = (input.directory() / "model.obj").string();
    {
        std::ofstream model(modelPath, std::ios::binary | std::ios::trunc);
        model << modelUsing(declaredMaterials(data, size));
        if (!model) {
            throw std::logic_error("cannot write the model beside the fuzzed material file");
        }
    }
    GeometryData loaded;
    if (acceptedUnlessFatal([&] { loaded = loadModel(modelPath, false); }) && !refusedByLoadModel(loaded)) {
        ModelScene(modelPath).check(loaded, false);
    }
    // A failed model blames its library on the game's reading of the library's bytes.
    checkMaterialLibraryVerdict(std::filesystem::absolute(input.directory() / "model.mtl").string(),
                                std::string(reinterpret_cast<const char*>(data), size), !loaded.positions.empty());
    return 0;
}
