#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// How a spring is described.
enum class ESpringMode : uint8 {
    /// mFrequency (Hz) and mDamping (damping ratio: 0 none, 1 critical).
    FrequencyAndDamping,
    /// mStiffness (N/m) and mDamping (N s/m).
    StiffnessAndDamping,
};

/// A soft spring.
class SpringSettings {
public:
    SpringSettings() = default;
    SpringSettings(ESpringMode mode, float frequencyOrStiffness, float damping)
        : mMode(mode), mFrequency(frequencyOrStiffness), mDamping(damping) {}

    /// True when the spring has any stiffness (a zero spring is rigid).
    bool HasStiffness() const { return mFrequency > 0.0f; }

    ESpringMode mMode = ESpringMode::FrequencyAndDamping;
    union {
        /// Frequency, Hz (FrequencyAndDamping).
        float mFrequency = 0.0f;
        /// Stiffness, N/m (StiffnessAndDamping).
        float mStiffness;
    };
    /// Damping ratio or damping coefficient, see mMode.
    float mDamping = 0.0f;
};

} // namespace JPH
