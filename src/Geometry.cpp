#include "Geometry.h"

#include "MaterialLibrary.h"
#include "PathUtils.h"
#include "Vulkan/Buffers.h"
#include "Vulkan/Diagnostics.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

// Angles are computed in single precision with this value of pi, so generated meshes come out the
// same on every machine.
constexpr float kPi = 3.1415927f;

template <typename T>
VkDeviceSize byteSize(const std::vector<T>& values)
{
    return static_cast<VkDeviceSize>(values.size() * sizeof(T));
}

// Uploads one per-vertex stream. The draw reads one entry per vertex from every bound stream, so a
// stream that falls short (a model whose meshes lack normals or texture coordinates) is completed
// with `filler` on the GPU instead of letting the draw read past the buffer's end, and a missing
// stream never becomes a zero-sized buffer, which Vulkan does not allow.
VulkanBuffer uploadStream(VulkanVars& vars, const std::vector<glm::vec3>& stream, size_t vertexCount, const glm::vec3& filler)
{
    constexpr VkBufferUsageFlags usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (stream.size() >= vertexCount) {
        return createAndUploadIntoHostCoherentBuffer(vars, stream.data(), byteSize(stream), usage);
    }
    std::vector<glm::vec3> completed(stream);
    completed.resize(vertexCount, filler);
    return createAndUploadIntoHostCoherentBuffer(vars, completed.data(), byteSize(completed), usage);
}

// Appends a quad of four vertices sharing one normal.
void appendQuad(GeometryData& data, const glm::vec3& normal, const glm::vec3 (&corners)[4], const glm::vec2 (&uvs)[4])
{
    for (int i = 0; i < 4; ++i) {
        data.positions.push_back(corners[i]);
        data.normals.push_back(normal);
        data.textureCoordinates.emplace_back(uvs[i], 0.0f);
    }
}

// The two directions across a tube at a sample with tangent T. A tangent parallel to +z would make
// the usual reference axis useless (a zero cross product), so +y takes its place there.
void tubeFrame(const glm::vec3& tangent, glm::vec3& n1, glm::vec3& n2)
{
    glm::vec3 across = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), tangent);
    if (glm::dot(across, across) < 1e-12f) {
        across = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), tangent);
    }
    n1 = glm::normalize(across);
    n2 = glm::normalize(glm::cross(tangent, n1));
}

// A direction between two points; when they coincide the previous direction (or +x) is kept, so a
// curve that stalls does not turn into NaN vertices.
glm::vec3 directionOr(const glm::vec3& from, const glm::vec3& to, const glm::vec3& fallback)
{
    const glm::vec3 delta = to - from;
    if (glm::dot(delta, delta) < 1e-20f) {
        return fallback;
    }
    return glm::normalize(delta);
}

// The files of one model import, opened for Assimp: the model and what it names (an OBJ file names
// its material library, the only other file the importer reads for it). Files that are no regular
// files are refused and remembered for the error line: a FIFO would block the import and /dev/zero
// would never end it. A material library is read once, here: the importer reads the very bytes the
// checks saw.
class ModelFiles : public Assimp::DefaultIOSystem {
public:
    explicit ModelFiles(std::string model) : m_model(std::move(model)) {}

    // Assimp's own test opens the file with fopen, which waits for a writer on a FIFO.
    bool Exists(const char* path) const override { return appIsReadableFile(path); }

    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        if (isTheModel(path)) {
            if (!refused(appNonRegularFileRefusal(path, "model file"))) {
                return Assimp::DefaultIOSystem::Open(path, mode);
            }
            return nullptr;
        }
        const AppOpenedFile file(path, "material library");
        std::string bytes;
        if (refused(file.refusal()) || !file.isOpen() || !appReadToEnd(file.descriptor(), bytes) ||
            refused(materialLibraryRefusal(path, bytes))) {
            return nullptr;
        }
        m_libraries.push_back({path, importerFailsOnMaterialLibrary(bytes)});
        // The stream owns its copy of the bytes and frees it when the importer closes it.
        uint8_t* copy = new uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), copy);
        return new Assimp::MemoryIOStream(copy, bytes.size(), true);
    }

    /// A material library the importer read, and whether its reading fails the import.
    struct Library {
        std::string path;
        bool failsTheImport = false;
    };

    /// The refusal texts, one per file, in the order the importer asked for the files.
    const std::vector<std::string>& refusals() const { return m_refusals; }
    /// The material libraries handed to the importer, in order.
    const std::vector<Library>& libraries() const { return m_libraries; }

