#pragma once
// Scratch memory for one physics step.

#include <Jolt/Core/Core.h>
#include <Jolt/Core/NonCopyable.h>

namespace JPH {

/// Stack-like allocator interface: blocks are freed in the reverse order of allocation.
class TempAllocator : public NonCopyable {
public:
    virtual ~TempAllocator() = default;

    /// A block of `size` bytes (16-byte aligned), or nullptr for size 0.
    virtual void* Allocate(uint size) = 0;

    /// Frees the most recent block; `size` must be the size it was allocated with.
    virtual void Free(void* address, uint size) = 0;
};

/// Temporary allocator over one fixed block taken from AlignedAllocate at construction.
/// Running out of space traces and aborts; freeing out of order traces.
class TempAllocatorImpl final : public TempAllocator {
public:
    /// Reserves `size` bytes (the game: 16 MiB). RegisterDefaultAllocator must have run.
    explicit TempAllocatorImpl(size_t size);
    ~TempAllocatorImpl() override;

    void* Allocate(uint size) override;
    void Free(void* address, uint size) override;

    /// True when nothing is allocated.
    bool IsEmpty() const { return mTop == 0; }
    /// Total capacity in bytes.
    size_t GetSize() const { return mSize; }
    /// Bytes in use.
    size_t GetUsage() const { return mTop; }
    /// True when a block of `size` bytes would fit now.
    bool CanAllocate(uint size) const;

private:
    unsigned char* mBase = nullptr;
    size_t mSize = 0;
    size_t mTop = 0;
};

} // namespace JPH
