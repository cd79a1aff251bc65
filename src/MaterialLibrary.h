#pragma once
// What the model importer (Assimp's OBJ reader) makes of a material library, found from the
// library's bytes without running the importer. Its reader takes a library as single-byte text, one
// statement a line, and tells statements apart by their first letters. Before the first newmtl it
// has no material: it drops most statements there, but writes a texture map or an anisotropy value
// through the missing material and crashes. A number it cannot read fails the whole model import,
// with an error text that does not say which file it was reading. The game reads each library
// once: these checks and the importer see the same bytes.

#include <string>

/// The error text for a material library at `path` holding `bytes` that the importer must not
/// read, or "" when it may: a statement before the first newmtl that would crash it (named with
/// its line), or UTF-16 or UTF-32 text, which it reads as single bytes (the byte-order mark and
/// zero bytes included) and may crash on.
std::string materialLibraryRefusal(const std::string& path, const std::string& bytes);

/// True when the importer fails on `bytes` read as a material library, which fails the model that
/// names it: a file of one to seven bytes, or a colour, value or bump multiplier whose number it
/// cannot read (read as it reads them, words cut at its buffers' lengths included). Meant for a
/// library that materialLibraryRefusal lets through.
bool importerFailsOnMaterialLibrary(const std::string& bytes);
