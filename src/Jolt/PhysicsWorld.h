#pragma once
// The game's physics world: one Jolt physics system with the game's two layers, its filters and contact
// listener, static triangle meshes for the scenery and box bodies (the car's body).
//
// Layers: NON_MOVING (object layer 0, broad-phase layer 0) holds the static meshes and static boxes,
// MOVING (1, 1) the dynamic and kinematic boxes. Static bodies never collide with each other.

#include "Geometry.h"
#include "WheelPosition.h"

#include <Jolt/Jolt.h>
#include <Jolt/Core/JobSystemThreadPool.h>
#include <Jolt/Core/TempAllocator.h>
#include <Jolt/Physics/Body/BodyActivationListener.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Body/BodyInterface.h>
#include <Jolt/Physics/Body/MotionType.h>
#include <Jolt/Physics/Collision/BroadPhase/BroadPhaseLayer.h>
#include <Jolt/Physics/Collision/ContactListener.h>
#include <Jolt/Physics/Collision/ObjectLayer.h>
#include <Jolt/Physics/PhysicsSystem.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <mutex>
#include <string>

class Car;

namespace JPH {
class Body;
class VehicleConstraint;
} // namespace JPH

/// The game's object layers.
namespace Layers {
/// Static meshes and static boxes.
constexpr JPH::ObjectLayer NON_MOVING = 0;
/// Dynamic and kinematic boxes (the car).
constexpr JPH::ObjectLayer MOVING = 1;
constexpr JPH::uint NUM_LAYERS = 2;
} // namespace Layers

/// The game's broad-phase layers, one per object layer.
namespace BroadPhaseLayers {
constexpr JPH::BroadPhaseLayer NON_MOVING(0);
constexpr JPH::BroadPhaseLayer MOVING(1);
constexpr JPH::uint NUM_LAYERS = 2;
} // namespace BroadPhaseLayers

/// Maps object layers to broad-phase layers: NON_MOVING -> 0, MOVING -> 1.
class BPLayerInterfaceImpl final : public JPH::BroadPhaseLayerInterface {
public:
    BPLayerInterfaceImpl();
    virtual ~BPLayerInterfaceImpl() {}

    /// 2.
    JPH::uint GetNumBroadPhaseLayers() const override;
    /// The table entry of `layer` (only 0 and 1 exist).
    JPH::BroadPhaseLayer GetBroadPhaseLayer(JPH::ObjectLayer layer) const override;
#if defined(JPH_EXTERNAL_PROFILE) || defined(JPH_PROFILE_ENABLED)
    /// "NON_MOVING", "MOVING", or "" for any other layer.
    const char* GetBroadPhaseLayerName(JPH::BroadPhaseLayer layer) const override;
#endif

    /// Broad-phase layer per object layer.
    JPH::BroadPhaseLayer objectToBroadPhase[Layers::NUM_LAYERS];
};

/// NON_MOVING objects look only at the MOVING broad phase; MOVING objects at every one; other layers at none.
class ObjectVsBroadPhaseLayerFilterImpl final : public JPH::ObjectVsBroadPhaseLayerFilter {
public:
    virtual ~ObjectVsBroadPhaseLayerFilterImpl() {}
    bool ShouldCollide(JPH::ObjectLayer layer, JPH::BroadPhaseLayer broadPhaseLayer) const override;
};

/// NON_MOVING collides only with MOVING; MOVING with everything; other layers with nothing.
class ObjectLayerPairFilters final : public JPH::ObjectLayerPairFilter {
public:
    virtual ~ObjectLayerPairFilters() {}
    bool ShouldCollide(JPH::ObjectLayer a, JPH::ObjectLayer b) const override;
};

/// The last contact added by the physics step, waiting for PhysicsWorld::update. Guarded by g_contact_info_mutex.
struct ContactInfo {
    /// First body of the contact.
    const JPH::Body* body1 = nullptr;
    /// Second body of the contact.
    const JPH::Body* body2 = nullptr;
    /// True while the contact has not been consumed.
    bool valid = false;
};

