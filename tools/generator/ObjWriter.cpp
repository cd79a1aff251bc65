/*
 * Turns a Mesh into OBJ text plus an MTL file beside it. Each corner's position, texture
 * coordinate and normal is formatted by number() to five fixed decimals, and a ValueList per kind
 * hands out a 1-based index for each distinct text, so equal values share one line. Face lines are
 * built in a string while the lists fill, because the lists are written to the file ahead of the
 * faces. The MTL file then gets one block per group.
 */
#include "ObjWriter.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>

namespace assets {
namespace {

// Numbers are written with a fixed number of decimals so that the files do not depend on the
// locale or the library's shortest-representation choices.
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.5f", static_cast<double>(value));
    std::string result = text;
    // Tiny negatives such as -0.000001 also print as "-0.00000"; folding them to zero keeps the
    // sign out of the file and lets them share an index with zero.
    if (result == "-0.00000") {
        result = "0.00000";
    }
    return result;
}

// Deduplicates the value lists of the OBJ file by their written text.
class ValueList {
public:
    explicit ValueList(std::string keyword) : m_keyword(std::move(keyword)) {}

    size_t index(const std::string& text)
    {
        // try_emplace only inserts new text. The candidate index is size + 1 because OBJ indices
        // start at 1: the first text gets 1, the next new one gets 2, and a repeat of the first
        // returns 1 again.
        auto [it, inserted] = m_indices.try_emplace(text, m_lines.size() + 1);
        if (inserted) {
            m_lines.push_back(text);
        }
        return it->second;
    }

    void write(std::ostream& out) const
    {
        for (const std::string& line : m_lines) {
            out << m_keyword << ' ' << line << '\n';
        }
    }

private:
    std::string m_keyword;
    // The map only finds indices; the output order comes from m_lines, which is insertion order.
    std::map<std::string, size_t> m_indices;
    std::vector<std::string> m_lines;
};

// Called after close() so that a failure while flushing buffered data is caught too, not just a
// failed open.
void checkStream(const std::ofstream& out, const std::filesystem::path& path)
{
    if (!out) {
        throw std::runtime_error("Could not write " + path.string());
    }
}

} // namespace

void writeObj(const Mesh& mesh, const std::filesystem::path& directory, const std::string& name)
{
    ValueList positions("v");
    ValueList uvs("vt");
    ValueList normals("vn");
    std::string faces;

    for (const MeshGroup& group : mesh.groups()) {
        // An empty group would give a usemtl line with no faces, so it is left out here; the MTL
        // loop below still writes it.
        if (group.triangles.empty()) {
            continue;
        }
        faces += "usemtl " + group.material.name + "\n";
        for (const Triangle& triangle : group.triangles) {
            faces += "f";
            for (const Vertex& v : triangle.corners) {
                const size_t p = positions.index(number(v.position.x) + ' ' + number(v.position.y) + ' ' +
                                                 number(v.position.z));
                const size_t t = uvs.index(number(v.uv.x) + ' ' + number(v.uv.y));
                const size_t n = normals.index(number(v.normal.x) + ' ' + number(v.normal.y) + ' ' +
                                               number(v.normal.z));
                // Corners keep their stored order, so the mesh's winding carries into the file.
                faces += ' ' + std::to_string(p) + '/' + std::to_string(t) + '/' + std::to_string(n);
            }
            faces += '\n';
        }
    }

    const std::filesystem::path objPath = directory / (name + ".obj");
    // Binary mode stops '\n' being turned into "\r\n" on platforms that do that, which keeps the
    // output the same byte for byte.
    std::ofstream obj(objPath, std::ios::binary);
    obj << "# Skidmire model " << name << ", made by the asset generator\n";
    obj << "mtllib " << name << ".mtl\n";
    obj << "o " << name << '\n';
    positions.write(obj);
    uvs.write(obj);
    normals.write(obj);
    obj << faces;
    obj.close();
    checkStream(obj, objPath);

    const std::filesystem::path mtlPath = directory / (name + ".mtl");
    std::ofstream mtl(mtlPath, std::ios::binary);
    mtl << "# Materials of the Skidmire model " << name << '\n';
    for (const MeshGroup& group : mesh.groups()) {
        const glm::vec3 c = group.material.diffuse;
        mtl << "\nnewmtl " << group.material.name << '\n';
        // Ambient is a fifth of the diffuse colour; for example, diffuse 0.85 gives Ka 0.17000.
        mtl << "Ka " << number(c.x * 0.2f) << ' ' << number(c.y * 0.2f) << ' ' << number(c.z * 0.2f) << '\n';
        mtl << "Kd " << number(c.x) << ' ' << number(c.y) << ' ' << number(c.z) << '\n';
        // No specular colour, fully opaque, and illumination model 1, which has no specular term.
        mtl << "Ks 0.00000 0.00000 0.00000\n";
        mtl << "d 1.00000\n";
        mtl << "illum 1\n";
    }
    mtl.close();
    checkStream(mtl, mtlPath);
}

} // namespace assets
