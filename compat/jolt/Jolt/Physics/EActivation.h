#pragma once

namespace JPH {

/// Whether adding or changing a body wakes it up.
enum class EActivation {
    Activate,
    DontActivate,
};

} // namespace JPH
