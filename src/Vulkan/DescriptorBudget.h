#pragma once
// What descriptor sets take from the one pool, counted by owner: each kind of owner states its own
// share beside itself (SceneObject.h, HUDElement.h, Particles.h), the game adds the shares up over
// its scene tables (SceneContent.h) and initVulkan sizes the pool by that sum, so a new object,
// quad or emitter needs no count typed anywhere else.

#include <cstdint>

/// Most descriptor sets the pool hands out.
inline constexpr uint32_t kDescriptorPoolMaxSets = 130;

/// Sets, and descriptors of each type the game's layouts use.
struct DescriptorBudget {
    uint32_t sets = 0;
    uint32_t uniformBuffers = 0;
    uint32_t imageSamplers = 0; ///< combined image samplers
    uint32_t storageBuffers = 0;

    friend constexpr DescriptorBudget operator+(const DescriptorBudget& a, const DescriptorBudget& b)
    {
        return {a.sets + b.sets, a.uniformBuffers + b.uniformBuffers, a.imageSamplers + b.imageSamplers,
                a.storageBuffers + b.storageBuffers};
    }
    /// `owners` owners of one share each.
    friend constexpr DescriptorBudget operator*(uint32_t owners, const DescriptorBudget& share)
    {
        return {owners * share.sets, owners * share.uniformBuffers, owners * share.imageSamplers, owners * share.storageBuffers};
    }
    friend constexpr bool operator==(const DescriptorBudget&, const DescriptorBudget&) = default;
};
