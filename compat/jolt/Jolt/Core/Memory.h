#pragma once
// Allocation hooks of the library. All five are null until RegisterDefaultAllocator is called.

#include <Jolt/Core/Core.h>

namespace JPH {

using AllocateFunction = void* (*)(size_t size);
using ReallocateFunction = void* (*)(void* block, size_t oldSize, size_t newSize);
using FreeFunction = void (*)(void* block);
using AlignedAllocateFunction = void* (*)(size_t size, size_t alignment);
using AlignedFreeFunction = void (*)(void* block);

extern AllocateFunction Allocate;
extern ReallocateFunction Reallocate;
extern FreeFunction Free;
extern AlignedAllocateFunction AlignedAllocate;
extern AlignedFreeFunction AlignedFree;

/// Points the five hooks at the C heap (malloc, realloc, free, aligned allocation).
void RegisterDefaultAllocator();

} // namespace JPH
