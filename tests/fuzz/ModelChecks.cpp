/*
 * Checks what loadModel returned against Assimp's own reading of the same file. ModelScene imports
 * the file once, and each check call turns that scene into expected stream lengths, per-vertex
 * colours and per-mesh index ranges through lengthsOf, then compares them with the model. Any
 * disagreement prints a message and aborts. Callers use refusedByLoadModel to skip the check when
 * the game returned an empty mesh. checkMaterialLibraryVerdict compares the game's prediction of
 * an importer failure on a material library with what an import actually does.
 */
#include "ModelChecks.h"

#include "MaterialLibrary.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Never returns, so check stops at the first count that differs.
[[noreturn]] void wrong(const std::string& path, const char* what, size_t read, size_t expected)
{
    std::fprintf(stderr, "loadModel(%s): %s is %zu, the scene says %zu\n", path.c_str(), what, read, expected);
    std::abort();
}

void expectFinite(const std::vector<glm::vec3>& stream, const char* what, const std::string& path)
{
    for (size_t i = 0; i < stream.size(); ++i) {
        if (!std::isfinite(stream[i].x) || !std::isfinite(stream[i].y) || !std::isfinite(stream[i].z)) {
            std::fprintf(stderr, "loadModel(%s): %s %zu is not finite\n", path.c_str(), what, i);
            std::abort();
        }
    }
}

bool same(float a, float b)
{
    // NaN never equals itself, so two NaNs count as the same; colours are not required to be
    // finite.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same(const glm::vec3& a, const glm::vec3& b)
{
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

struct Lengths {
    size_t positions = 0;
    size_t normals = 0;
    size_t textureCoordinates = 0;
    // Kept as values rather than a count, because check compares the colours one by one.
    std::vector<glm::vec3> colors; ///< the colours themselves: a vertex colour, else the material's diffuse one
    size_t indices = 0;
    /// Per mesh in order: how many indices it gives, and the positions they may name.
    struct MeshIndices {
        size_t count;
        size_t firstVertex;
        size_t endVertex;
    };
    std::vector<MeshIndices> meshes;
};

/// How long each stream must be, from the scene as Assimp reads it without post-processing.
Lengths lengthsOf(const aiScene* scene, bool withoutColors)
{
    Lengths lengths;
    // A failed import leaves the scene null, so every expected length is zero and any non-empty
    // stream mismatches.
    if (scene == nullptr) {
        return lengths;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        const size_t vertices = mesh->mNumVertices;
        lengths.positions += vertices;
        lengths.normals += mesh->HasNormals() ? vertices : 0;
        lengths.textureCoordinates += mesh->HasTextureCoords(0) ? vertices : 0;
        if (!withoutColors) {
            aiColor4D diffuse(0.0f, 0.0f, 0.0f, 0.0f);
            // A vertex without its own colour adds a colour only when its material index is in
            // range and the material has a diffuse key, so the colour list can be shorter than
            // positions.
            const bool hasMaterialColor = mesh->mMaterialIndex < scene->mNumMaterials &&
                                          aiGetMaterialColor(scene->mMaterials[mesh->mMaterialIndex], AI_MATKEY_COLOR_DIFFUSE,
                                                             &diffuse) == aiReturn_SUCCESS;
            for (size_t v = 0; v < vertices; ++v) {
                if (mesh->HasVertexColors(0)) {
                    const aiColor4D& c = mesh->mColors[0][v];
                    lengths.colors.emplace_back(c.r, c.g, c.b);
                } else if (hasMaterialColor) {
                    lengths.colors.emplace_back(diffuse.r, diffuse.g, diffuse.b);
                }
            }
        }
        size_t indices = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            // A face with fewer than three indices adds none, and a larger face adds three: faces
            // of 2, 3 and 4 indices give 0+3+3 = 6.
            indices += mesh->mFaces[f].mNumIndices >= 3 ? 3 : 0;
        }
        lengths.indices += indices;
        // The ranges follow the running position total: meshes of 3 and 4 vertices give [0,3) and
        // [3,7).
        lengths.meshes.push_back({indices, lengths.positions - vertices, lengths.positions});
    }
    return lengths;
}

} // namespace

