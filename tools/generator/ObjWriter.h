#pragma once
// Writes a Mesh as a Wavefront OBJ file with its MTL file beside it.

#include "Mesh.h"

#include <filesystem>

namespace assets {

/// Writes `<directory>/<name>.obj` and `<directory>/<name>.mtl`. Every triangle corner gets a
/// position, a texture coordinate and a normal; every material becomes one `usemtl` group, in order
/// of first use. Output is byte-for-byte the same for the same mesh. Throws on a write failure.
void writeObj(const Mesh& mesh, const std::filesystem::path& directory, const std::string& name);

} // namespace assets