private:
    // The importer may hand on the model's path rewritten (another form of the same directory).
    bool isTheModel(const char* path) const
    {
        std::error_code error;
        return path == m_model || std::filesystem::equivalent(path, m_model, error);
    }

    // Remembers a refusal ("" is none) and says whether there was one.
    bool refused(const std::string& refusal)
    {
        if (refusal.empty()) {
            return false;
        }
        // The importer asks again under other spellings of the name and for a fallback name.
        if (std::find(m_refusals.begin(), m_refusals.end(), refusal) == m_refusals.end()) {
            m_refusals.push_back(refusal);
        }
        return true;
    }

    std::string m_model;
    std::vector<std::string> m_refusals;
    std::vector<Library> m_libraries;
};

// "(x, y, z)" with the stream's own formatting of NaN and infinity.
std::string formatVector(const glm::vec3& v)
{
    std::ostringstream text;
    text << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return text.str();
}

// The first entry of `stream` with a coordinate that is NaN or infinite, described for the error
// line; "" when all are finite.
std::string describeFirstNonFinite(const std::vector<glm::vec3>& stream, const char* what)
{
    for (size_t i = 0; i < stream.size(); ++i) {
        const glm::vec3& v = stream[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            return std::string("the ") + what + " of vertex " + std::to_string(i) + " is " + formatVector(v) +
                   ", every coordinate must be a finite number";
        }
    }
    return "";
}

} // namespace

// ---- Model files ---------------------------------------------------------------------------------

GeometryData loadModel(std::string path)
{
    return loadModel(std::move(path), false);
}

GeometryData loadModel(std::string path, bool withoutColors)
{
    GeometryData data;

    // Checked before the importer opens it: a FIFO would block the open itself.
    if (const std::string refusal = appNonRegularFileRefusal(path, "model file"); !refusal.empty()) {
        REPORT_ERROR(refusal);
        return data;
    }

    // No post-processing at all: faces stay as the file has them and vertices are not joined.
    Assimp::Importer importer;
    ModelFiles* files = new ModelFiles(path);
    importer.SetIOHandler(files); // the importer owns and deletes it
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!files->refusals().empty()) {
        for (const std::string& refusal : files->refusals()) {
            REPORT_ERROR(refusal);
        }
        return data;
    }
    if (scene == nullptr) {
        // Assimp reads an OBJ file's material library inside the import, and its error text does not
        // say which of the two files it was reading.
        // The library's own bytes tell whether it is the one the importer failed on: a failure there
        // ends the import, so it is the last library read.
        const std::string error = importer.GetErrorString();
        if (!files->libraries().empty() && files->libraries().back().failsTheImport) {
            REPORT_ERROR("Failed to read the material library '" << files->libraries().back().path << "' of model '" << path
                                                                << "': " << error);
        }
        REPORT_ERROR("Failed to load model '" << path << "': " << error);
        return data;
    }

    uint32_t vertexOffset = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];

        const aiMaterial* material = nullptr;
        if (scene->HasMaterials() && mesh->mMaterialIndex < scene->mNumMaterials) {
            material = scene->mMaterials[mesh->mMaterialIndex];
        }

        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D& p = mesh->mVertices[i];
            data.positions.emplace_back(p.x, p.y, p.z);

            if (mesh->HasNormals()) {
                const aiVector3D& n = mesh->mNormals[i];
                data.normals.emplace_back(n.x, n.y, n.z);
            }
            if (mesh->HasTextureCoords(0)) {
                const aiVector3D& uv = mesh->mTextureCoords[0][i];
                data.textureCoordinates.emplace_back(uv.x, uv.y, 0.0f);
            }
            if (withoutColors) {
                continue;
            }
            if (mesh->HasVertexColors(0)) {
                const aiColor4D& c = mesh->mColors[0][i];
                data.colors.emplace_back(c.r, c.g, c.b);
            } else if (material != nullptr) {
                aiColor4D diffuse(0.0f, 0.0f, 0.0f, 0.0f);
                if (aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &diffuse) == aiReturn_SUCCESS) {
                    data.colors.emplace_back(diffuse.r, diffuse.g, diffuse.b);
                }
            }
        }

        // Only triangles are drawn: a polygon contributes its first triangle, points and lines nothing.
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices < 3) {
                continue;
            }
            for (unsigned k = 0; k < 3; ++k) {
                data.indices.push_back(face.mIndices[k] + vertexOffset);
            }
        }
        vertexOffset += mesh->mNumVertices;
    }
    // A NaN or an infinity in any stream would poison every frame that draws the mesh (and a
    // position the physics world built from it), without a word: the model is refused instead.
    for (const auto& [stream, what] : {std::pair{&data.positions, "position"}, std::pair{&data.normals, "normal"},
                                       std::pair{&data.textureCoordinates, "texture coordinate"},
                                       std::pair{&data.colors, "colour"}}) {
        if (const std::string fault = describeFirstNonFinite(*stream, what); !fault.empty()) {
            REPORT_ERROR("Failed to load model '" << path << "': " << fault);
            return GeometryData{};
        }
    }
    if (data.indices.empty()) {
        // The importer takes almost anything for a model and may find nothing in it (random bytes
        // give a scene without meshes): say which file it was, before the upload finds the mesh empty.
        REPORT_ERROR("Failed to load model '" << path << "': the file could not be read as a model, it holds no triangles");
    }
    return data;
}

