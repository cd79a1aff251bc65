#pragma once
// Object layers: every body has one; the ObjectLayerPairFilter decides which layers collide.

#include <Jolt/Jolt.h>

namespace JPH {

/// An object layer (built with 16-bit layers).
using ObjectLayer = uint16;
/// The invalid object layer.
constexpr ObjectLayer cObjectLayerInvalid = 0xffff;

/// Filter on one object layer, used by queries.
class ObjectLayerFilter : public NonCopyable {
public:
    virtual ~ObjectLayerFilter() = default;
    /// True when the query should see objects of `layer`.
    virtual bool ShouldCollide([[maybe_unused]] ObjectLayer layer) const { return true; }
};

/// Decides whether two object layers collide. The library asks with the moving body's layer first.
/// Called from the step (on worker threads in the real library): must be a pure function.
class ObjectLayerPairFilter : public NonCopyable {
public:
    virtual ~ObjectLayerPairFilter() = default;
    virtual bool ShouldCollide([[maybe_unused]] ObjectLayer layer1, [[maybe_unused]] ObjectLayer layer2) const
    {
        return true;
    }
};

/// Query filter from a pair filter: objects that `layer` would collide with.
class DefaultObjectLayerFilter : public ObjectLayerFilter {
public:
    DefaultObjectLayerFilter(const ObjectLayerPairFilter& pairFilter, ObjectLayer layer)
        : mPairFilter(pairFilter), mLayer(layer) {}

    bool ShouldCollide(ObjectLayer layer) const override { return mPairFilter.ShouldCollide(mLayer, layer); }

private:
    const ObjectLayerPairFilter& mPairFilter;
    ObjectLayer mLayer;
};

} // namespace JPH
