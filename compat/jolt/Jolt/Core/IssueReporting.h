#pragma once
// Diagnostic hook of the library.

namespace JPH {

/// printf-style trace function.
using TraceFunction = void (*)(const char* format, ...);

/// Called for the layer's own diagnostics (messages starting "JoltShim:"). Defaults to a no-op;
/// the game points it at its own printer. Process-wide.
extern TraceFunction Trace;

} // namespace JPH
