// The game's physics world: layer tables, static meshes, box bodies, the contact hand-over, the trace hook
// and the fatal errors, on the real simulation.

#include "Jolt/PhysicsWorld.h"

#include "FatalError.h"

#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Physics/Body/Body.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using JPH::EMotionType;

// One frame at 60 Hz.
constexpr float cDt = 1.0f / 60.0f;

/// A square of 2 x halfSize at height y, counter-clockwise seen from above.
GeometryData floorMesh(float halfSize, float y = 0.0f)
{
    GeometryData mesh;
    mesh.positions = {{-halfSize, y, -halfSize}, {-halfSize, y, halfSize}, {halfSize, y, halfSize}, {halfSize, y, -halfSize}};
    // Two triangles sharing the diagonal from vertex 0 to vertex 2.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

/// Steps the world and counts the steps after which a new contact was waiting in g_contact_info.
int stepAndCountContacts(PhysicsWorld& world, float seconds)
{
    int published = 0;
    // Each step's flag is cleared after it is read, so each count marks a contact published during
    // that step.
    for (int i = 0; i < int(seconds / cDt + 0.5f); ++i) {
        world.physicsSystem.Update(cDt, 1, world.tempAllocator, world.jobSystem);
        // The record is shared with the contact callback, so it is read and cleared under its
        // mutex.
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        if (g_contact_info.valid)
            ++published;
        g_contact_info.valid = false;
    }
    return published;
}

/// Runs `action`, expecting the fatal error `message` from PhysicsWorld.cpp (ERROR line and exception).
template <typename Action>
void expectFatal(Action action, const std::string& message)
{
    // The runner captures both the thrown message and what was printed while action ran.
    const FatalOutcome outcome = runCatchingFatal(action);
    EXPECT_EQ(outcome.message, message);
    // A prefix check: the printed line must start with the ERROR tag, the message and the source
    // file, whatever the line number.
    EXPECT_EQ(outcome.printed.rfind("ERROR:   " + message + " (in PhysicsWorld.cpp at line #", 0), 0u) << outcome.printed;
}

class PhysicsWorldTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        // Clears the shared contact record so that one test's contact cannot be counted by the
        // next.
        g_contact_info = ContactInfo();
    }
    // Built fresh for every test, before SetUp runs.
    PhysicsWorld world;
};

TEST(PhysicsWorldLayers, FilterTablesAndNames)
{
    const BPLayerInterfaceImpl layers;
    EXPECT_EQ(layers.GetNumBroadPhaseLayers(), 2u);
    EXPECT_EQ(layers.GetBroadPhaseLayer(Layers::NON_MOVING), BroadPhaseLayers::NON_MOVING);
    EXPECT_EQ(layers.GetBroadPhaseLayer(Layers::MOVING), BroadPhaseLayers::MOVING);
    EXPECT_STREQ(layers.GetBroadPhaseLayerName(JPH::BroadPhaseLayer(0)), "NON_MOVING");
    EXPECT_STREQ(layers.GetBroadPhaseLayerName(JPH::BroadPhaseLayer(1)), "MOVING");
    // A broad-phase layer with no name yields an empty string.
    EXPECT_STREQ(layers.GetBroadPhaseLayerName(JPH::BroadPhaseLayer(2)), "");

    constexpr JPH::ObjectLayer N = Layers::NON_MOVING, M = Layers::MOVING, OTHER = 2;
    struct PairCase { JPH::ObjectLayer a, b; bool collide; };
    // Two non-moving layers never collide and any pair with a moving layer does. An unknown layer
    // such as 2 collides with nothing, not even a moving one.
    const PairCase pairs[] = {{N, N, false}, {M, N, true}, {M, M, true}, {N, M, true}, {OTHER, M, false}};
    const ObjectLayerPairFilters pairFilter;
    for (const PairCase& c : pairs)
        EXPECT_EQ(pairFilter.ShouldCollide(c.a, c.b), c.collide) << c.a << "," << c.b;

    struct BroadCase { JPH::ObjectLayer layer; JPH::BroadPhaseLayer bp; bool collide; };
    // Non-moving objects see only the moving broad-phase layer, and moving objects see every
    // layer, even an unknown 7. An unknown object layer sees none.
    const BroadCase broad[] = {{N, BroadPhaseLayers::NON_MOVING, false}, {N, BroadPhaseLayers::MOVING, true},
                               {M, BroadPhaseLayers::NON_MOVING, true}, {M, BroadPhaseLayers::MOVING, true},
                               {M, JPH::BroadPhaseLayer(7), true}, {OTHER, BroadPhaseLayers::MOVING, false}};
    const ObjectVsBroadPhaseLayerFilterImpl broadFilter;
    for (const BroadCase& c : broad)
        EXPECT_EQ(broadFilter.ShouldCollide(c.layer, c.bp), c.collide) << c.layer << "," << int(c.bp.GetValue());
}

