#pragma once
// What the game's model loading must return for a file, checked against the scene Assimp itself
// reads from the same file: one position per vertex of every mesh, a normal and texture coordinate
// for every vertex of the meshes that have one, the colour of every vertex (its own, else its
// material's diffuse colour), three indices per face of three or more, every index naming a vertex
// of its own mesh, and finite positions, normals and texture coordinates (the game draws and
// collides with them; a colour is taken as the material file gives it). Ends the run with a
// message on the first disagreement.

#include "Geometry.h"

#include <string>

/// Checks `model`, read by loadModel(path, withoutColors), against the file at `path`.
void checkLoadedModel(const GeometryData& model, const std::string& path, bool withoutColors);
