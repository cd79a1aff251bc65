/*
 * Writes every report line to standard output, and turns failures either into a printed line or
 * into a thrown FatalError. fatalError prints first, shuts GLFW down, then throws. If nothing
 * catches the exception, endProcessAfterUncaughtError rethrows it to learn its type: a FatalError
 * adds nothing, since its line is already out, and anything else is reported with its demangled
 * type name. The Vulkan checks go by the sign of the result. to_string keeps the text of an
 * unnamed code in one file-level string.
 */
#include "Diagnostics.h"

#include <GLFW/glfw3.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace {
// Text of the last result code converted without a name (see to_string).
std::string mSpaceForToString;
} // namespace

namespace diag {

std::string_view sourceFileName(std::string_view path)
{
    // Only '/' is searched for, so "src/Vulkan/Diagnostics.cpp" gives "Diagnostics.cpp", and a
    // path without a slash comes back whole.
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string locationSuffix(const char* file, int line)
{
    std::ostringstream suffix;
    suffix << " (in " << sourceFileName(file) << " at line #" << line << ")";
    return suffix.str();
}

void writeReport(const char* prefix, const std::string& message, const char* file, int line)
{
    std::cout << prefix << message << locationSuffix(file, line) << std::endl;
}

void fatalError(const std::string& message, const char* file, int line)
{
    writeReport(kErrorPrefix, message, file, line);
    glfwTerminate(); // closes any window; harmless when GLFW was never initialised
    // The throw comes after the report, so the ERROR line is out even when a caller catches the
    // exception; what() then holds only the bare message.
    throw FatalError(message);
}

void reportVkResult(VkResult result, const char* file, int line)
{
    writeReport(kErrorPrefix, std::string("Vulkan operation was not successful with error code ") + to_string(result), file, line);
}

void checkVkResult(VkResult result, const char* file, int line)
{
    // Vulkan status codes are zero or positive, so only negative values count as failures here.
    if (result < 0) {
        reportVkResult(result, file, line);
    }
}

void checkVkResultVerbose(VkResult result, const char* file, int line)
{
    // A failure takes the plain error path and returns, so it never also prints a CHECK line.
    if (result < 0) {
        checkVkResult(result, file, line);
        return;
    }
    std::cout << kCheckPrefix << "Vulkan operation returned status code: " << to_string(result) << locationSuffix(file, line) << '\n';
}

namespace {

// The readable name of the exception being handled, for example "std::bad_alloc".
std::string currentExceptionTypeName()
{
    // This gives the type of the exception being handled, or null when there is none. It also
    // works inside catch (...), where the object's type is otherwise unknown.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "unknown";
    }
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter. On any status but 0
    // the mangled name from type_info is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

// The place of the throw is lost by now, and this file's own line would tell the reader nothing:
// the line names the terminate handler instead.
void reportFromTerminateHandler(const std::string& message)
{
    std::cout << kErrorPrefix << message << " (in the terminate handler)" << std::endl;
}

void reportUncaughtException()
{
    const std::exception_ptr current = std::current_exception();
    // std::terminate can run with no active exception, for example after a direct call, so an
    // empty pointer gets its own line.
    if (!current) {
        reportFromTerminateHandler("The program was terminated without an exception");
        return;
    }
    try {
        // Rethrowing inside try lets the catch clauses below sort the exception by type.
        std::rethrow_exception(current);
    } catch (const FatalError&) {
        // Its ERROR line has been printed where it was raised.
    } catch (const std::exception& e) {
        reportFromTerminateHandler(DIAG_FORMAT("Uncaught exception of type " << currentExceptionTypeName() << ": " << e.what()));
    } catch (...) {
        reportFromTerminateHandler("Uncaught exception of type " + currentExceptionTypeName());
    }
}

} // namespace

void endProcessAfterUncaughtError() noexcept
{
    try {
        reportUncaughtException();
    } catch (...) {
        // Reporting failed as well (for example out of memory again): end without the line.
    }
    // std::_Exit runs no atexit handlers or static destructors and does not flush streams, so
    // std::cout is flushed by hand just before.
    std::cout.flush();
    std::_Exit(EXIT_FAILURE);
}

} // namespace diag

const char* to_string(VkResult result)
{
// Each use expands to a case that returns the enumerator's own spelling.
#define SKIDMIRE_RESULT_NAME(code) \
    case code: return #code;
    switch (result) {
        SKIDMIRE_RESULT_NAME(VK_SUCCESS)
        SKIDMIRE_RESULT_NAME(VK_NOT_READY)
        SKIDMIRE_RESULT_NAME(VK_TIMEOUT)
        SKIDMIRE_RESULT_NAME(VK_EVENT_SET)
        SKIDMIRE_RESULT_NAME(VK_EVENT_RESET)
        SKIDMIRE_RESULT_NAME(VK_INCOMPLETE)
        SKIDMIRE_RESULT_NAME(VK_SUBOPTIMAL_KHR)
        SKIDMIRE_RESULT_NAME(VK_THREAD_IDLE_KHR)
        SKIDMIRE_RESULT_NAME(VK_THREAD_DONE_KHR)
        SKIDMIRE_RESULT_NAME(VK_OPERATION_DEFERRED_KHR)
        SKIDMIRE_RESULT_NAME(VK_OPERATION_NOT_DEFERRED_KHR)
        SKIDMIRE_RESULT_NAME(VK_PIPELINE_COMPILE_REQUIRED_EXT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
        SKIDMIRE_RESULT_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INITIALIZATION_FAILED)
        SKIDMIRE_RESULT_NAME(VK_ERROR_DEVICE_LOST)
        SKIDMIRE_RESULT_NAME(VK_ERROR_MEMORY_MAP_FAILED)
        SKIDMIRE_RESULT_NAME(VK_ERROR_LAYER_NOT_PRESENT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
        SKIDMIRE_RESULT_NAME(VK_ERROR_TOO_MANY_OBJECTS)
        SKIDMIRE_RESULT_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
        SKIDMIRE_RESULT_NAME(VK_ERROR_FRAGMENTED_POOL)
        SKIDMIRE_RESULT_NAME(VK_ERROR_UNKNOWN)
        SKIDMIRE_RESULT_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        SKIDMIRE_RESULT_NAME(VK_ERROR_FRAGMENTATION)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        SKIDMIRE_RESULT_NAME(VK_ERROR_SURFACE_LOST_KHR)
        SKIDMIRE_RESULT_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        SKIDMIRE_RESULT_NAME(VK_ERROR_OUT_OF_DATE_KHR)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
        SKIDMIRE_RESULT_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INVALID_SHADER_NV)
        SKIDMIRE_RESULT_NAME(VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_NOT_PERMITTED_EXT)
        SKIDMIRE_RESULT_NAME(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
    default:
        // The decimal text lives in the file-level string, so the returned pointer stays valid
        // until the next unnamed code replaces it.
        mSpaceForToString = std::to_string(static_cast<long long>(result));
        return mSpaceForToString.c_str();
    }
#undef SKIDMIRE_RESULT_NAME
}

void errorCallbackFromGlfw(int error_code, const char* description)
{
    // No prefix and no location are added, since GLFW gives only a code and a description.
    std::cout << "GLFW error " << error_code << ": " << description << std::endl;
}
