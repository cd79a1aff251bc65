#pragma once
// Base of the part of a vehicle that turns driver input into wheel torques and tyre forces.

#include <Jolt/Jolt.h>

namespace JPH {

class PhysicsSystem;
class VehicleConstraint;
class VehicleController;
class Wheel;
class WheelSettings;

namespace Shim {
struct ChassisVelocity;
} // namespace Shim

/// Describes a controller; the VehicleConstraint builds the controller from it.
class VehicleControllerSettings : public RefTarget<VehicleControllerSettings> {
public:
    virtual ~VehicleControllerSettings() = default;

    /// Builds the controller for `constraint` (called by the VehicleConstraint's constructor).
    virtual VehicleController* ConstructController(VehicleConstraint& constraint) const = 0;
};

/// The running controller, owned by its VehicleConstraint.
class VehicleController : public NonCopyable {
public:
    explicit VehicleController(VehicleConstraint& constraint) : mConstraint(constraint) {}
    virtual ~VehicleController() = default;

protected:
    friend class VehicleConstraint;

    /// Makes the wheel that belongs to this kind of controller.
    virtual Wheel* ConstructWheel(const WheelSettings& settings) const = 0;
    /// False while the controller needs the vehicle awake (input given, engine or gearbox busy).
    virtual bool AllowSleep() const = 0;
    /// Before the wheels look for ground: steering.
    virtual void PreCollide(float deltaTime, PhysicsSystem& physicsSystem) = 0;
    /// After the wheels found ground: slip, tyre grip, engine, gearbox and brakes.
    virtual void PostCollide(float deltaTime, PhysicsSystem& physicsSystem) = 0;
    /// Layer-internal: one iteration of the tyre rows on the chassis velocity.
    virtual void SolveTyres(Shim::ChassisVelocity& chassis) = 0;

    VehicleConstraint& mConstraint;
};

} // namespace JPH
