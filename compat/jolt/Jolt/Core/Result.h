#pragma once
// A value or an error message.

#include <Jolt/Core/Core.h>

#include <utility>

namespace JPH {

/// Result of an operation: empty, a value of type T or an error text.
template <class T>
class Result {
public:
    Result() = default;

    /// True when it holds an error.
    bool HasError() const { return mState == EState::Error; }
    /// The error text (empty unless HasError).
    const String& GetError() const { return mError; }
    /// True when it holds a value.
    bool IsValid() const { return mState == EState::Valid; }
    /// True when it holds neither.
    bool IsEmpty() const { return mState == EState::Empty; }
    /// The value (meaningful only when IsValid).
    const T& Get() const { return mValue; }

    /// Stores a value (clears any error).
    void Set(const T& value)
    {
        mValue = value;
        mError.clear();
        mState = EState::Valid;
    }
    /// Stores an error (clears any value).
    void SetError(const String& error)
    {
        mValue = T();
        mError = error;
        mState = EState::Error;
    }
    /// Back to empty.
    void Clear()
    {
        mValue = T();
        mError.clear();
        mState = EState::Empty;
    }

private:
    enum class EState { Empty, Valid, Error };

    T mValue {};
    String mError;
    EState mState = EState::Empty;
};

} // namespace JPH