/// The hand-over record: written by MyContactListener::OnContactAdded (inside the step, possibly from
/// worker threads), read and cleared by PhysicsWorld::update on the main thread.
extern ContactInfo g_contact_info;
/// Guards all fields of g_contact_info.
extern std::mutex g_contact_info_mutex;

/// Publishes each added contact in g_contact_info (the last one of a step wins); accepts every pair.
class MyContactListener final : public JPH::ContactListener {
public:
    virtual ~MyContactListener() {}

    JPH::ValidateResult OnContactValidate(const JPH::Body& body1, const JPH::Body& body2, JPH::RVec3Arg baseOffset,
                                          const JPH::CollideShapeResult& collisionResult) override;
    void OnContactAdded(const JPH::Body& body1, const JPH::Body& body2, const JPH::ContactManifold& manifold,
                        JPH::ContactSettings& settings) override;
    void OnContactPersisted(const JPH::Body& body1, const JPH::Body& body2, const JPH::ContactManifold& manifold,
                            JPH::ContactSettings& settings) override;
    void OnContactRemoved(const JPH::SubShapeIDPair& subShapePair) override;
};

/// Prints activation changes. The world holds one but never installs it.
class MyBodyActivationListener final : public JPH::BodyActivationListener {
public:
    virtual ~MyBodyActivationListener() {}

    /// Prints "A body got activated".
    void OnBodyActivated(const JPH::BodyID& bodyID, JPH::uint64 bodyUserData) override;
    /// Prints "A body went to sleep".
    void OnBodyDeactivated(const JPH::BodyID& bodyID, JPH::uint64 bodyUserData) override;
};

/// The physics library's trace hook: formats printf-style into 1024 characters (longer text is cut to
/// 1023) and prints it as one line on standard output.
void TraceImpl(const char* format, ...);

/// The simulation of the game. One instance at a time (the library's registration is process-wide),
/// used from the main thread only; created before any model is loaded, destroyed after the renderer.
class PhysicsWorld {
public:
    /// Registers the library, creates the scratch allocator (16 MiB) and the job system (hardware threads - 1
    /// workers) and sets the system up for 1024 bodies, 1024 body pairs and 1024 contact constraints.
    PhysicsWorld();
    /// Clears g_contact_info (its bodies die with this world), unregisters the library and releases
    /// the factory, the job system and the allocator.
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Adds a static triangle-mesh body (layer NON_MOVING, not activated) from the mesh's positions and
    /// indices, every vertex moved by `offset`; a remainder of fewer than three indices is ignored.
    /// Fatal "Failed to add shape to physics world!" when the mesh has no usable triangle, "Failed to add
    /// body to physics world!" when the body limit is reached. A mesh read from a file names it as
    /// `modelFile`: a mesh the library rejects is then first named in an error line with the library's
    /// reason ("" for a mesh made in code, which has no file to name).
    JPH::BodyID addStaticMesh(GeometryData& mesh, glm::vec3 offset, const std::string& modelFile = "");
    /// addStaticMesh with offset (0, 0, 0).
    JPH::BodyID addStaticMesh(GeometryData& mesh);

    /// Adds a box body with half extent (max - min) / 2 centred on `position`, identity rotation, added
    /// active. Dynamic boxes (layer MOVING) never sleep and have friction 0.8 and restitution 0.5; static
    /// boxes go to NON_MOVING. Fatal as addStaticMesh, e.g. for a half extent below the convex radius 0.05 m.
    /// A box sized from a model file names it as `modelFile`, for the error line of a box the library
    /// rejects ("" for a box sized in code).
    JPH::BodyID addBoxCollider(glm::vec3 min, glm::vec3 max, glm::vec3 position, JPH::EMotionType motion,
                               const std::string& modelFile = "");

