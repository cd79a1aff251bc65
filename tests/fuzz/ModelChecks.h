#pragma once
// What the game's model loading must return for a file, checked against the scene Assimp itself
// reads from the same file: one position per vertex of every mesh, a normal and texture coordinate
// for every vertex of the meshes that have one, the colour of every vertex (its own, else its
// material's diffuse colour), three indices per face of three or more, every index naming a vertex
// of its own mesh, and finite positions, normals and texture coordinates (the game draws and
// collides with them; a colour is taken as the material file gives it). Ends the run with a
// message on the first disagreement.

#include "Geometry.h"

#include <assimp/Importer.hpp>

#include <string>

/// True when loadModel refused the file: it hands back an empty mesh after its error line. Such a
/// file is not read again here, since the importer alone may not survive it (loadModel refuses what
/// crashes it).
bool refusedByLoadModel(const GeometryData& model);

/// Ends the run when what the game finds in the material library `bytes` (at `path`) disagrees
/// with the importer: whether the importer fails on it, which names it before a failed model.
/// `modelLoaded` tells that loadModel gave a mesh for a model naming the library, so the importer
/// read it; otherwise the importer reads the library alone, through a model of nothing but its
/// mtllib line (an import is the costly part of a run). A library the game refuses is not read
/// (the importer alone may not survive it).
void checkMaterialLibraryVerdict(const std::string& path, const std::string& bytes, bool modelLoaded);

/// The scene of one model file, read once (an import costs the most of a run) for every check.
class ModelScene {
public:
    explicit ModelScene(std::string path);
    ModelScene(const ModelScene&) = delete;
    ModelScene& operator=(const ModelScene&) = delete;

    /// Checks `model`, read by loadModel(path, withoutColors), against the scene.
    void check(const GeometryData& model, bool withoutColors) const;

private:
    std::string m_path;
    Assimp::Importer m_importer;
};