bool refusedByLoadModel(const GeometryData& model)
{
    return model.positions.empty() && model.indices.empty() && model.normals.empty() && model.textureCoordinates.empty() &&
           model.colors.empty();
}

ModelScene::ModelScene(std::string path) : m_path(std::move(path))
{
    // Flags of 0 mean no post-processing, so the scene is exactly what the OBJ reader produced.
    m_importer.ReadFile(m_path, 0);
}

void ModelScene::check(const GeometryData& model, bool withoutColors) const
{
    const std::string& path = m_path;
    // Recomputed on every call because withoutColors changes which colours are expected.
    const Lengths expected = lengthsOf(m_importer.GetScene(), withoutColors);
    if (model.positions.size() != expected.positions) wrong(path, "the number of positions", model.positions.size(), expected.positions);
    if (model.normals.size() != expected.normals) wrong(path, "the number of normals", model.normals.size(), expected.normals);
    if (model.textureCoordinates.size() != expected.textureCoordinates) {
        wrong(path, "the number of texture coordinates", model.textureCoordinates.size(), expected.textureCoordinates);
    }
    if (model.colors.size() != expected.colors.size()) {
        wrong(path, "the number of colours", model.colors.size(), expected.colors.size());
    }
    for (size_t c = 0; c < model.colors.size(); ++c) {
        if (!same(model.colors[c], expected.colors[c])) {
            std::fprintf(stderr, "loadModel(%s): colour %zu is (%g, %g, %g), the scene gives (%g, %g, %g)\n", path.c_str(), c,
                         model.colors[c].r, model.colors[c].g, model.colors[c].b, expected.colors[c].r, expected.colors[c].g,
                         expected.colors[c].b);
            std::abort();
        }
    }
    if (model.indices.size() != expected.indices) wrong(path, "the number of indices", model.indices.size(), expected.indices);
    // Each mesh's triangles join its own vertices only.
    size_t i = 0;
    for (const Lengths::MeshIndices& mesh : expected.meshes) {
        // i carries on across meshes; the total index count was already matched, so every read
        // stays inside model.indices.
        for (size_t end = i + mesh.count; i < end; ++i) {
            if (model.indices[i] < mesh.firstVertex || model.indices[i] >= mesh.endVertex) {
                std::fprintf(stderr, "loadModel(%s): index %zu is %u, outside its mesh's positions %zu to %zu\n", path.c_str(), i,
                             model.indices[i], mesh.firstVertex, mesh.endVertex - 1);
                std::abort();
            }
        }
    }
    expectFinite(model.positions, "position", path);
    expectFinite(model.normals, "normal", path);
    expectFinite(model.textureCoordinates, "texture coordinate", path);
}

void checkMaterialLibraryVerdict(const std::string& path, const std::string& bytes, bool modelLoaded)
{
    // The importer is not run on a library the game refuses.
    if (!materialLibraryRefusal(path, bytes).empty()) {
        return;
    }
    const bool predicted = importerFailsOnMaterialLibrary(bytes);
    // A loaded model with a predicted success already agrees, so no import is needed.
    if (modelLoaded && !predicted) {
        return;
    }
    bool fails = false;
    std::string error = "it read the model that names it";
    if (!modelLoaded) {
        Assimp::Importer importer;
        // A model holding only the mtllib line; the "obj" hint selects the OBJ reader, and a null
        // scene means it failed.
        const std::string standIn = "mtllib " + path + "\n";
        fails = importer.ReadFileFromMemory(standIn.data(), standIn.size(), 0, "obj") == nullptr;
        error = importer.GetErrorString();
    }
    // When the model loaded but failure was predicted, fails stays false, so this reports the
    // disagreement.
    if (fails != predicted) {
        std::fprintf(stderr, "material library %s: the importer %s on it (%s), the game says it %s\n", path.c_str(),
                     fails ? "fails" : "does not fail", error.c_str(), predicted ? "fails" : "reads");
        std::abort();
    }
}