// ---- GPU upload ----------------------------------------------------------------------------------

Geometry createAndUploadIntoGpuMemory(VulkanVars& vars, const GeometryData& data)
{
    if (data.positions.empty()) {
        FATAL_ERROR("An empty GeometryData::positions vector has been passed to createAndUploadIntoGpuMemory(...)");
    }
    if (data.indices.empty()) {
        FATAL_ERROR("An empty GeometryData::indices vector has been passed to createAndUploadIntoGpuMemory(...)");
    }

    const size_t vertexCount = data.positions.size();
    Geometry geometry;
    geometry.positions = uploadStream(vars, data.positions, vertexCount, {});
    if (!data.colors.empty()) {
        geometry.colors = uploadStream(vars, data.colors, vertexCount, glm::vec3(1.0f));
    }
    geometry.normals = uploadStream(vars, data.normals, vertexCount, glm::vec3(0.0f, 1.0f, 0.0f));
    geometry.textureCoordinates = uploadStream(vars, data.textureCoordinates, vertexCount, glm::vec3(0.0f));
    geometry.indices = createAndUploadIntoHostCoherentBuffer(vars, data.indices.data(), byteSize(data.indices),
                                                             VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    geometry.numberOfIndices = static_cast<uint32_t>(data.indices.size());
    return geometry;
}

void destroyGeometryGpuMemory(VulkanVars& vars, Geometry& geometry)
{
    destroyBuffer(vars, geometry.indices);
    destroyBuffer(vars, geometry.textureCoordinates);
    destroyBuffer(vars, geometry.normals);
    if (geometry.colors.buffer != VK_NULL_HANDLE) {
        destroyBuffer(vars, geometry.colors);
    }
    destroyBuffer(vars, geometry.positions);
    geometry.numberOfIndices = 0;
}

// ---- Shape generators ----------------------------------------------------------------------------

GeometryData createBoxGeometry(float width, float height, float depth)
{
    const float W = width / 2.0f;
    const float H = height / 2.0f;
    const float D = depth / 2.0f;

    GeometryData data;
    appendQuad(data, {0, 0, 1}, {{-W, -H, D}, {W, -H, D}, {W, H, D}, {-W, H, D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    appendQuad(data, {0, 0, -1}, {{W, -H, -D}, {-W, -H, -D}, {-W, H, -D}, {W, H, -D}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}});
    appendQuad(data, {1, 0, 0}, {{W, -H, D}, {W, -H, -D}, {W, H, -D}, {W, H, D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    appendQuad(data, {-1, 0, 0}, {{-W, -H, -D}, {-W, -H, D}, {-W, H, D}, {-W, H, -D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    appendQuad(data, {0, 1, 0}, {{-W, H, -D}, {-W, H, D}, {W, H, D}, {W, H, -D}}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
    appendQuad(data, {0, -1, 0}, {{-W, -H, -D}, {W, -H, -D}, {W, -H, D}, {-W, -H, D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});

    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t corner : {0u, 1u, 2u, 2u, 3u, 0u}) {
            data.indices.push_back(4 * f + corner);
        }
    }
    return data;
}

GeometryData createCornellBoxGeometry(float width, float height, float depth)
{
    const float W = width / 2.0f;
    const float H = height / 2.0f;
    const float D = depth / 2.0f;

    struct Wall {
        glm::vec3 normal;
        glm::vec3 color;
        glm::vec3 corners[4];
        glm::vec2 uvs[4];
    };
    const Wall walls[5] = {
        // back
        {{0, 0, 1}, {0.76f, 0.74f, 0.68f}, {{W, -H, -D}, {-W, -H, -D}, {-W, H, -D}, {W, H, -D}}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
        // right
        {{-1, 0, 0}, {0.0f, 0.13f, 0.31f}, {{W, -H, D}, {W, -H, -D}, {W, H, -D}, {W, H, D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        // left
        {{1, 0, 0}, {0.49f, 0.06f, 0.22f}, {{-W, -H, -D}, {-W, -H, D}, {-W, H, D}, {-W, H, -D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        // ceiling
        {{0, -1, 0}, {0.96f, 0.93f, 0.85f}, {{-W, H, -D}, {-W, H, D}, {W, H, D}, {W, H, -D}}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        // floor
        {{0, 1, 0}, {0.64f, 0.64f, 0.64f}, {{-W, -H, -D}, {W, -H, -D}, {W, -H, D}, {-W, -H, D}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    };

    GeometryData data;
    for (uint32_t f = 0; f < 5; ++f) {
        appendQuad(data, walls[f].normal, walls[f].corners, walls[f].uvs);
        data.colors.insert(data.colors.end(), 4, walls[f].color);
        // Wound the other way round than the outside box, so the walls face inwards.
        for (uint32_t corner : {2u, 1u, 0u, 0u, 3u, 2u}) {
            data.indices.push_back(4 * f + corner);
        }
    }
    return data;
}

GeometryData createSphereGeometry(unsigned longitudeSegments, unsigned latitudeSegments, float radius)
{
    GeometryData data;
    const unsigned n = longitudeSegments;
    const unsigned m = latitudeSegments;
    // Without at least one ring between the poles there is nothing to close the caps on.
    if (n == 0 || m < 2) {
        return data;
    }

    // The poles; their normals keep the radius as their length.
    data.positions.emplace_back(0.0f, radius, 0.0f);
    data.normals.emplace_back(0.0f, radius, 0.0f);
    data.textureCoordinates.emplace_back(0.0f, 0.0f, 0.0f);
    data.positions.emplace_back(0.0f, -radius, 0.0f);
    data.normals.emplace_back(0.0f, -radius, 0.0f);
    data.textureCoordinates.emplace_back(0.0f, 1.0f, 0.0f);

    // Caps: fans from each pole to the first and the last ring.
    const uint32_t lastRing = n * (m - 2) + 2;
    for (uint32_t i = 0; i < n; ++i) {
        const bool last = (i == n - 1);
        data.indices.push_back(0);
        data.indices.push_back(last ? 2 : i + 3);
        data.indices.push_back(2 + i);
        data.indices.push_back(lastRing + i);
        data.indices.push_back(last ? lastRing : lastRing + i + 1);
        data.indices.push_back(1);
    }

    // Rings from north to south.
    for (unsigned f = 1; f < m; ++f) {
        const float phi = static_cast<float>(f) * kPi / static_cast<float>(m);
        for (unsigned j = 0; j < n; ++j) {
            const float theta = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(n);
            const glm::vec3 p(radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                              radius * std::sin(phi) * std::sin(theta));
            data.positions.push_back(p);
            data.normals.push_back(glm::normalize(p));
            data.textureCoordinates.emplace_back(theta / (2.0f * kPi), phi / kPi, 0.0f);
        }
    }

    // Quads between neighbouring rings.
    for (unsigned f = 2; f < m; ++f) {
        const uint32_t ring = 2 + (f - 1) * n;
        const uint32_t previousRing = ring - n;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t nextJ = (j + 1) % n;
            const uint32_t cur = ring + j;
            const uint32_t next = ring + nextJ;
            const uint32_t prevCur = previousRing + j;
            const uint32_t prevNext = previousRing + nextJ;
            data.indices.insert(data.indices.end(), {cur, prevNext, next, prevNext, cur, prevCur});
        }
    }
    return data;
}

GeometryData createCylinderGeometry(unsigned segments, float height, float radius)
{
    GeometryData data;
    const unsigned n = segments;
    if (n == 0) {
        return data;
    }
    const float h = height / 2.0f;

    data.positions.emplace_back(0.0f, -h, 0.0f);
    data.normals.emplace_back(0.0f, -1.0f, 0.0f);
    data.textureCoordinates.emplace_back(0.5f, 0.5f, 0.0f);
    data.positions.emplace_back(0.0f, h, 0.0f);
    data.normals.emplace_back(0.0f, 1.0f, 0.0f);
    data.textureCoordinates.emplace_back(0.5f, 0.5f, 0.0f);

    for (unsigned i = 0; i < n; ++i) {
        const float theta = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(n);
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        const float x = radius * c;
        const float z = radius * s;
        const float u = theta / (2.0f * kPi);
        const glm::vec3 side(c, 0.0f, s);

        data.positions.emplace_back(x, -h, z); // bottom cap rim
        data.normals.emplace_back(0.0f, -1.0f, 0.0f);
        data.textureCoordinates.emplace_back(0.5f + 0.5f * c, 1.0f - (0.5f + 0.5f * s), 0.0f);
        data.positions.emplace_back(x, -h, z); // bottom of the side
        data.normals.push_back(side);
        data.textureCoordinates.emplace_back(u, 0.0f, 0.0f);
        data.positions.emplace_back(x, h, z); // top cap rim
        data.normals.emplace_back(0.0f, 1.0f, 0.0f);
        data.textureCoordinates.emplace_back(0.5f + 0.5f * c, 0.5f + 0.5f * s, 0.0f);
        data.positions.emplace_back(x, h, z); // top of the side
        data.normals.push_back(side);
        data.textureCoordinates.emplace_back(u, 1.0f, 0.0f);
    }

    // The last segment joins back to the first: no seam vertex, the side's u jumps back to 0.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = 2 + 4 * i;
        const uint32_t k1 = (i == n - 1) ? 2 : 2 + 4 * (i + 1);
        data.indices.insert(data.indices.end(), {0, k, k1});
        data.indices.insert(data.indices.end(), {1, k1 + 2, k + 2});
        data.indices.insert(data.indices.end(), {k + 1, k1 + 3, k1 + 1});
        data.indices.insert(data.indices.end(), {k1 + 3, k + 1, k + 3});
    }
    return data;
}

GeometryData createBezierCylinderGeometry(unsigned segments, std::vector<glm::vec3> controlPoints,
                                          unsigned curveSegments, float radius)
{
    GeometryData data;
    const unsigned n = segments;
    const unsigned K = curveSegments;
    if (n == 0 || K == 0 || controlPoints.empty()) {
        return data;
    }

    // Samples along the curve.
    std::vector<glm::vec3> samples;
    samples.reserve(K + 1);
    const float step = 1.0f / static_cast<float>(K);
    for (unsigned k = 0; k <= K; ++k) {
        samples.push_back(calculateBezierPoint(controlPoints, step * static_cast<float>(k)));
    }

    // A frame per sample: the tangent to the next sample (from the previous one at the end).
    std::vector<glm::vec3> tangents(K + 1);
    glm::vec3 previousTangent(1.0f, 0.0f, 0.0f);
    for (unsigned k = 0; k <= K; ++k) {
        tangents[k] = (k < K) ? directionOr(samples[k], samples[k + 1], previousTangent)
                              : directionOr(samples[k - 1], samples[k], previousTangent);
        previousTangent = tangents[k];
    }

    // Rings; v grows with the distance along the curve, at most 1 per step.
    float v = 0.0f;
    for (unsigned k = 0; k <= K; ++k) {
        glm::vec3 n1, n2;
        tubeFrame(tangents[k], n1, n2);
        for (unsigned j = 0; j < n; ++j) {
            const float theta = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(n);
            const glm::vec3 p = samples[k] + radius * std::cos(theta) * n1 + radius * std::sin(theta) * n2;
            data.positions.push_back(p);
            data.normals.push_back(p - samples[k]);
            data.textureCoordinates.emplace_back(static_cast<float>(j) / static_cast<float>(n), v, 0.0f);
        }
        if (k < K) {
            v += std::min(1.0f, glm::length(samples[k + 1] - samples[k]));
        }
    }

    for (uint32_t k = 0; k < K; ++k) {
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t nextJ = (j + 1) % n;
            const uint32_t a = k * n + j;
            const uint32_t b = k * n + nextJ;
            const uint32_t c = (k + 1) * n + nextJ;
            const uint32_t d = (k + 1) * n + j;
            data.indices.insert(data.indices.end(), {a, b, c, c, d, a});
        }
    }

    // A flat cap: a centre and n + 1 rim vertices (the last repeats the first), all with the cap's
    // normal; one triangle per rim vertex, the first degenerate.
    auto addCap = [&](const glm::vec3& centre, const glm::vec3& tangent, const glm::vec3& normal, bool facesForward) {
        glm::vec3 n1, n2;
        tubeFrame(tangent, n1, n2);
        const uint32_t c = static_cast<uint32_t>(data.positions.size());
        data.positions.push_back(centre);
        data.normals.push_back(normal);
        data.textureCoordinates.emplace_back(0.5f, 0.5f, 0.0f);
        for (unsigned j = 0; j <= n; ++j) {
            const float theta = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(n);
            data.positions.push_back(centre + radius * std::cos(theta) * n1 + radius * std::sin(theta) * n2);
            data.normals.push_back(normal);
            data.textureCoordinates.emplace_back(0.5f + 0.5f * std::cos(theta), 0.5f + 0.5f * std::sin(theta), 0.0f);
        }
        for (uint32_t j = 0; j <= n; ++j) {
            if (facesForward) {
                data.indices.insert(data.indices.end(), {c + j + 1, c, c + j});
            } else {
                data.indices.insert(data.indices.end(), {c, c + j + 1, c + j});
            }
        }
    };
    addCap(samples[K], tangents[K], samples[K] - samples[K - 1], true);
    addCap(samples[0], tangents[0], samples[0] - samples[1], false);
    return data;
}

// ---- Bézier curves -------------------------------------------------------------------------------

int binomialCoefficient(int n, int k)
{
    if (k <= 0) {
        return 1;
    }
    int result = 1;
    for (int i = 1; i <= k; ++i) {
        result = result * (n - i + 1) / i;
    }
    return result;
}

glm::vec3 calculateBezierPoint(const std::vector<glm::vec3>& controlPoints, float t)
{
    glm::vec3 point(0.0f);
    const int count = static_cast<int>(controlPoints.size());
    if (count == 0) {
        return point;
    }
    const int degree = count - 1;
    for (int i = 0; i < count; ++i) {
        const float weight = static_cast<float>(binomialCoefficient(degree, i)) *
                             static_cast<float>(std::pow(static_cast<double>(t), i)) *
                             static_cast<float>(std::pow(static_cast<double>(1.0f - t), degree - i));
        point += weight * controlPoints[i];
    }
    return point;
}

std::vector<glm::vec3> generateBezierCurve(const std::vector<glm::vec3>& controlPoints, int count)
{
    std::vector<glm::vec3> curve;
    if (count < 0) {
        return curve;
    }
    if (count == 0) {
        curve.push_back(calculateBezierPoint(controlPoints, 0.0f));
        return curve;
    }
    const float step = 1.0f / static_cast<float>(count);
    curve.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        curve.push_back(calculateBezierPoint(controlPoints, step * static_cast<float>(i)));
    }
    return curve;
}