    /// The body's position, metres.
    glm::vec3 getPosition(JPH::BodyID id);
    /// The body's rotation.
    glm::quat getRotation(JPH::BodyID id);
    /// Prints "Position: x, y, z" on standard output.
    void printPosition(JPH::BodyID id);

    // ---- The car (PhysicsWorldCar.cpp) ----

    /// Widens [min, max] to hold every third position of the mesh (indices 0, 3, 6, ...); never resets them.
    void getSimpleBounds(GeometryData& mesh, glm::vec3& min, glm::vec3& max);
    /// Builds the car: a dynamic box sized from `carMesh` centred on `start`, on four ray-cast wheels sized from
    /// `wheelMesh` and mounted at the car's wheel offsets, rear-wheel drive with an automatic gearbox. Once,
    /// before the first update. Fatal "Failed to get physics body!" when the new body cannot be found.
    /// `carModelFile` is the file `carMesh` was read from, named when the library rejects the body box
    /// ("" for a mesh made in code).
    void addCar(Car car, GeometryData& carMesh, GeometryData& wheelMesh, glm::vec3 start, const std::string& carModelFile = "");
    /// One frame of the car: damage from a new contact, throttle, brake and steering ramps from the player's
    /// axes `forward` and `right` (-1, 0 or +1), the visuals placed through `car`, then one step of `dt` seconds.
    void update(float forward, float right, float dt, Car& car);
    /// Moves the car to `position` upright and at rest, its drivetrain as at the first start: body
    /// velocities and wheel spin 0, engine at idle, gearbox in neutral with the clutch closed and no gear
    /// change under way. Throttle, steering, health and the wheels' angles stay.
    /// The jump is no collision: the last speed becomes 0 and a contact still waiting in
    /// g_contact_info is dropped, so the next update takes no damage from the speed the jump removed.
    void setCarPosition(glm::vec3 position);
    /// Health back to 100.
    void resetCarHealth();
    /// Health, 0..100.
    float getCarHealth();
    /// The car body's speed as the last update measured it, m/s (0 before the first and after a
    /// setCarPosition); the damage of a crash is taken from what it loses.
    float getCarSpeed() const;
    /// The car body's position, metres, and rotation.
    glm::vec3 getCarPosition();
    glm::quat getCarRotation();
    /// Steer angle (radians, positive left) and rotation angle (radians) of wheel `w`.
    float getCarSteeringAngle(WHEEL_POSITION w);
    float getCarRotationAngle(WHEEL_POSITION w);
    /// True while wheel `w` skids: slip above 0.5, on the ground, with the car faster than 0.2 m/s.
    bool slipping(WHEEL_POSITION w);

    BPLayerInterfaceImpl broadPhaseLayerInterface;
    ObjectVsBroadPhaseLayerFilterImpl objectVsBroadPhaseLayerFilter;
    ObjectLayerPairFilters objectLayerPairFilter;
    JPH::PhysicsSystem physicsSystem;
    /// The system's locking body interface; every body operation goes through it.
    JPH::BodyInterface* bodyInterface = nullptr;
    JPH::JobSystemThreadPool* jobSystem = nullptr;
    JPH::TempAllocatorImpl* tempAllocator = nullptr;
    MyBodyActivationListener bodyActivationListener;
    MyContactListener contactListener;
    /// The car's body; invalid until addCar.
    JPH::BodyID carBodyId;
    /// The car's vehicle constraint (kept alive by the physics system).
    JPH::VehicleConstraint* vehicleConstraint = nullptr;
    /// Driver throttle state, -1..1.
    float throttle = 0.0f;
    /// Driver steering state, -1..1.
    float steering = 0.0f;
    /// Brake input of the last update, 0 or 1.
    float brake = 0.0f;
    /// Car health, 0..100.
    float carHealth = 100.0f;

private:
    /// Speed of the car body at the previous update, m/s: read it with getCarSpeed.
    float lastSpeed = 0.0f;
};
