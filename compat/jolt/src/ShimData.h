#pragma once
// The Bullet side of shapes and bodies, and the access point the layer's implementation (world, vehicle)
// uses to reach the private parts of the public classes.

#include <Jolt/Jolt.h>
#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/Body/BodyInterface.h>
#include <Jolt/Physics/Body/BodyLockInterface.h>
#include <Jolt/Physics/Collision/Shape/BoxShape.h>
#include <Jolt/Physics/Collision/Shape/MeshShape.h>
#include <Jolt/Physics/Constraints/Constraint.h>
#include <Jolt/Physics/PhysicsSystem.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace JPH::Shim {

/// Bullet shape of a Shape, with the mass properties per unit of density.
struct ShapeData {
    std::unique_ptr<btCollisionShape> shape;
    /// Volume in m^3 (0 for meshes); mass = density x volume.
    float volume = 0.0f;
    /// Inertia diagonal per kg of mass, in the shape's frame.
    btVector3 inertiaPerMass {0, 0, 0};
    /// Mesh storage the Bullet mesh refers to (empty for convex shapes).
    std::vector<float> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
};

/// Bullet rigid body of a Body, plus the settings Bullet has no place for.
struct BodyData {
    std::unique_ptr<btRigidBody> rigidBody;
    /// True between AddBody and RemoveBody.
    bool inWorld = false;
    /// Activation state seen after the last sub-step, for the activation listener.
    bool wasActive = false;
    float maxLinearVelocity = 500.0f;
    float maxAngularVelocity = 0.25f * JPH_PI * 60.0f;
    float gravityFactor = 1.0f;
    /// The body's linear velocity target for kinematic bodies, m/s (Bullet derives it from motion).
    Vec3 kinematicLinearVelocity;
    Vec3 kinematicAngularVelocity;
};

/// Friend of every public class with a Bullet side.
struct Access {
    // Shapes
    static ShapeData& data(const Shape& shape) { return *shape.mShimData; }
    static void setData(Shape& shape, std::unique_ptr<ShapeData> data) { shape.mShimData = std::move(data); }
    static BoxShape* newBoxShape(Vec3Arg halfExtent, float convexRadius, float density)
    {
        return new BoxShape(halfExtent, convexRadius, density);
    }
    static MeshShape* newMeshShape(uint numTriangles) { return new MeshShape(numTriangles); }

    // Bodies
    static Body* newBody() { return new Body(); }
    static BodyData& data(const Body& body) { return *body.mShimData; }
    /// The Bullet body behind `body`.
    static btRigidBody& bulletBody(const Body& body) { return *body.mShimData->rigidBody; }
    /// The Body behind a Bullet collision object (every object in the world is a Body's).
    static Body* bodyOf(const btCollisionObject* object)
    {
        return object == nullptr ? nullptr : static_cast<Body*>(object->getUserPointer());
    }
    static void setup(Body& body, BodyID id, const BodyCreationSettings& settings, const Shape* shape,
                      std::unique_ptr<BodyData> data);
    static void setBroadPhaseLayer(Body& body, BroadPhaseLayer layer) { body.mBroadPhaseLayer = layer; }
    static bool collideKinematicVsNonDynamic(const Body& body) { return body.mCollideKinematicVsNonDynamic; }
    static void setFriction(Body& body, float friction) { body.mFriction = friction; }
    static void setRestitution(Body& body, float restitution) { body.mRestitution = restitution; }

    // World
    static World& world(PhysicsSystem& system) { return *system.mWorld; }
    static const World& world(const PhysicsSystem& system) { return *system.mWorld; }
    static std::unique_ptr<BodyInterface> makeBodyInterface(World& world, bool locking)
    {
        return std::unique_ptr<BodyInterface>(new BodyInterface(world, locking));
    }
    static std::unique_ptr<BodyLockInterfaceLocking> makeLockInterfaceLocking(World& world)
    {
        return std::unique_ptr<BodyLockInterfaceLocking>(new BodyLockInterfaceLocking(world));
    }
    static std::unique_ptr<BodyLockInterfaceNoLock> makeLockInterfaceNoLock(World& world)
    {
        return std::unique_ptr<BodyLockInterfaceNoLock>(new BodyLockInterfaceNoLock(world));
    }
    static World& world(const BodyInterface& bodies) { return *bodies.mWorld; }
    static bool locking(const BodyInterface& bodies) { return bodies.mLocking; }

    // Constraints
    static void solveVelocity(Constraint& c, PhysicsSystem& system, float h) { c.ShimSolveVelocity(system, h); }
    static void afterStep(Constraint& c, PhysicsSystem& system, float h) { c.ShimAfterStep(system, h); }
};

} // namespace JPH::Shim
