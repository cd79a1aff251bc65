// Process-wide pieces: allocation hooks, trace hook, factory, type registration, temporary allocator,
// job system, linear curve.

#include <Jolt/Jolt.h>
#include <Jolt/Core/Factory.h>
#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Core/JobSystemThreadPool.h>
#include <Jolt/Core/LinearCurve.h>
#include <Jolt/Core/Memory.h>
#include <Jolt/Core/TempAllocator.h>
#include <Jolt/RegisterTypes.h>

#include "Registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace JPH {

// These hooks start null until RegisterDefaultAllocator fills them. RegisterTypes and
// TempAllocatorImpl abort while they are still null.
AllocateFunction Allocate = nullptr;
ReallocateFunction Reallocate = nullptr;
FreeFunction Free = nullptr;
AlignedAllocateFunction AlignedAllocate = nullptr;
AlignedFreeFunction AlignedFree = nullptr;

namespace {

void traceNothing(const char*, ...) {}

void* allocateDefault(size_t size) { return std::malloc(size); }
void* reallocateDefault(void* block, size_t, size_t newSize) { return std::realloc(block, newSize); }
void freeDefault(void* block) { std::free(block); }
void* alignedAllocateDefault(size_t size, size_t alignment)
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = (size + alignment - 1) / alignment * alignment;
    // For example, 20 bytes at alignment 16 round to 32. A zero size asks for one alignment unit
    // instead.
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}
void alignedFreeDefault(void* block) { std::free(block); }

bool g_typesRegistered = false;

constexpr size_t cTempAlignment = 16;

// The bit mask requires a power-of-two alignment. For example, 17 becomes 32 and 0 stays 0.
size_t alignUp(size_t size) { return (size + cTempAlignment - 1) & ~(cTempAlignment - 1); }

} // namespace

// Messages are discarded until the application installs its own hook.
TraceFunction Trace = traceNothing;
Factory* Factory::sInstance = nullptr;

void RegisterDefaultAllocator()
{
    Allocate = allocateDefault;
    Reallocate = reallocateDefault;
    Free = freeDefault;
    AlignedAllocate = alignedAllocateDefault;
    AlignedFree = alignedFreeDefault;
}

void RegisterTypes()
{
    // Of the allocation hooks, only Allocate is checked. Success just sets the flag that
    // Shim::typesRegistered reports.
    if (Allocate == nullptr || Factory::sInstance == nullptr) {
        Trace("JoltShim: RegisterTypes needs RegisterDefaultAllocator and Factory::sInstance first");
        std::abort();
    }
    g_typesRegistered = true;
}

void UnregisterTypes() { g_typesRegistered = false; }

namespace Shim {
bool typesRegistered() { return g_typesRegistered; }
} // namespace Shim

// The capacity is rounded up to whole 16-byte units, so 100 bytes give 112.
TempAllocatorImpl::TempAllocatorImpl(size_t size) : mSize(alignUp(size))
{
    if (AlignedAllocate == nullptr) {
        Trace("JoltShim: allocator not registered");
        std::abort();
    }
    mBase = static_cast<unsigned char*>(AlignedAllocate(mSize, cTempAlignment));
}

TempAllocatorImpl::~TempAllocatorImpl()
{
    // Only traced, not aborted; the buffer is still freed.
    if (mTop != 0)
        Trace("JoltShim: temporary allocator destroyed with %zu bytes in use", mTop);
    if (AlignedFree != nullptr)
        AlignedFree(mBase);
    else
        std::free(mBase);
}

bool TempAllocatorImpl::CanAllocate(uint size) const { return mTop + alignUp(size) <= mSize; }

// A bump allocator: each block starts at the current top, which then moves up by the rounded size.
// A zero size returns null without moving the top, and overflow aborts.
void* TempAllocatorImpl::Allocate(uint size)
{
    if (size == 0)
        return nullptr;
    const size_t rounded = alignUp(size);
    if (mTop + rounded > mSize) {
        Trace("JoltShim: out of temporary memory (%u bytes asked, %zu of %zu in use)", size, mTop, mSize);
        std::abort();
    }
    void* block = mBase + mTop;
    mTop += rounded;
    return block;
}

// Blocks must be freed in reverse order of allocation, with the size used to allocate them. For
// example, after allocating 20 and then 40 bytes the top is 80. Freeing the 20-byte block first
// checks base+48 against base, fails, and is traced and ignored with the top unchanged.
void TempAllocatorImpl::Free(void* address, uint size)
{
    if (address == nullptr)
        return;
    const size_t rounded = alignUp(size);
    if (rounded > mTop || mBase + (mTop - rounded) != address) {
        Trace("JoltShim: temporary block freed out of order");
        return;
    }
    mTop -= rounded;
}

JobSystemThreadPool::JobSystemThreadPool(uint maxJobs, uint maxBarriers, int numThreads)
    : mMaxJobs(maxJobs), mMaxBarriers(maxBarriers), mNumThreads(numThreads)
{
    // A negative count means hardware threads minus one, never below zero. For example, 8 gives 7,
    // and an unknown count of 0 gives 0.
    if (mNumThreads < 0)
        mNumThreads = std::max(0, int(std::thread::hardware_concurrency()) - 1);
}

void LinearCurve::Sort()
{
    // GetValue depends on this ascending order. A stable sort keeps points with equal x in their
    // insertion order.
    std::stable_sort(mPoints.begin(), mPoints.end(), [](const Point& a, const Point& b) { return a.mX < b.mX; });
}

// Clamps to the end values outside the points and interpolates linearly between them; points must
// already be sorted. For example, with (0,0) (3,1.2) (20,1.0), x = 10 gives 1.2 + 7/17 * (-0.2) ≈
// 1.118.
float LinearCurve::GetValue(float x) const
{
    if (mPoints.empty())
        return 0.0f;
    if (x <= mPoints.front().mX)
        return mPoints.front().mY;
    if (x >= mPoints.back().mX)
        return mPoints.back().mY;
    const auto upper = std::upper_bound(mPoints.begin(), mPoints.end(), x,
                                        [](float value, const Point& p) { return value < p.mX; });
    const Point& p1 = *upper;
    const Point& p0 = *(upper - 1);
    const float span = p1.mX - p0.mX;
    if (span <= 0.0f)
        return p1.mY;
    return p0.mY + (x - p0.mX) / span * (p1.mY - p0.mY);
}

} // namespace JPH
