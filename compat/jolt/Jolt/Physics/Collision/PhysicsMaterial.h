#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// Surface material of a shape. The layer carries no per-material data: friction and restitution
/// are properties of the body.
class PhysicsMaterial : public RefTarget<PhysicsMaterial> {
public:
    virtual ~PhysicsMaterial() = default;
};

using PhysicsMaterialList = Array<RefConst<PhysicsMaterial>>;

} // namespace JPH
