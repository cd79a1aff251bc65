#pragma once
// Layer-internal: the names through which the public classes reach their Bullet side. Game code never
// uses anything declared here (the real library has no such names).

namespace JPH::Shim {

/// Grants the layer's implementation access to the private parts of the public classes.
struct Access;
/// The Bullet collision shape behind a Shape.
struct ShapeData;
/// The Bullet rigid body behind a Body.
struct BodyData;
/// The Bullet world behind a PhysicsSystem.
class World;

} // namespace JPH::Shim
