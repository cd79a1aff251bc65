#pragma once
// A fresh directory below the system's temporary directory, removed with everything in it when the
// object goes away.

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    /// A fresh directory inside `parent` instead (for example next to the test executable, where
    /// the asset search looks).
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    /// Writes `content` to path()/relative, creating the parent directories; returns the full path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path m_path;
};
