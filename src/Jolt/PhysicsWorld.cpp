// The game's physics world: set-up and tear-down, layers and filters, the contact hand-over, static
// meshes and box bodies.

#include "Jolt/PhysicsWorld.h"

#include "Vulkan/Diagnostics.h"

#include <Jolt/Core/Factory.h>
#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Core/Memory.h>
#include <Jolt/Physics/Body/Body.h>
#include <Jolt/Physics/Body/BodyCreationSettings.h>
#include <Jolt/Physics/Collision/Shape/BoxShape.h>
#include <Jolt/Physics/Collision/Shape/MeshShape.h>
#include <Jolt/RegisterTypes.h>

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <thread>

ContactInfo g_contact_info;
std::mutex g_contact_info_mutex;

namespace {

/// Scratch memory of one step.
constexpr size_t cTempAllocatorBytes = 16 * 1024 * 1024;
/// Limits of the simulation; the scene has about 30 static bodies and the car.
constexpr JPH::uint cMaxBodies = 1024;
constexpr JPH::uint cNumBodyMutexes = 0; // 0: the library picks
constexpr JPH::uint cMaxBodyPairs = 1024;
constexpr JPH::uint cMaxContactConstraints = 1024;
constexpr JPH::uint cMaxJobs = 2048;
constexpr JPH::uint cMaxBarriers = 8;
/// Rounding of the box colliders' edges, metres.
constexpr float cBoxConvexRadius = 0.05f;

JPH::Vec3 toJolt(glm::vec3 v) { return JPH::Vec3(v.x, v.y, v.z); }

} // namespace

// ---- Layers and filters --------------------------------------------------------------------------

BPLayerInterfaceImpl::BPLayerInterfaceImpl()
{
    objectToBroadPhase[Layers::NON_MOVING] = BroadPhaseLayers::NON_MOVING;
    objectToBroadPhase[Layers::MOVING] = BroadPhaseLayers::MOVING;
}

JPH::uint BPLayerInterfaceImpl::GetNumBroadPhaseLayers() const { return BroadPhaseLayers::NUM_LAYERS; }

JPH::BroadPhaseLayer BPLayerInterfaceImpl::GetBroadPhaseLayer(JPH::ObjectLayer layer) const
{
    // Only the two layers exist; anything else would read past the table.
    if (layer >= Layers::NUM_LAYERS)
        return JPH::cBroadPhaseLayerInvalid;
    return objectToBroadPhase[layer];
}

#if defined(JPH_EXTERNAL_PROFILE) || defined(JPH_PROFILE_ENABLED)
const char* BPLayerInterfaceImpl::GetBroadPhaseLayerName(JPH::BroadPhaseLayer layer) const
{
    switch (static_cast<JPH::BroadPhaseLayer::Type>(layer)) {
    case static_cast<JPH::BroadPhaseLayer::Type>(BroadPhaseLayers::NON_MOVING): return "NON_MOVING";
    case static_cast<JPH::BroadPhaseLayer::Type>(BroadPhaseLayers::MOVING): return "MOVING";
    default: return "";
    }
}
#endif

bool ObjectVsBroadPhaseLayerFilterImpl::ShouldCollide(JPH::ObjectLayer layer, JPH::BroadPhaseLayer broadPhaseLayer) const
{
    switch (layer) {
    case Layers::NON_MOVING: return broadPhaseLayer == BroadPhaseLayers::MOVING;
    case Layers::MOVING: return true;
    default: return false;
    }
}

bool ObjectLayerPairFilters::ShouldCollide(JPH::ObjectLayer a, JPH::ObjectLayer b) const
{
    switch (a) {
    case Layers::NON_MOVING: return b == Layers::MOVING;
    case Layers::MOVING: return true;
    default: return false;
    }
}

// ---- Listeners and trace -------------------------------------------------------------------------

JPH::ValidateResult MyContactListener::OnContactValidate(const JPH::Body&, const JPH::Body&, JPH::RVec3Arg,
                                                         const JPH::CollideShapeResult&)
{
    return JPH::ValidateResult::AcceptAllContactsForThisBodyPair;
}

void MyContactListener::OnContactAdded(const JPH::Body& body1, const JPH::Body& body2, const JPH::ContactManifold&,
                                       JPH::ContactSettings&)
{
    // May run on several worker threads at once; the last contact of a step wins.
    std::lock_guard<std::mutex> lock(g_contact_info_mutex);
    g_contact_info.body1 = &body1;
    g_contact_info.body2 = &body2;
    g_contact_info.valid = true;
}

void MyContactListener::OnContactPersisted(const JPH::Body&, const JPH::Body&, const JPH::ContactManifold&,
                                           JPH::ContactSettings&) {}

void MyContactListener::OnContactRemoved(const JPH::SubShapeIDPair&) {}

void MyBodyActivationListener::OnBodyActivated(const JPH::BodyID&, JPH::uint64)
{
    std::cout << "A body got activated" << std::endl;
}

void MyBodyActivationListener::OnBodyDeactivated(const JPH::BodyID&, JPH::uint64)
{
    std::cout << "A body went to sleep" << std::endl;
}

void TraceImpl(const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    std::cout << buffer << std::endl;
}

