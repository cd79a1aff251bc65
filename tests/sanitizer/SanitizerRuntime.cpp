// Linked into every program of the sanitized build (see Sanitizers.cmake): the sanitizers' default
// options, and the Vulkan driver and layer libraries kept loaded until the process ends.
//
// Why keep them loaded: the Vulkan loader unloads the driver (lavapipe, and LLVM with it) and the
// layers when the last instance is destroyed, long before LeakSanitizer looks at the heap at exit.
// The driver's own allocations are then reported with frames of a library that is gone: no
// function, no module name, nothing a suppression can match. Opening every library the loader may
// open once more, with RTLD_NODELETE, keeps them mapped to the end, so their frames keep their
// names and the suppressions in lsan.supp can name the libraries instead of hiding everything.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Where the loader looks for driver (ICD) and layer manifests on Debian.
constexpr const char* kManifestRoots[] = {"/etc/vulkan", "/usr/local/share/vulkan", "/usr/share/vulkan"};

/// The "library_path" of a Vulkan manifest (a small JSON file), as the loader resolves it: a path
/// with a slash is relative to the manifest's directory, a bare name is left to the dynamic linker.
std::string libraryOf(const fs::path& manifest)
{
    std::ifstream file(manifest);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t key = text.find("\"library_path\"");
    if (key == std::string::npos) {
        return "";
    }
    const size_t open = text.find('"', text.find(':', key));
    const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    if (close == std::string::npos) {
        return "";
    }
    const fs::path library = text.substr(open + 1, close - open - 1);
    if (library.is_relative() && library.has_parent_path()) {
        return (manifest.parent_path() / library).string();
    }
    return library.string();
}

/// Every *.json directly inside `directory`.
std::vector<fs::path> manifestsIn(const fs::path& directory)
{
    std::vector<fs::path> manifests;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".json") {
            manifests.push_back(it->path());
        }
    }
    return manifests;
}

/// The driver manifests the loader will read: those the environment names, else every installed one.
std::vector<fs::path> driverManifests()
{
    std::vector<fs::path> manifests;
    for (const char* variable : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES"}) {
        if (const char* list = std::getenv(variable)) {
            std::istringstream entries(list);
            std::string entry;
            while (std::getline(entries, entry, ':')) {
                if (!entry.empty()) {
                    manifests.emplace_back(entry);
                }
            }
        }
    }
    if (manifests.empty()) {
        for (const char* root : kManifestRoots) {
            for (const fs::path& manifest : manifestsIn(fs::path(root) / "icd.d")) {
                manifests.push_back(manifest);
            }
        }
    }
    return manifests;
}

__attribute__((constructor)) void keepVulkanLibrariesLoaded()
{
    std::vector<fs::path> manifests = driverManifests();
    for (const char* root : kManifestRoots) {
        for (const char* kind : {"explicit_layer.d", "implicit_layer.d"}) {
            for (const fs::path& manifest : manifestsIn(fs::path(root) / kind)) {
                manifests.push_back(manifest);
            }
        }
    }
    for (const fs::path& manifest : manifests) {
        const std::string library = libraryOf(manifest);
        // Never closed: the process keeps the library until it ends. A library that does not
        // open here will not open for the loader either, and then leaves nothing to report.
        if (!library.empty()) {
            dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        }
    }
}

} // namespace

// Defaults that the ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS variables can still override.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" SKIDMIRE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
