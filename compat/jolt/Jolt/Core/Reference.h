#pragma once
// Intrusive reference counting: an object carries its own count and deletes itself when the last
// Ref / RefConst lets go of it.

#include <Jolt/Core/Core.h>

#include <atomic>

namespace JPH {

/// Base of reference-counted objects. Copying an object does not copy its count.
template <class T>
class RefTarget {
public:
    RefTarget() = default;
    RefTarget(const RefTarget&) : mRefCount(0) {}
    ~RefTarget() = default;
    RefTarget& operator=(const RefTarget&) { return *this; }

    /// Marks an object that lives on the stack or inside another object: adds a large constant to the
    /// count so the last Release never deletes it.
    void SetEmbedded() const { mRefCount.fetch_add(cEmbedded, std::memory_order_relaxed); }

    /// Current number of references (including the embedded constant).
    uint32 GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

    /// Adds one reference.
    void AddRef() const { mRefCount.fetch_add(1, std::memory_order_relaxed); }

    /// Drops one reference; deletes the object when none is left.
    void Release() const
    {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete static_cast<const T*>(this);
    }

    /// Count added by SetEmbedded.
    static constexpr uint32 cEmbedded = 0x0ebedded;

protected:
    mutable std::atomic<uint32> mRefCount = 0;
};

/// Owning smart pointer to a RefTarget. Converts implicitly from and to a raw pointer.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : mPtr(object) { addRef(); }
    Ref(const Ref& other) : mPtr(other.mPtr) { addRef(); }
    Ref(Ref&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
    ~Ref() { release(); }

    Ref& operator=(T* object)
    {
        if (mPtr != object) {
            release();
            mPtr = object;
            addRef();
        }
        return *this;
    }
    Ref& operator=(const Ref& other) { return *this = other.mPtr; }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            release();
            mPtr = other.mPtr;
            other.mPtr = nullptr;
        }
        return *this;
    }

    /// The raw pointer (may be null).
    operator T*() const { return mPtr; }
    T* operator->() const { return mPtr; }
    T& operator*() const { return *mPtr; }
    T* GetPtr() const { return mPtr; }

private:
    void addRef() { if (mPtr != nullptr) mPtr->AddRef(); }
    void release() { if (mPtr != nullptr) mPtr->Release(); }

    T* mPtr = nullptr;
};

/// Owning smart pointer to a const RefTarget.
template <class T>
class RefConst {
public:
    RefConst() = default;
    RefConst(const T* object) : mPtr(object) { addRef(); }
    RefConst(const RefConst& other) : mPtr(other.mPtr) { addRef(); }
    RefConst(const Ref<T>& other) : mPtr(other.GetPtr()) { addRef(); }
    RefConst(RefConst&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
    ~RefConst() { release(); }

    RefConst& operator=(const T* object)
    {
        if (mPtr != object) {
            release();
            mPtr = object;
            addRef();
        }
        return *this;
    }
    RefConst& operator=(const RefConst& other) { return *this = other.mPtr; }
    RefConst& operator=(const Ref<T>& other) { return *this = other.GetPtr(); }
    RefConst& operator=(RefConst&& other) noexcept
    {
        if (this != &other) {
            release();
            mPtr = other.mPtr;
            other.mPtr = nullptr;
        }
        return *this;
    }

    /// The raw pointer (may be null).
    operator const T*() const { return mPtr; }
    const T* operator->() const { return mPtr; }
    const T& operator*() const { return *mPtr; }
    const T* GetPtr() const { return mPtr; }

private:
    void addRef() { if (mPtr != nullptr) mPtr->AddRef(); }
    void release() { if (mPtr != nullptr) mPtr->Release(); }

    const T* mPtr = nullptr;
};

} // namespace JPH
