#pragma once
// A generated model read the way the game reads it: Assimp, no post-processing, all meshes'
// vertices concatenated in order.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <string>
#include <vector>

struct LoadedModel {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<unsigned> indices;           ///< three per triangle
    std::vector<std::string> triangleMaterial; ///< one per triangle
    std::vector<glm::vec3> meshColours;      ///< diffuse colour of each mesh's material
    size_t meshCount = 0;
    bool everyMeshComplete = true;           ///< every mesh has normals and texture coordinates
    bool onlyTriangles = true;               ///< every face has exactly three indices

    /// Moves every position by `offset` (the object's scene position).
    void translate(glm::vec3 offset);
};

/// Path of a generated asset, e.g. "models/ring.obj".
std::string assetPath(const std::string& relative);

/// Reads `assets/models/<name>.obj`; empty when Assimp cannot read it.
std::optional<LoadedModel> loadGeneratedModel(const std::string& name);

/// A hit of a ray against a model's triangle.
struct RayHit {
    float distance;
    size_t triangle;
    bool frontFace; ///< the ray meets the side the triangle's winding faces
};

/// The nearest hit of the ray from `origin` along unit `direction`, over all triangles.
std::optional<RayHit> castRay(const LoadedModel& model, glm::vec3 origin, glm::vec3 direction);

/// Bounds over the positions at indices 0, 3, 6, ... (how the physics sizes the car and wheels).
void everyThirdBounds(const LoadedModel& model, glm::vec3& min, glm::vec3& max);
/// Bounds over all positions.
void fullBounds(const LoadedModel& model, glm::vec3& min, glm::vec3& max);
