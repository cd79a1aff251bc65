#pragma once
// One way to report: every line goes to standard output as
//   <9-character level prefix><message> (in <source file name> at line #<line>)
// The macros below capture the reporting statement's own file and line, and build the message with
// stream insertion, so `REPORT_LOG("Loading " << path)` works as expected.

#include <vulkan/vulkan.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace diag {

/// Level prefixes, always nine characters.
inline constexpr const char* kErrorPrefix = "ERROR:   ";
inline constexpr const char* kWarningPrefix = "WARNING: ";
inline constexpr const char* kLogPrefix = "LOG:     ";
inline constexpr const char* kInfoPrefix = "INFO:    ";
inline constexpr const char* kVerbosePrefix = "VERBOSE: ";
inline constexpr const char* kCheckPrefix = "CHECK:   ";

/// The last path component of a source path, as `__FILE__` gives it.
std::string_view sourceFileName(std::string_view path);

/// The location suffix " (in <file> at line #<line>)".
std::string locationSuffix(const char* file, int line);

/// Writes prefix, message and location suffix, then a line end and a flush.
void writeReport(const char* prefix, const std::string& message, const char* file, int line);

/// What a fatal error throws: a std::runtime_error whose text is the bare message. It has a type of
/// its own only so that the terminate handler can tell a fatal error, already reported by its ERROR
/// line, from any other exception.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Prints the ERROR line, terminates GLFW and throws a FatalError carrying the bare message.
[[noreturn]] void fatalError(const std::string& message, const char* file, int line);

/// Prints the Vulkan error line for any result, a status code such as VK_SUBOPTIMAL_KHR included:
/// for a call whose every result but VK_SUCCESS ends the run. Never throws.
void reportVkResult(VkResult result, const char* file, int line);

/// Prints the Vulkan error line for a negative result; status codes print nothing. Never throws.
void checkVkResult(VkResult result, const char* file, int line);

/// As checkVkResult, but any non-negative result prints a "CHECK:   " line ended by a bare '\n'.
void checkVkResultVerbose(VkResult result, const char* file, int line);

/// Installed as the process's terminate handler by `main`: ends the process with EXIT_FAILURE (no
/// "terminate called ..." and no core dump). A fatal error that nothing catches adds no text to its
/// ERROR line; any other uncaught exception is reported first with its type and message:
///   "Uncaught exception of type <type>: <what()>"  (the message is left out for a type that is not
///   a std::exception), and a terminate without an exception says so. Such a line ends with
///   " (in the terminate handler)" instead of a source location: where it was thrown is not known.
[[noreturn]] void endProcessAfterUncaughtError() noexcept;

} // namespace diag

/// The enumerator name of a Vulkan result, or its decimal value for codes without a name. The text
/// for an unnamed code lives in one shared buffer that the next unnamed code overwrites.
const char* to_string(VkResult result);

/// The GLFW error callback: "GLFW error <code>: <description>", no prefix, no suffix.
void errorCallbackFromGlfw(int error_code, const char* description);

#define DIAG_FORMAT(message_expr) \
    ([&]() -> std::string { std::ostringstream diagStream_; diagStream_ << message_expr; return diagStream_.str(); }())

#define REPORT_ERROR(message_expr)   ::diag::writeReport(::diag::kErrorPrefix, DIAG_FORMAT(message_expr), __FILE__, __LINE__)
#define REPORT_WARNING(message_expr) ::diag::writeReport(::diag::kWarningPrefix, DIAG_FORMAT(message_expr), __FILE__, __LINE__)
#define REPORT_LOG(message_expr)     ::diag::writeReport(::diag::kLogPrefix, DIAG_FORMAT(message_expr), __FILE__, __LINE__)
#define REPORT_INFO(message_expr)    ::diag::writeReport(::diag::kInfoPrefix, DIAG_FORMAT(message_expr), __FILE__, __LINE__)
#define REPORT_VERBOSE(message_expr) ::diag::writeReport(::diag::kVerbosePrefix, DIAG_FORMAT(message_expr), __FILE__, __LINE__)

/// Fatal error: does not return.
#define FATAL_ERROR(message_expr) ::diag::fatalError(DIAG_FORMAT(message_expr), __FILE__, __LINE__)

/// Checks the VkResult of a Vulkan call; reports a failure and goes on.
#define VK_CHECK(call) ::diag::checkVkResult((call), __FILE__, __LINE__)
#define VK_REPORT_RESULT(result) ::diag::reportVkResult((result), __FILE__, __LINE__)
#define VK_CHECK_VERBOSE(call) ::diag::checkVkResultVerbose((call), __FILE__, __LINE__)
