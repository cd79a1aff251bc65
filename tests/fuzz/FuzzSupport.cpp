#include "FuzzSupport.h"

#include "Vulkan/Diagnostics.h"

#include <fstream>
#include <stdexcept>

FuzzInputFile::FuzzInputFile(const std::string& name)
    : m_path((m_dir.path() / name).string())
{
}

FuzzInputFile::FuzzInputFile(const std::filesystem::path& parent, const std::string& name)
    : m_dir(parent), m_path((m_dir.path() / name).string())
{
}

const std::string& FuzzInputFile::write(const uint8_t* data, size_t size) const
{
    std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) {
        throw std::logic_error("cannot write the fuzz input to " + m_path);
    }
    return m_path;
}

bool acceptedUnlessFatal(const std::function<void()>& read)
{
    try {
        read();
        return true;
    } catch (const diag::FatalError&) {
        // Only the designed refusal: any other exception (a filesystem_error, a range_error) is
        // uncaught in the game and ends it, so it escapes here as well.
        return false;
    }
}

uint8_t touchEveryByte(const void* bytes, size_t size)
{
    const auto* p = static_cast<const volatile uint8_t*>(bytes);
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum = static_cast<uint8_t>(sum + p[i]);
    }
    return sum;
}
