#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// How a body moves.
enum class EMotionType : uint8 {
    /// Never moves; mass infinite.
    Static,
    /// Moved by its velocity only; pushes dynamic bodies, is not pushed.
    Kinematic,
    /// Moved by forces and collisions.
    Dynamic,
};

} // namespace JPH
