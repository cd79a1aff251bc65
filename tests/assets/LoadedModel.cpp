/*
 * Loads a generated OBJ through Assimp without post-processing and flattens its meshes into one
 * vertex list, shifting each mesh's face indices by the vertices already gathered. While loading
 * it records whether every mesh has normals and texture coordinates and whether every face is a
 * triangle. castRay walks the resulting index list three at a time for the nearest hit, and the
 * two bounds helpers scan either all positions or every third one.
 */
#include "LoadedModel.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <glm/geometric.hpp>

#include <limits>

std::string assetPath(const std::string& relative) { return std::string(SKIDMIRE_ASSET_DIR) + "/" + relative; }

void LoadedModel::translate(glm::vec3 offset)
{
    for (glm::vec3& p : positions) {
        p += offset;
    }
}

std::optional<LoadedModel> loadGeneratedModel(const std::string& name)
{
    Assimp::Importer importer;
    // Flags 0 requests no triangulation and no normal generation, so quads or missing normals in
    // the file reach the checks unchanged.
    const aiScene* scene = importer.ReadFile(assetPath("models/" + name + ".obj"), 0);
    if (!scene) {
        return std::nullopt;
    }
    LoadedModel model;
    model.meshCount = scene->mNumMeshes;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Assimp's indices count from each mesh's own first vertex; adding this offset makes them
        // point into the concatenated list, e.g. a second mesh after 24 vertices maps its index 0
        // to 24.
        const unsigned offset = static_cast<unsigned>(model.positions.size());
        model.everyMeshComplete = model.everyMeshComplete && mesh->HasNormals() && mesh->HasTextureCoords(0);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            model.positions.push_back({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
            // Only meshes that have normals add to `normals`, so a mesh without them leaves that
            // vector shorter than `positions` and misaligned for the meshes after it; the same
            // holds for `uvs`.
            if (mesh->HasNormals()) {
                model.normals.push_back({mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z});
            }
            if (mesh->HasTextureCoords(0)) {
                model.uvs.push_back({mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y});
            }
        }
        aiString materialName;
        aiColor4D colour(0, 0, 0, 0);
        // A mesh whose material index is out of range keeps an empty name and a black colour.
        const aiMaterial* material = mesh->mMaterialIndex < scene->mNumMaterials ? scene->mMaterials[mesh->mMaterialIndex] : nullptr;
        if (material) {
            material->Get(AI_MATKEY_NAME, materialName);
            aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &colour);
        }
        model.meshColours.push_back({colour.r, colour.g, colour.b});
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            model.onlyTriangles = model.onlyTriangles && face.mNumIndices == 3;
            // Points and lines are skipped. A face with more than three indices clears
            // onlyTriangles, yet only its first three indices are kept, as one triangle.
            if (face.mNumIndices < 3) {
                continue;
            }
            for (unsigned k = 0; k < 3; ++k) {
                model.indices.push_back(offset + face.mIndices[k]);
            }
            // One name per kept triangle, so triangle t has material triangleMaterial[t] and
            // corners indices[3t] to indices[3t + 2].
            model.triangleMaterial.push_back(materialName.C_Str());
        }
    }
    return model;
}

std::optional<RayHit> castRay(const LoadedModel& model, glm::vec3 origin, glm::vec3 direction)
{
    std::optional<RayHit> best;
    for (size_t t = 0; t + 2 < model.indices.size(); t += 3) {
        const glm::vec3 a = model.positions[model.indices[t]];
        const glm::vec3 b = model.positions[model.indices[t + 1]];
        const glm::vec3 c = model.positions[model.indices[t + 2]];
        // Möller-Trumbore, both sides.
        const glm::vec3 e1 = b - a, e2 = c - a;
        const glm::vec3 p = glm::cross(direction, e2);
        const float det = glm::dot(e1, p);
        // A ray parallel to the triangle's plane gives a near-zero determinant; testing its
        // absolute value keeps hits on back faces too.
        if (std::abs(det) < 1e-12f) {
            continue;
        }
        const float inv = 1.0f / det;
        const glm::vec3 s = origin - a;
        const float u = glm::dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f) {
            continue;
        }
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(direction, q) * inv;
        if (v < 0.0f || u + v > 1.0f) {
            continue;
        }
        const float distance = glm::dot(e2, q) * inv;
        // Hits behind the origin, and hits no nearer than the best so far, are dropped, so the
        // first of several equally distant triangles wins.
        if (distance < 0.0f || (best && distance >= best->distance)) {
            continue;
        }
        // The winding's normal points against the ray on a front face.
        best = RayHit{distance, t / 3, glm::dot(glm::cross(e1, e2), direction) < 0.0f};
    }
    return best;
}

void everyThirdBounds(const LoadedModel& model, glm::vec3& min, glm::vec3& max)
{
    // On an empty model the bounds keep these starting values, so min ends up above max.
    min = glm::vec3{std::numeric_limits<float>::max()};
    max = glm::vec3{std::numeric_limits<float>::lowest()};
    // Only positions 0, 3, 6, ... count, so vertices at other indices can lie outside the result;
    // the car tests therefore compare it with fullBounds.
    for (size_t i = 0; i < model.positions.size(); i += 3) {
        min = glm::min(min, model.positions[i]);
        max = glm::max(max, model.positions[i]);
    }
}

void fullBounds(const LoadedModel& model, glm::vec3& min, glm::vec3& max)
{
    min = glm::vec3{std::numeric_limits<float>::max()};
    max = glm::vec3{std::numeric_limits<float>::lowest()};
    for (const glm::vec3& p : model.positions) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
}
