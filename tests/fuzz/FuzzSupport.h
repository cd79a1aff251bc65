#pragma once
// What the fuzz harnesses share. Each harness feeds one input to one of the program's readers of
// untrusted files, through the program's own functions. A designed fatal error (an ERROR line and
// a diag::FatalError, as FATAL_ERROR raises it) is the reader turning the input down, not a
// fault; every other exception escapes and ends the run as a crash, as it would end the game.

#include "TempDir.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

/// One file that holds the current input, for readers that take a path. The file lives in a
/// directory of its own for the whole process and is rewritten for every input.
class FuzzInputFile {
public:
    /// A file named `name` in a fresh directory below the system's temporary directory.
    explicit FuzzInputFile(const std::string& name);
    /// The same in a fresh directory inside `parent` (for readers that search from the executable).
    FuzzInputFile(const std::filesystem::path& parent, const std::string& name);

    /// Replaces the file's content with the input; returns the file's full path.
    const std::string& write(const uint8_t* data, size_t size) const;

    const std::string& path() const { return m_path; }
    /// The directory holding the file.
    const std::filesystem::path& directory() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::string m_path;
};

/// Runs `read`. True when it returned; false when it ended with a designed fatal error.
bool acceptedUnlessFatal(const std::function<void()>& read);

/// Touches every byte of a block, so that AddressSanitizer sees a block that is shorter than it
/// claims to be. Returns a value that depends on every byte, so the reads are not optimised away.
uint8_t touchEveryByte(const void* bytes, size_t size);