TEST_F(PhysicsWorldTest, StartsWithoutCarAndWithFullHealth)
{
    EXPECT_TRUE(world.carBodyId.IsInvalid());
    EXPECT_EQ(world.vehicleConstraint, nullptr);
    EXPECT_EQ(world.carHealth, 100.0f);
    // The world is built for 1024 bodies with a 16 MiB temporary allocator.
    EXPECT_EQ(world.physicsSystem.GetMaxBodies(), 1024u);
    EXPECT_EQ(world.tempAllocator->GetSize(), 16u * 1024 * 1024);
    EXPECT_EQ(world.bodyInterface, &world.physicsSystem.GetBodyInterface());
    // No activation listener is installed.
    EXPECT_EQ(world.physicsSystem.GetBodyActivationListener(), nullptr);
}

TEST_F(PhysicsWorldTest, OverlappingStaticMeshesNeverTouch)
{
    GeometryData a = floorMesh(5.0f);
    GeometryData b = floorMesh(5.0f, 0.01f);
    world.addStaticMesh(a);
    world.addStaticMesh(b);
    // A static box overlapping both meshes, so every pair is static.
    world.addBoxCollider({-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, EMotionType::Static);
    EXPECT_EQ(stepAndCountContacts(world, 1.0f), 0);
}

TEST_F(PhysicsWorldTest, DroppedBoxRestsOnTheMeshAndReportsOneContact)
{
    GeometryData floor = floorMesh(10.0f);
    const JPH::BodyID floorId = world.addStaticMesh(floor);
    // Extents 2 x 1 x 4 from corners that are not centred on the origin: the body sits on `position`.
    const JPH::BodyID box = world.addBoxCollider({0, 0, 0}, {2, 1, 4}, {3, 0.52f, -2}, EMotionType::Dynamic);
    EXPECT_FALSE(world.bodyInterface->IsActive(floorId));
    EXPECT_TRUE(world.bodyInterface->IsActive(box));
    // addBoxCollider sets friction 0.8 and restitution 0.5 and puts the box on the moving layer.
    EXPECT_FLOAT_EQ(world.bodyInterface->GetFriction(box), 0.8f);
    EXPECT_FLOAT_EQ(world.bodyInterface->GetRestitution(box), 0.5f);
    EXPECT_EQ(world.bodyInterface->GetObjectLayer(box), Layers::MOVING);

    int contacts = stepAndCountContacts(world, 0.5f);
    // Over 30 steps, exactly one step published a new contact.
    EXPECT_EQ(contacts, 1);
    const glm::vec3 rest = world.getPosition(box);
    EXPECT_NEAR(rest.x, 3.0f, 0.01f);
    EXPECT_NEAR(rest.y, 0.5f, 0.02f);
    EXPECT_NEAR(rest.z, -2.0f, 0.01f);
    // Resting: no new contact, and the box never falls asleep.
    contacts = stepAndCountContacts(world, 3.0f);
    EXPECT_EQ(contacts, 0);
    EXPECT_TRUE(world.bodyInterface->IsActive(box));
    const glm::quat rotation = world.getRotation(box);
    // A w near 1 means the box did not tip while landing.
    EXPECT_NEAR(rotation.w, 1.0f, 1e-3f);
}

TEST_F(PhysicsWorldTest, ContactRecordNamesBothBodies)
{
    GeometryData floor = floorMesh(10.0f);
    const JPH::BodyID floorId = world.addStaticMesh(floor);
    const JPH::BodyID box = world.addBoxCollider({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0.6f, 0},
                                                 EMotionType::Dynamic);
    for (int i = 0; i < 30; ++i)
        world.physicsSystem.Update(cDt, 1, world.tempAllocator, world.jobSystem);
    std::lock_guard<std::mutex> lock(g_contact_info_mutex);
    ASSERT_TRUE(g_contact_info.valid);
    // The floor was added first, so it is body 1 and the box is body 2.
    EXPECT_EQ(g_contact_info.body1->GetID(), floorId);
    EXPECT_EQ(g_contact_info.body2->GetID(), box);
}

TEST(PhysicsWorldLifetime, ADestroyedWorldLeavesNoContactBehind)
{
    {
        // The inner scope ends the world's life before the checks below.
        PhysicsWorld world;
        GeometryData floor = floorMesh(10.0f);
        world.addStaticMesh(floor);
        world.addBoxCollider({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0.6f, 0}, EMotionType::Dynamic);
        for (int i = 0; i < 30; ++i)
            world.physicsSystem.Update(cDt, 1, world.tempAllocator, world.jobSystem);
        std::lock_guard<std::mutex> lock(g_contact_info_mutex);
        ASSERT_TRUE(g_contact_info.valid) << "the box never touched the floor";
    }
    // The bodies went with the world: the next world's first update must find nothing to read.
    std::lock_guard<std::mutex> lock(g_contact_info_mutex);
    EXPECT_FALSE(g_contact_info.valid);
    // Both body pointers are cleared, not just the flag.
    EXPECT_EQ(g_contact_info.body1, nullptr);
    EXPECT_EQ(g_contact_info.body2, nullptr);
}

TEST_F(PhysicsWorldTest, OneSecondStepKeepsTheBoxOnTheMesh)
{
    GeometryData floor = floorMesh(10.0f);
    world.addStaticMesh(floor);
    const JPH::BodyID box = world.addBoxCollider({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0, 1.0f, 0},
                                                 EMotionType::Dynamic);
    // Two one-second updates: the first lands the box and the second lets it come to rest.
    world.physicsSystem.Update(1.0f, 1, world.tempAllocator, world.jobSystem);
    world.physicsSystem.Update(1.0f, 1, world.tempAllocator, world.jobSystem);
    const glm::vec3 position = world.getPosition(box);
    EXPECT_NEAR(position.y, 0.5f, 0.05f);
    EXPECT_NEAR(position.x, 0.0f, 0.05f);
    EXPECT_LT(world.bodyInterface->GetLinearVelocity(box).Length(), 0.1f);
    // Every temporary allocation from the long updates was returned.
    EXPECT_TRUE(world.tempAllocator->IsEmpty());
}

TEST_F(PhysicsWorldTest, StaticMeshOffsetMovesEveryVertexAndIgnoresTrailingIndices)
{
    // One triangle (0,0,0) (0,0,10) (10,0,0), front face up, plus two trailing indices.
    GeometryData mesh;
    mesh.positions = {{0, 0, 0}, {0, 0, 10}, {10, 0, 0}};
    // Five indices make one triangle, and the last two are left over.
    mesh.indices = {0, 1, 2, 0, 1};
    // The offset is added to the vertices, so the triangle moves to (1, 2, 3), (1, 2, 13), (11, 2,
    // 3) while the body stays at the origin.
    const JPH::BodyID id = world.addStaticMesh(mesh, glm::vec3(1, 2, 3));
    EXPECT_EQ(world.getPosition(id), glm::vec3(0, 0, 0));
    // A box over the moved triangle lands on it at y = 2; one over the unmoved corner falls past it.
    const JPH::BodyID inside = world.addBoxCollider({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}, {3, 2.5f, 5},
                                                    EMotionType::Dynamic);
    // The point (0.5, 1.0) in x-z lies inside the original triangle but left of x = 1, so it is
    // outside the moved one.
    const JPH::BodyID outside = world.addBoxCollider({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}, {0.5f, 2.5f, 1.0f},
                                                     EMotionType::Dynamic);
    stepAndCountContacts(world, 1.5f);
    // The box rests with its centre at 2 + 0.2.
    EXPECT_NEAR(world.getPosition(inside).y, 2.2f, 0.03f);
    EXPECT_LT(world.getPosition(outside).y, 0.0f);
}

TEST_F(PhysicsWorldTest, PrintPositionWritesOneLine)
{
    const JPH::BodyID box = world.addBoxCollider({0, 0, 0}, {1, 1, 1}, {1.5f, 2, -3}, EMotionType::Static);
    testing::internal::CaptureStdout();
    world.printPosition(box);
    // Whole numbers print without a decimal point.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Position: 1.5, 2, -3\n");
}

TEST_F(PhysicsWorldTest, RejectedShapesAreFatal)
{
    // Corners from 0 to 0.08 on x give a box only 0.08 m thick, which shape creation rejects.
    expectFatal([&] { world.addBoxCollider({0, 0, 0}, {0.08f, 1, 1}, {0, 0, 0}, EMotionType::Dynamic); },
                "Failed to add shape to physics world!");
    GeometryData empty;
    // A mesh with no triangles at all.
    expectFatal([&] { world.addStaticMesh(empty); }, "Failed to add shape to physics world!");
    GeometryData tooFewIndices = floorMesh(1.0f);
    // Two indices do not form a single triangle.
    tooFewIndices.indices = {0, 1};
    expectFatal([&] { world.addStaticMesh(tooFewIndices); }, "Failed to add shape to physics world!");
}

TEST_F(PhysicsWorldTest, MoreThan1024BodiesIsFatal)
{
    // 1024 static boxes on a 32 x 32 grid, 3 m apart, fill the world's body limit.
    for (int i = 0; i < 1024; ++i)
        world.addBoxCollider({0, 0, 0}, {1, 1, 1}, {float(i % 32) * 3, 0, float(i / 32) * 3}, EMotionType::Static);
    // The 1025th add fails.
    expectFatal([&] { world.addBoxCollider({0, 0, 0}, {1, 1, 1}, {0, 50, 0}, EMotionType::Static); },
                "Failed to add body to physics world!");
}

TEST(PhysicsWorldTrace, LongMessagesAreCutTo1023Characters)
{
    const std::string shortText = "JoltShim: 42 things";
    const std::string longText(2000, 'x');
    testing::internal::CaptureStdout();
    // A short message passes through with a newline appended.
    TraceImpl("JoltShim: %d things", 42);
    TraceImpl("%s", longText.c_str());
    // 2000 characters come out as 1023 followed by the newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), shortText + "\n" + std::string(1023, 'x') + "\n");
}

TEST_F(PhysicsWorldTest, LayerTracesReachStandardOutput)
{
    // Destroying a body that is still in the world is a mistake the layer traces through the game's hook.
    const JPH::BodyID box = world.addBoxCollider({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, EMotionType::Static);
    testing::internal::CaptureStdout();
    // The trace hook prints to standard output, and the captured text must start with the layer's
    // prefix.
    world.bodyInterface->DestroyBody(box);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("JoltShim:", 0), 0u);
}

} // namespace
