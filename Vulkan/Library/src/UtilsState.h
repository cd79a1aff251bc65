#pragma once
// The library's file-scope teapot state, declared for the library's own tests. Users go through
// the accessors of Utils.h instead.

#include <vulkan/vulkan.h>

#include <cstdint>

extern VkDeviceMemory mTeapotIndicesMemory;
extern VkBuffer mTeapotIndices;
extern VkDeviceMemory mTeapotPositionsMemory;
extern VkBuffer mTeapotPositions;
extern uint32_t mNumTeapotIndices;
