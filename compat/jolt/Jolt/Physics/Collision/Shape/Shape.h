#pragma once
// Collision shapes and the settings records they are created from.

#include <Jolt/Jolt.h>
#include <Jolt/Core/Result.h>
#include <Jolt/Core/ShimLink.h>

#include <memory>

namespace JPH {

class Shape;

/// Describes a shape; Create() builds it.
class ShapeSettings : public RefTarget<ShapeSettings> {
public:
    using ShapeResult = Result<Ref<Shape>>;

    virtual ~ShapeSettings() = default;

    /// Builds the shape, or gives the error that prevents it. The result is cached: a second call
    /// returns the same shape (or error). Needs RegisterTypes.
    virtual ShapeResult Create() const = 0;

    /// Free for the user.
    uint64 mUserData = 0;

protected:
    /// The cached outcome of Create.
    mutable ShapeResult mCachedResult;
};

using ShapeResult = ShapeSettings::ShapeResult;

/// A collision shape; shared between bodies through Ref. Opaque to the game.
class Shape : public RefTarget<Shape>, public NonCopyable {
public:
    using ShapeResult = ShapeSettings::ShapeResult;

    virtual ~Shape();

    /// Free for the user.
    uint64 GetUserData() const { return mUserData; }
    void SetUserData(uint64 userData) { mUserData = userData; }

protected:
    Shape();

private:
    friend struct Shim::Access;

    uint64 mUserData = 0;
    /// The Bullet side of the shape.
    std::unique_ptr<Shim::ShapeData> mShimData;
};

} // namespace JPH
