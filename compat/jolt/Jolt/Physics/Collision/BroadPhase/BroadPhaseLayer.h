#pragma once
// Broad-phase layers group object layers for the coarse collision test.

#include <Jolt/Physics/Collision/ObjectLayer.h>

namespace JPH {

/// A broad-phase layer (8 bits).
class BroadPhaseLayer {
public:
    using Type = uint8;

    BroadPhaseLayer() = default;
    explicit constexpr BroadPhaseLayer(Type value) : mValue(value) {}

    explicit constexpr operator Type() const { return mValue; }
    constexpr Type GetValue() const { return mValue; }

    constexpr bool operator==(const BroadPhaseLayer& o) const { return mValue == o.mValue; }
    constexpr bool operator!=(const BroadPhaseLayer& o) const { return mValue != o.mValue; }
    constexpr bool operator<(const BroadPhaseLayer& o) const { return mValue < o.mValue; }

private:
    Type mValue = 0xff;
};

/// The invalid broad-phase layer.
constexpr BroadPhaseLayer cBroadPhaseLayerInvalid(0xff);

/// Maps object layers to broad-phase layers. The layer asks once per body, when it is added.
class BroadPhaseLayerInterface : public NonCopyable {
public:
    virtual ~BroadPhaseLayerInterface() = default;

    /// Number of broad-phase layers; every mapped value must be below it.
    virtual uint GetNumBroadPhaseLayers() const = 0;

    /// The broad-phase layer of `layer`.
    virtual BroadPhaseLayer GetBroadPhaseLayer(ObjectLayer layer) const = 0;

#if defined(JPH_EXTERNAL_PROFILE) || defined(JPH_PROFILE_ENABLED)
    /// Name of a broad-phase layer, for profiling and debugging.
    virtual const char* GetBroadPhaseLayerName(BroadPhaseLayer layer) const = 0;
#endif
};

/// Decides whether an object layer collides with a broad-phase layer. Pure; may be called from any thread.
class ObjectVsBroadPhaseLayerFilter : public NonCopyable {
public:
    virtual ~ObjectVsBroadPhaseLayerFilter() = default;
    virtual bool ShouldCollide([[maybe_unused]] ObjectLayer layer1, [[maybe_unused]] BroadPhaseLayer layer2) const
    {
        return true;
    }
};

/// Filter on one broad-phase layer, used by queries.
class BroadPhaseLayerFilter : public NonCopyable {
public:
    virtual ~BroadPhaseLayerFilter() = default;
    virtual bool ShouldCollide([[maybe_unused]] BroadPhaseLayer layer) const { return true; }
};

/// Query filter from an object-vs-broad-phase filter: broad-phase layers that `layer` collides with.
class DefaultBroadPhaseLayerFilter : public BroadPhaseLayerFilter {
public:
    DefaultBroadPhaseLayerFilter(const ObjectVsBroadPhaseLayerFilter& filter, ObjectLayer layer)
        : mFilter(filter), mLayer(layer) {}

    bool ShouldCollide(BroadPhaseLayer layer) const override { return mFilter.ShouldCollide(mLayer, layer); }

private:
    const ObjectVsBroadPhaseLayerFilter& mFilter;
    ObjectLayer mLayer;
};

} // namespace JPH