// ---- The world -----------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld()
{
    JPH::RegisterDefaultAllocator();
    JPH::Factory::sInstance = new JPH::Factory();
    JPH::Trace = TraceImpl;
    JPH::RegisterTypes();
    tempAllocator = new JPH::TempAllocatorImpl(cTempAllocatorBytes);
    // One worker per hardware thread but the main one; an unknown count (0) gives -1, "automatic".
    jobSystem = new JPH::JobSystemThreadPool(cMaxJobs, cMaxBarriers, int(std::thread::hardware_concurrency()) - 1);
    physicsSystem.Init(cMaxBodies, cNumBodyMutexes, cMaxBodyPairs, cMaxContactConstraints, broadPhaseLayerInterface,
                       objectVsBroadPhaseLayerFilter, objectLayerPairFilter);
    physicsSystem.SetContactListener(&contactListener);
    bodyInterface = &physicsSystem.GetBodyInterface();
}

PhysicsWorld::~PhysicsWorld()
{
    {
        // The record points at this world's bodies: the next world's first update must not read them.
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        g_contact_info = ContactInfo();
    }
    JPH::UnregisterTypes();
    delete JPH::Factory::sInstance;
    JPH::Factory::sInstance = nullptr;
    // No step runs any more: the job system and the scratch memory can go.
    delete jobSystem;
    jobSystem = nullptr;
    delete tempAllocator;
    tempAllocator = nullptr;
}

JPH::BodyID PhysicsWorld::addStaticMesh(GeometryData& mesh, glm::vec3 offset, const std::string& modelFile)
{
    JPH::TriangleList triangles;
    triangles.reserve(mesh.indices.size() / 3);
    const size_t vertexCount = mesh.positions.size();
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const uint32_t i0 = mesh.indices[i];
        const uint32_t i1 = mesh.indices[i + 1];
        const uint32_t i2 = mesh.indices[i + 2];
        // An index past the positions would read outside the mesh: such a triangle is left out.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        triangles.emplace_back(toJolt(mesh.positions[i0] + offset), toJolt(mesh.positions[i1] + offset),
                               toJolt(mesh.positions[i2] + offset), 0, 0);
    }

    JPH::MeshShapeSettings settings(triangles, JPH::PhysicsMaterialList());
    settings.SetEmbedded();
    const JPH::ShapeSettings::ShapeResult shape = settings.Create();
    if (shape.HasError()) {
        // A model file can load and draw and still give no triangle to collide with (every one of
        // them without area): the fatal line alone would not say which file it was.
        if (!modelFile.empty()) {
            REPORT_ERROR("The model '" << modelFile << "' gives no collision mesh: " << shape.GetError());
        }
        FATAL_ERROR("Failed to add shape to physics world!");
    }

    const JPH::BodyCreationSettings bodySettings(shape.Get(), JPH::RVec3(0, 0, 0), JPH::Quat::sIdentity(),
                                                 JPH::EMotionType::Static, Layers::NON_MOVING);
    JPH::Body* body = bodyInterface->CreateBody(bodySettings);
    if (body == nullptr)
        FATAL_ERROR("Failed to add body to physics world!");
    bodyInterface->AddBody(body->GetID(), JPH::EActivation::DontActivate);
    return body->GetID();
}

JPH::BodyID PhysicsWorld::addStaticMesh(GeometryData& mesh) { return addStaticMesh(mesh, glm::vec3(0.0f)); }

JPH::BodyID PhysicsWorld::addBoxCollider(glm::vec3 min, glm::vec3 max, glm::vec3 position, JPH::EMotionType motion,
                                         const std::string& modelFile)
{
    JPH::BoxShapeSettings shapeSettings(toJolt((max - min) * 0.5f), cBoxConvexRadius);
    shapeSettings.SetEmbedded();
    const JPH::ShapeSettings::ShapeResult shape = shapeSettings.Create();
    if (shape.HasError()) {
        // A model flattened or shrunk to a point sizes a box too thin for the library.
        if (!modelFile.empty()) {
            REPORT_ERROR("The model '" << modelFile << "' gives no collision box: " << shape.GetError());
        }
        FATAL_ERROR("Failed to add shape to physics world!");
    }

    const bool isStatic = motion == JPH::EMotionType::Static;
    JPH::BodyCreationSettings bodySettings(shape.Get(), toJolt(position), JPH::Quat::sIdentity(), motion,
                                           isStatic ? Layers::NON_MOVING : Layers::MOVING);
    bodySettings.mAllowDynamicOrKinematic = !isStatic;
    bodySettings.mCollideKinematicVsNonDynamic = true;
    if (motion == JPH::EMotionType::Dynamic) {
        bodySettings.mAllowSleeping = false;
        bodySettings.mFriction = 0.8f;
        bodySettings.mRestitution = 0.5f;
        bodySettings.mLinearDamping = 0.05f;
    }
    JPH::Body* body = bodyInterface->CreateBody(bodySettings);
    if (body == nullptr)
        FATAL_ERROR("Failed to add body to physics world!");
    bodyInterface->AddBody(body->GetID(), JPH::EActivation::Activate);
    return body->GetID();
}

glm::vec3 PhysicsWorld::getPosition(JPH::BodyID id)
{
    const JPH::RVec3 position = bodyInterface->GetPosition(id);
    return glm::vec3(position.GetX(), position.GetY(), position.GetZ());
}

glm::quat PhysicsWorld::getRotation(JPH::BodyID id)
{
    const JPH::Quat rotation = bodyInterface->GetRotation(id);
    glm::quat result;
    result.x = rotation.GetX();
    result.y = rotation.GetY();
    result.z = rotation.GetZ();
    result.w = rotation.GetW();
    return result;
}

void PhysicsWorld::printPosition(JPH::BodyID id)
{
    const glm::vec3 position = getPosition(id);
    std::cout << "Position: " << position.x << ", " << position.y << ", " << position.z << std::endl;
}
