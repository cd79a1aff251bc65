#pragma once
// A synchronisation hazard planted in the program's own work, for proving that the validation layer's
// synchronisation checks run in the program a test starts. Part of the library preloaded into it
// (FailingVulkan.cpp); nothing happens unless PLANT_SYNC_HAZARD is set. Then the first device the
// program makes gets a small buffer of this library's own, and the first command buffer the program
// ends fills that buffer twice with no barrier between: a write after write, which the checks report
// as SYNC-HAZARD-WRITE-AFTER-WRITE while the command buffer is recorded. The buffer is released just
// before its device is destroyed.

#include <vulkan/vulkan.h>

namespace planted {

/// After the program made `device`: makes the buffer and its memory, once.
void deviceMade(VkDevice device);

/// Before the program ends `commandBuffer`: the two fills, the first time only.
void beforeEnd(VkCommandBuffer commandBuffer);

} // namespace planted
