#pragma once
// A model under construction: triangles with a position, a normal and a texture coordinate on every
// corner, grouped by material. Triangles are stored counter-clockwise seen from the side their
// normals point to, which is what back-face culling and the wheel rays expect.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

namespace assets {

/// A named diffuse colour, written to the model's MTL file.
struct Material {
    std::string name;
    glm::vec3 diffuse{1.0f};    ///< diffuse colour, 0..1 per channel
};

/// One triangle corner.
struct Vertex {
    glm::vec3 position{};
    glm::vec3 normal{0.0f, 1.0f, 0.0f}; ///< unit length
    glm::vec2 uv{};
};

struct Triangle {
    Vertex corners[3];
};

/// All triangles of one material, in the order they were added.
struct MeshGroup {
    Material material;
    std::vector<Triangle> triangles;
};

class Mesh {
public:
    /// Selects (adding on first use) the material that the following triangles get.
    void useMaterial(const std::string& name, glm::vec3 diffuse);

    /// Adds a triangle. The corners are reordered when needed so that the triangle is
    /// counter-clockwise seen from the side its corner normals point to.
    void addTriangle(Vertex a, Vertex b, Vertex c);
    /// Adds a flat triangle facing `normal`, with the given texture coordinates.
    void addFlatTriangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 normal,
                         glm::vec2 uvA = {0, 0}, glm::vec2 uvB = {1, 0}, glm::vec2 uvC = {0, 1});
    /// Adds a flat quad a-b-c-d (a loop round its edge) facing `normal`.
    void addQuad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 normal);
    /// Adds a quad with its own corner normals and texture coordinates; the facing is taken from the
    /// corner normals.
    void addQuad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d);

    /// An axis-aligned box from `min` to `max` with outward faces.
    void addBox(glm::vec3 min, glm::vec3 max);
    /// A box with one edge along `from`-`to` on the ground plane: centred on the segment,
    /// `width` across it, from height `bottom` to `top`.
    void addBeam(glm::vec3 from, glm::vec3 to, float width, float bottom, float top);
    /// A closed cylinder of `sides` faces around the vertical axis through `base`.
    void addVerticalCylinder(glm::vec3 base, float radius, float height, int sides, glm::vec2 uvMin = {0, 0},
                             glm::vec2 uvMax = {1, 1});
    /// A cone (closed at its base) around the vertical axis through `base`.
    void addVerticalCone(glm::vec3 base, float radius, float height, int sides,
                         glm::vec2 uvMin = {0, 0}, glm::vec2 uvMax = {1, 1});

    /// Rotates each triangle's corners (keeping its winding) so that its first corner is the one
    /// farthest out towards the model's bounding box. Physics reads the car's and the wheels'
    /// sizes from the first corner of every triangle only, so this makes that reading exact.
    void putExtremeCornersFirst();

    const std::vector<MeshGroup>& groups() const { return m_groups; }
    size_t triangleCount() const;
    /// Bounds over every corner.
    void bounds(glm::vec3& min, glm::vec3& max) const;

private:
    std::vector<MeshGroup> m_groups;
    size_t m_current = 0;
};

} // namespace assets
