#pragma once
// Asset look-up. Every asset is named relative to the project ("assets/models/mustang.obj") and found
// by walking up from the running executable's directory: the executable's own directory first, then
// each parent, up to and including the first directory that holds a readable CMakeLists.txt (the
// project root) or the file-system root. One hit is the answer, none is an empty path, and several
// hits end the program, since the game cannot know which copy is meant.

#include "Vulkan/Diagnostics.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>
#include <system_error>

/// The directory of the running executable (the parent of /proc/self/exe's target).
inline std::filesystem::path appGetExecutableDir()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length < 0) {
        FATAL_ERROR("Error retrieving executable path on Unix-like OS!");
    }
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(length))).parent_path();
}

/// Opens the file for reading without waiting: opening a FIFO for reading would otherwise block
/// until a writer comes. Returns the descriptor, which the caller closes, or -1.
inline int appOpenForReadingWithoutWaiting(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

/// True when the file can be opened for reading (a file without read permission counts as absent).
/// The open does not wait (appOpenForReadingWithoutWaiting).
inline bool appIsReadableFile(const std::filesystem::path& path)
{
    const int descriptor = appOpenForReadingWithoutWaiting(path);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return true;
}

/// The error text for an asset that must not be read because it is no regular file, or "" when it
/// is one (symbolic links followed) or when nothing is there (the reader's own error covers that).
/// A FIFO would block the reader, a device such as /dev/zero never ends, and a directory is no file
/// at all. `what` names the kind of asset for the message, as in "settings file".
inline std::string appNonRegularFileRefusal(const std::string& path, const std::string& what)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    const char* kind = nullptr;
    switch (status.type()) {
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
        return "";
    case std::filesystem::file_type::directory: kind = "a directory"; break;
    case std::filesystem::file_type::fifo: kind = "a FIFO"; break;
    case std::filesystem::file_type::character: kind = "a character device"; break;
    case std::filesystem::file_type::block: kind = "a block device"; break;
    case std::filesystem::file_type::socket: kind = "a socket"; break;
    default: kind = "of an unknown kind"; break;
    }
    return "Refusing to read the " + what + " '" + path + "': it is " + kind + ", not a regular file.";
}

/// An asset file opened for reading, or the reason it was not. Closes its descriptor when it goes.
class AppOpenedFile {
public:
    /// Opens `path` without waiting (a FIFO nothing writes to would block a plain open for good) and
    /// keeps it only when it is a regular file (symbolic links followed). Otherwise refusal() holds
    /// appNonRegularFileRefusal's text, with `what` naming the kind of asset, or is empty when nothing
    /// could be opened at all (no such file, no permission, an empty path).
    AppOpenedFile(const std::string& path, const std::string& what)
    {
        m_descriptor = appOpenForReadingWithoutWaiting(path);
        struct stat status {};
        if (m_descriptor >= 0 && ::fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            m_size = static_cast<uint64_t>(status.st_size);
            return;
        }
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
        // A socket cannot be opened at all, but is named all the same.
        m_refusal = appNonRegularFileRefusal(path, what);
    }
    ~AppOpenedFile()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    AppOpenedFile(const AppOpenedFile&) = delete;
    AppOpenedFile& operator=(const AppOpenedFile&) = delete;

    /// True when a regular file is open.
    bool isOpen() const { return m_descriptor >= 0; }
    /// The open descriptor, or -1; it stays the object's own.
    int descriptor() const { return m_descriptor; }
    /// The file's size in bytes when it was opened (0 when none is open), so that a reader can
    /// refuse a file far larger than it takes before reading any of it.
    uint64_t size() const { return m_size; }
    /// Why the file was refused, or "" (see the constructor).
    const std::string& refusal() const { return m_refusal; }
    /// A path that names the very file opened, for readers that take a path (they open it again
    /// through /proc, so a file swapped in the meantime is not read); "" when none is open.
    std::string readerPath() const { return isOpen() ? "/proc/self/fd/" + std::to_string(m_descriptor) : ""; }

private:
    int m_descriptor = -1;
    uint64_t m_size = 0;
    std::string m_refusal;
};

/// Appends what is left to read of the open file `descriptor` to `content` (a std::string or a
/// std::vector<char>). False on a read error, with errno telling why; an interrupted read is taken
/// up again.
template <typename Bytes>
bool appReadToEnd(int descriptor, Bytes& content)
{
    char chunk[1 << 16];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof(chunk));
        if (count > 0) {
            content.insert(content.end(), chunk, chunk + count);
        } else if (count == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

/// Searches `relativePath` from `directory` upwards, appending every hit to `candidates` (nearest
/// first). Returns the single hit, or "" when there is none; several hits are a fatal error.
inline std::string appFindFileInParentDir(std::filesystem::path directory, const std::string& relativePath,
                                          std::list<std::string>& candidates)
{
    const std::filesystem::path joined = directory / relativePath;
    if (appIsReadableFile(joined)) {
        candidates.push_back(joined.string());
    }

    const bool isProjectRoot = appIsReadableFile(directory / "CMakeLists.txt");
    const std::filesystem::path parent = directory.parent_path();
    if (!isProjectRoot && parent != directory) {
        return appFindFileInParentDir(parent, relativePath, candidates);
    }

    if (candidates.empty()) {
        return "";
    }
    if (candidates.size() == 1) {
        return candidates.front();
    }
    REPORT_WARNING("Ambiguous asset file path: '" << relativePath << "'");
    REPORT_WARNING("Found this path at multiple locations. Don't know which one shall be used. Candidates are:");
    for (const std::string& candidate : candidates) {
        REPORT_LOG("  - " << candidate);
    }
    FATAL_ERROR("Remove all duplicates to fix this!");
}

/// The same search from the executable's directory with a fresh candidate list.
inline std::string appFindFileInParentDir(const std::string& relativePath)
{
    std::list<std::string> candidates;
    return appFindFileInParentDir(appGetExecutableDir(), relativePath, candidates);
}

/// The search for a shader file; a shader found nowhere is a fatal error, so the result is never empty.
inline std::string appFindShaderFile(const std::string& name)
{
    std::list<std::string> candidates;
    const std::string path = appFindFileInParentDir(appGetExecutableDir(), name, candidates);
    if (path.empty()) {
        FATAL_ERROR("Could not find shader file: " << name);
    }
    return path;
}

/// The search for a texture file (for example "assets/textures/dot.dds"); a texture found nowhere is
/// a fatal error, so the result is never empty.
inline std::string appFindTextureFile(const std::string& name)
{
    std::list<std::string> candidates;
    const std::string path = appFindFileInParentDir(appGetExecutableDir(), name, candidates);
    if (path.empty()) {
        FATAL_ERROR("Could not find texture file: " << name);
    }
    return path;
}

/// The shader path for the particle shaders: the result of appFindShaderFile.
inline std::string appLoadShaderFilePath(const std::string& name)
{
    return appFindShaderFile(name);
}
