#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// Identifies a part of a shape (for a mesh: the triangle). Empty (all bits set) for whole shapes.
class SubShapeID {
public:
    using Type = uint32;
    /// Value of an empty ID.
    static constexpr Type cEmpty = ~Type(0);

    SubShapeID() = default;
    /// Layer-internal: an ID with the given raw value.
    explicit constexpr SubShapeID(Type value) : mValue(value) {}

    Type GetValue() const { return mValue; }
    void SetValue(Type value) { mValue = value; }
    bool IsEmpty() const { return mValue == cEmpty; }

    bool operator==(const SubShapeID& o) const { return mValue == o.mValue; }
    bool operator!=(const SubShapeID& o) const { return mValue != o.mValue; }

private:
    Type mValue = cEmpty;
};

} // namespace JPH
