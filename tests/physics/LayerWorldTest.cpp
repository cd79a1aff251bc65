// The layer's world on Bullet: filters, contact events, shapes, bodies, activation and the sub-stepped
// update, checked by simulating.

#include "LayerTestWorld.h"

// The layer's own view of a body, for the mass check only.
#include "ShimData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

using namespace layertest;
using JPH::EMotionType;
using JPH::Vec3;

namespace {

// One frame at 60 Hz, used where a test calls Update itself.
constexpr float cDt = 1.0f / 60.0f;

// Keeps a body active for the whole test, so long runs still move it and collide it.
auto noSleep = [](JPH::BodyCreationSettings& s) { s.mAllowSleeping = false; };

TEST(LayerFilters, PairFilterDecidesAndLayersAreAskedOncePerAdd)
{
    World world;
    world.pairFilter.refuseMoverPairs = true;
    world.addFloor();
    // Taken after the floor, so only the two box additions are counted.
    const int lookupsBefore = world.layers.lookups;
    const JPH::BodyID lower = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0.5f, 0), EMotionType::Dynamic, noSleep);
    const JPH::BodyID upper = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 2.5f, 0), EMotionType::Dynamic, noSleep);
    // Each added body asks the layer table once.
    EXPECT_EQ(world.layers.lookups - lookupsBefore, 2);
    world.simulate(1.5f);
    // The lower box rests on the floor; the upper one falls through it because the filter refuses them.
    EXPECT_NEAR(world.bodies().GetPosition(lower).GetY(), 0.5f, 0.05f);
    // Resting on the lower box would put it near 1.5, so a height below 0.6 means it reached the
    // floor.
    EXPECT_LT(world.bodies().GetPosition(upper).GetY(), 0.6f);
    EXPECT_GE(world.pairFilter.calls, 1);
    // No contact between the two boxes may have been reported.
    for (const Contacts::Pair& pair : world.contacts.added)
        EXPECT_FALSE(pair.body1 == lower && pair.body2 == upper);
}

TEST(LayerFilters, StaticBodiesNeverTouch)
{
    World world;
    // Two overlapping meshes and two overlapping static boxes make every pair STILL against STILL.
    world.addFloor(5.0f);
    world.addFloor(5.0f, 0.01f); // overlapping second mesh
    world.addBox(Vec3(1, 1, 1), Vec3(0, 0, 0), EMotionType::Static);
    world.addBox(Vec3(1, 1, 1), Vec3(0.5f, 0, 0), EMotionType::Static);
    world.simulate(1.0f);
    // Zero means not even validation ran, so the pairs were filtered out before any contact
    // callback.
    EXPECT_EQ(world.contacts.total(), 0);
}

TEST(LayerContacts, AddedOncePersistedAfterwardsWithLowerIdFirst)
{
    World world;
    const JPH::BodyID floor = world.addFloor(2.0f);
    // A zero convex radius gives sharp corners; the box starts with its bottom 0.5 m above the
    // floor.
    const JPH::BodyID box = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 1.0f, 0), EMotionType::Dynamic,
                                         noSleep, JPH::EActivation::Activate, 0.0f);
    world.simulate(3.0f);
    // The box keeps touching for all 180 steps, so exactly one add is expected.
    ASSERT_EQ(world.contacts.added.size(), 1u);
    // The floor was created first and has the lower ID, so it is body 1.
    EXPECT_EQ(world.contacts.added[0].body1, floor);
    EXPECT_EQ(world.contacts.added[0].body2, box);
    // Exactly one validation came before the add.
    EXPECT_EQ(world.contacts.validatedBeforeAdd, 1);
    // The normal points the way body 2 (the box) must move to get free: up.
    EXPECT_GT(world.contacts.lastNormal.GetY(), 0.99f);
    // Almost every step after landing reports a persisted contact.
    EXPECT_GT(world.contacts.persisted, 100);
    EXPECT_EQ(world.contacts.removed, 0);
    EXPECT_NEAR(world.bodies().GetPosition(box).GetY(), 0.5f, 0.02f);
    // Every temporary allocation made during the updates was returned.
    EXPECT_TRUE(world.temp.IsEmpty());
}

TEST(LayerContacts, SleepRemovesTheContactAndWakingAddsItAgain)
{
    World world;
    world.addFloor(2.0f);
    // Default settings here, unlike noSleep, so the box may fall asleep once it rests.
    const JPH::BodyID box = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0.55f, 0), EMotionType::Dynamic,
                                         [](JPH::BodyCreationSettings&) {}, JPH::EActivation::Activate, 0.0f);
    world.simulate(3.0f);
    ASSERT_FALSE(world.bodies().IsActive(box));
    EXPECT_EQ(world.contacts.added.size(), 1u);
    // Falling asleep ended the contact, which is reported as one removal.
    EXPECT_EQ(world.contacts.removed, 1);
    // Setting a velocity wakes the body, and the 12 steps that follow are enough for the contact
    // to come back as a new add.
    world.bodies().SetLinearVelocity(box, Vec3(0.5f, 0, 0));
    world.simulate(0.2f);
    EXPECT_EQ(world.contacts.added.size(), 2u);
}

TEST(LayerContacts, RejectedPairsDoNotCollide)
{
    World world;
    world.contacts.verdict = JPH::ValidateResult::RejectAllContactsForThisBodyPair;
    world.addFloor(2.0f);
    const JPH::BodyID box = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 1.0f, 0), EMotionType::Dynamic, noSleep);
    world.simulate(1.5f);
    EXPECT_TRUE(world.contacts.added.empty());
    // With every contact rejected the box free-falls, and after 1.5 s it is near y = -10.
    EXPECT_LT(world.bodies().GetPosition(box).GetY(), -1.0f);
}

TEST(LayerContacts, BoxesRestAndSlideFlatOnTessellatedGround)
{
    // A flat ground of 1 m cells: the box rests across shared triangle edges and slides over dozens.
    JPH::TriangleList grid;
    // 40 by 4 cells of two triangles each give 320 triangles, spanning x = -20 to 20 and z = -2 to
    // 2.
    for (int x = -20; x < 20; ++x)
        for (int z = -2; z < 2; ++z) {
            const Vec3 a(float(x), 0, float(z)), b(float(x), 0, float(z + 1)), c(float(x + 1), 0, float(z + 1)),
                d(float(x + 1), 0, float(z));
            grid.emplace_back(a, b, c);
            grid.emplace_back(a, c, d);
        }
    // Each case gives an initial speed along x and the largest vertical speed and spin allowed at
    // that speed.
    struct Case { float speed; float maxVerticalSpeed; float maxSpin; };
    // Sliding fast still bounces a little on Bullet's contacts; point-by-point contacts bounced ~0.7 m/s.
    for (const Case c : {Case {0.0f, 0.01f, 0.05f}, Case {3.0f, 0.25f, 1.5f}}) {
        World world;
        world.addMesh(grid, Vec3::sZero(), JPH::Quat::sIdentity());
        // The box starts at x = -15 with its bottom on the ground, and 3 s at 3 m/s keeps it well
        // inside x = 20.
        const JPH::BodyID box = world.addBox(Vec3(0.25f, 0.15f, 0.5f), Vec3(-15, 0.15f, 0.3f), EMotionType::Dynamic,
                                             [&](JPH::BodyCreationSettings& s) {
                                                 s.mAllowSleeping = false;
                                                 s.mFriction = 0.0f;
                                                 s.mLinearVelocity = Vec3(c.speed, 0, 0);
                                             });
        float maxUp = 0, maxSpin = 0;
        // 180 steps of 1/60 s make 3 s; the peaks of vertical speed and spin are kept.
        for (int i = 0; i < 180; ++i) {
            world.system.Update(cDt, 1, &world.temp, &world.jobs);
            maxUp = std::max(maxUp, std::abs(world.bodies().GetLinearVelocity(box).GetY()));
            maxSpin = std::max(maxSpin, world.bodies().GetAngularVelocity(box).Length());
        }
        EXPECT_LT(maxUp, c.maxVerticalSpeed) << c.speed;
        EXPECT_LT(maxSpin, c.maxSpin) << c.speed;
        // Frictionless: only the default linear damping of 0.05 1/s slows it over the 3 s.
        const float travelled = c.speed * (1.0f - std::exp(-0.05f * 3.0f)) / 0.05f;
        // The velocity v0 * exp(-0.05 t) integrates to v0 * (1 - exp(-0.15)) / 0.05 over 3 s. At 3
        // m/s that is about 8.36 m, so x ends near -6.64.
        EXPECT_NEAR(world.bodies().GetPosition(box).GetX(), -15.0f + travelled, 0.1f) << c.speed;
    }
}

TEST(LayerContacts, TwoPairsLandingInOneStepBothGetAdded)
{
    World world;
    JPH::TriangleList left, right;
    // Two separate 2 m patches centred on x = -4 and x = 4, so each box can touch only its own
    // patch.
    left.emplace_back(Vec3(-5, 0, -1), Vec3(-5, 0, 1), Vec3(-3, 0, 1));
    left.emplace_back(Vec3(-5, 0, -1), Vec3(-3, 0, 1), Vec3(-3, 0, -1));
    right.emplace_back(Vec3(3, 0, -1), Vec3(3, 0, 1), Vec3(5, 0, 1));
    right.emplace_back(Vec3(3, 0, -1), Vec3(5, 0, 1), Vec3(5, 0, -1));
    world.addMesh(left, Vec3::sZero(), JPH::Quat::sIdentity());
    world.addMesh(right, Vec3::sZero(), JPH::Quat::sIdentity());
    // Each box starts 0.1 m above its patch.
    world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(-4, 0.6f, 0), EMotionType::Dynamic, noSleep);
    world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(4, 0.6f, 0), EMotionType::Dynamic, noSleep);
    // A single 0.25 s update, sub-stepped internally, in which both boxes land.
    world.system.Update(0.25f, 1, &world.temp, &world.jobs);
    // Both pairs must be reported, not only the first one found.
    EXPECT_EQ(world.contacts.added.size(), 2u);
}

TEST(LayerContacts, CombinedFrictionIsTheGeometricMeanAndRestitutionTheMaximum)
{
    World world;
    world.addFloor(2.0f);
    world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0.6f, 0), EMotionType::Dynamic, [](JPH::BodyCreationSettings& s) {
        s.mFriction = 0.8f;
        s.mRestitution = 0.5f;
    });
    world.simulate(0.5f);
    ASSERT_FALSE(world.contacts.added.empty());
    // The floor keeps the default friction of 0.2, so the combined value is sqrt(0.8 * 0.2) = 0.4.
    EXPECT_NEAR(world.contacts.lastFriction, std::sqrt(0.8f * 0.2f), 1e-5f);
    // The larger of 0.5 and the floor's 0 is taken.
    EXPECT_NEAR(world.contacts.lastRestitution, 0.5f, 1e-6f);
}

TEST(LayerShapes, BoxAndMeshErrors)
{
    // Shape creation needs the factory and the types registered, and no World is built in this
    // test.
    registerOnce();
    struct BoxCase { Vec3 half; float radius; const char* error; };
    // A convex radius larger than the half extent is refused, an equal one is accepted, and a
    // negative half extent is refused.
    const BoxCase boxes[] = {
        {Vec3(0.04f, 1, 1), 0.05f, "Invalid convex radius"},
        {Vec3(0.05f, 1, 1), 0.05f, nullptr}, // equal is allowed
        {Vec3(-1, 1, 1), 0.0f, "Invalid half extent"},
    };
    for (const BoxCase& c : boxes) {
        JPH::BoxShapeSettings settings(c.half, c.radius);
        settings.SetEmbedded();
        const JPH::ShapeSettings::ShapeResult result = settings.Create();
        if (c.error == nullptr)
            EXPECT_TRUE(result.IsValid());
        else
            EXPECT_EQ(result.GetError(), c.error);
    }

    JPH::TriangleList collinear;
    // Three triangles whose vertices all lie on the x axis, so each has zero area.
    for (int i = 0; i < 3; ++i)
        collinear.emplace_back(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2.0f + i, 0, 0));
    JPH::TriangleList duplicated;
    duplicated.emplace_back(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0));
    duplicated.emplace_back(Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 0, 0)); // same cycle, other start
    duplicated.emplace_back(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)); // welded into a sliver
    struct MeshCase { JPH::TriangleList triangles; JPH::uint expectTriangles; };
    // The empty list and the all-degenerate list both give the empty-mesh error, while the
    // duplicated list keeps only its first triangle.
    const MeshCase meshes[] = {{{}, 0}, {collinear, 0}, {duplicated, 1}};
    for (const MeshCase& c : meshes) {
        JPH::MeshShapeSettings settings(c.triangles);
        settings.SetEmbedded();
        const JPH::ShapeSettings::ShapeResult result = settings.Create();
        if (c.expectTriangles == 0) {
            EXPECT_EQ(result.GetError(), "Need triangles to create a mesh shape!");
        } else {
            ASSERT_TRUE(result.IsValid());
            EXPECT_EQ(static_cast<const JPH::MeshShape*>(result.Get().GetPtr())->GetNumTriangles(), c.expectTriangles);
        }
    }
}

TEST(LayerBodies, MassAndInertiaFollowTheOuterBox)
{
    World world;
    const JPH::BodyID id = world.addBox(Vec3(0.25f, 0.15f, 0.5f), Vec3(0, 5, 0));
    // The convex radius rounds the edges but the mass comes from the full outer box at 1000 kg/m^3.
    const btRigidBody& body = JPH::Shim::Access::bulletBody(*world.system.GetBodyLockInterface().TryGetBody(id));
    // The full box is 0.5 x 0.3 x 1.0 m = 0.15 m^3, which at 1000 kg/m^3 gives 150 kg.
    EXPECT_NEAR(1.0f / body.getInvMass(), 150.0f, 0.01f);
    const btVector3 inertia = body.getInvInertiaDiagLocal();
    // Solid-box inertia is m/12 * (b^2 + c^2) with full sizes. About x it is 12.5 * (0.09 + 1.0) =
    // 13.625, about y 12.5 * (0.25 + 1.0) = 15.625, and about z 12.5 * (0.25 + 0.09) = 4.25.
    EXPECT_NEAR(1.0f / inertia.x(), 13.625f, 13.625f * 1e-3f);
    EXPECT_NEAR(1.0f / inertia.y(), 15.625f, 15.625f * 1e-3f);
    EXPECT_NEAR(1.0f / inertia.z(), 4.25f, 4.25f * 1e-3f);
}

TEST(LayerBodies, IdsSlotsAndTheBodyLimit)
{
    // Room for four bodies only.
    World world(4);
    std::vector<JPH::BodyID> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(float(i) * 2, 0, 0), EMotionType::Static));
    // The first body gets index 0 with sequence 1.
    EXPECT_EQ(ids[0].GetIndexAndSequenceNumber(), 0x00800000u);
    JPH::BoxShapeSettings shape(Vec3(0.5f, 0.5f, 0.5f));
    shape.SetEmbedded();
    const JPH::BodyCreationSettings fifth(&shape, Vec3(10, 0, 0), JPH::Quat::sIdentity(), EMotionType::Static, STILL);
    // A fifth body over the limit is not created.
    EXPECT_EQ(world.bodies().CreateBody(fifth), nullptr);

    const JPH::BodyLockInterface& locks = world.system.GetBodyLockInterface();
    EXPECT_EQ(locks.TryGetBody(JPH::BodyID()), nullptr);
    world.bodies().RemoveBody(ids[1]);
    // Removing and then destroying the body frees slot 1 for reuse.
    world.bodies().DestroyBody(ids[1]);
    const JPH::Body* reused = world.bodies().CreateBody(fifth);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->GetID().GetIndex(), ids[1].GetIndex());
    // The same slot comes back with a different sequence number, so the full IDs differ.
    EXPECT_NE(reused->GetID(), ids[1]);
    EXPECT_EQ(locks.TryGetBody(ids[1]), nullptr); // the stale ID names nothing
    // A stale ID reads as the zero position.
    EXPECT_EQ(world.bodies().GetPosition(ids[1]), Vec3::sZero());
    // Four live bodies: three originals and the reused slot.
    EXPECT_EQ(world.system.GetNumBodies(), 4u);
}

TEST(LayerBodies, DampingMatchesThePerStepRule)
{
    World world;
    // With no gravity and no contacts, damping is the only change in velocity.
    world.system.SetGravity(Vec3::sZero());
    const JPH::BodyID box = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0, 0), EMotionType::Dynamic, noSleep);
    world.bodies().SetLinearVelocity(box, Vec3(10, 0, 0));
    world.simulate(1.0f);
    // Each step applies v *= 1 - 0.05 / 60, and 10 * (1 - 0.05 / 60)^60 is about 9.512.
    EXPECT_NEAR(world.bodies().GetLinearVelocity(box).GetX(), 9.512f, 0.01f);
}

TEST(LayerBodies, RestitutionBounces)
{
    World world;
    world.addFloor(2.0f);
    // The bottom starts 1 m above the floor.
    const JPH::BodyID box = world.addBox(Vec3(0.2f, 0.2f, 0.2f), Vec3(0, 1.2f, 0), EMotionType::Dynamic,
                                         [](JPH::BodyCreationSettings& s) { s.mRestitution = 0.5f; s.mAllowSleeping = false; });
    float apex = 0;
    bool landed = false;
    for (int i = 0; i < 120; ++i) {
        world.system.Update(cDt, 1, &world.temp, &world.jobs);
        // The bottom face height is the centre minus the half extent of 0.2.
        const float bottom = world.bodies().GetPosition(box).GetY() - 0.2f;
        const float vy = world.bodies().GetLinearVelocity(box).GetY();
        // The first step near the floor with upward velocity marks the bounce; only heights after
        // it count towards the apex.
        if (!landed && bottom < 0.05f && vy > 0)
            landed = true;
        if (landed)
            apex = std::max(apex, bottom);
    }
    EXPECT_TRUE(landed);
    // A 1 m drop hits at sqrt(2 * 9.81 * 1), about 4.43 m/s. Half of that, 2.21 m/s, rises v^2 /
    // (2g), about 0.25 m, which falls inside the window.
    EXPECT_GT(apex, 0.15f);
    EXPECT_LT(apex, 0.35f);
}

TEST(LayerBodies, FrictionHoldsOnTwentyDegreesAndSlidesOnTwentyFive)
{
    struct Case { float degrees; bool slides; };
    // Combined friction is sqrt(0.8 * 0.2) = 0.4. Tan 20 degrees is about 0.36, so the box holds;
    // tan 25 degrees is about 0.47, so it slides.
    for (const Case c : {Case {20.0f, false}, Case {25.0f, true}}) {
        World world;
        const JPH::Quat tilt = JPH::Quat::sRotation(Vec3::sAxisZ(), JPH::DegreesToRadians(c.degrees));
        JPH::TriangleList slope;
        slope.emplace_back(Vec3(-5, 0, -5), Vec3(-5, 0, 5), Vec3(5, 0, 5));
        slope.emplace_back(Vec3(-5, 0, -5), Vec3(5, 0, 5), Vec3(5, 0, -5));
        // The slope is tilted about z by rotating the mesh body, not its vertices.
        world.addMesh(slope, Vec3::sZero(), tilt);
        // The box centre is placed 0.25 m along the tilted normal, so it starts resting on the
        // slope and is rotated with it.
        const Vec3 start = tilt * Vec3(0, 0.25f, 0);
        JPH::BoxShapeSettings shape(Vec3(0.25f, 0.25f, 0.25f));
        shape.SetEmbedded();
        // Built here rather than with addBox, because addBox always uses the identity rotation.
        JPH::BodyCreationSettings settings(&shape, start, tilt, EMotionType::Dynamic, MOVER);
        settings.mFriction = 0.8f;
        settings.mAllowSleeping = false;
        const JPH::BodyID box = world.bodies().CreateAndAddBody(settings, JPH::EActivation::Activate);
        // 0.2 s lets the first contact settle before the measurement starts.
        world.simulate(0.2f);
        const Vec3 settled = world.bodies().GetPosition(box);
        world.simulate(2.0f);
        const float moved = (world.bodies().GetPosition(box) - settled).Length();
        if (c.slides)
            EXPECT_GT(moved, 0.5f) << c.degrees;
        else
            EXPECT_LT(moved, 0.02f) << c.degrees;
    }
}

TEST(LayerBodies, ActivationFollowsTheAddModeAndSleep)
{
    World world;
    Activations activations;
    world.system.SetBodyActivationListener(&activations);
    world.addFloor(5.0f);
    // Added without activation, so it starts asleep.
    const JPH::BodyID asleep = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(-2, 0.5f, 0), EMotionType::Dynamic,
                                            [](JPH::BodyCreationSettings&) {}, JPH::EActivation::DontActivate);
    const JPH::BodyID awake = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0.5f, 0));
    const JPH::BodyID never = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(2, 0.5f, 0), EMotionType::Dynamic, noSleep);
    const JPH::BodyID still = world.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 3, 3), EMotionType::Static);
    EXPECT_FALSE(world.bodies().IsActive(asleep));
    EXPECT_TRUE(world.bodies().IsActive(awake));
    EXPECT_FALSE(world.bodies().IsActive(still));
    // Only awake and never were activated when added; the static box and the one added asleep were
    // not.
    EXPECT_EQ(activations.activated, 2);
    world.simulate(2.0f);
    EXPECT_FALSE(world.bodies().IsActive(awake));
    EXPECT_TRUE(world.bodies().IsActive(never));
    // Only awake fell asleep, because never cannot sleep and asleep was never woken.
    EXPECT_EQ(activations.deactivated, 1);
    world.bodies().SetLinearVelocity(awake, Vec3(0.5f, 0, 0));
    EXPECT_TRUE(world.bodies().IsActive(awake));
    // Setting a velocity wakes awake at once, before any step.
    EXPECT_EQ(activations.activated, 3);
}

TEST(LayerUpdate, SubStepsAreEqualAndCoverTheFrame)
{
    struct Case { float dt; int steps; };
    // 0 s gives no step, 0.1 s gives six steps of 1/60 s, 1 s gives 32 steps of 1/32 s, and one
    // frame gives one step.
    for (const Case c : {Case {0.0f, 0}, Case {0.1f, 6}, Case {1.0f, 32}, Case {cDt, 1}}) {
        World world;
        Steps steps;
        world.system.AddStepListener(&steps);
        world.system.Update(c.dt, 1, &world.temp, &world.jobs);
        EXPECT_EQ(steps.count, c.steps) << c.dt;
        EXPECT_NEAR(steps.total, c.dt, 1e-5) << c.dt;
        // Exactly one step is flagged first and one last whenever any step ran.
        EXPECT_EQ(steps.firsts, c.steps > 0 ? 1 : 0);
        EXPECT_EQ(steps.lasts, c.steps > 0 ? 1 : 0);
    }
}

TEST(LayerUpdate, OneLongUpdateFallsLikeManyShortOnes)
{
    World once, many;
    const JPH::BodyID a = once.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 10, 0), EMotionType::Dynamic, noSleep);
    const JPH::BodyID b = many.addBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 10, 0), EMotionType::Dynamic, noSleep);
    // One 0.5 s update is compared against 30 updates of 1/60 s.
    once.system.Update(0.5f, 1, &once.temp, &once.jobs);
    many.simulate(0.5f);
    const float ya = once.bodies().GetPosition(a).GetY();
    EXPECT_NEAR(ya, many.bodies().GetPosition(b).GetY(), 1e-3f);
    // Free fall from 10 m for 0.5 s gives 10 - 0.5 * 9.81 * 0.25, about 8.77.
    EXPECT_NEAR(ya, 10.0f - 0.5f * 9.81f * 0.25f, 0.05f);
}

TEST(LayerUpdate, FastBoxDoesNotTunnelThroughAThinWall)
{
    World world;
    // A wall 0.2 m thick, spanning z = -10.1 to -9.9.
    world.addBox(Vec3(0.1f, 2, 2), Vec3(0, 1, -10), EMotionType::Static);
    const JPH::BodyID box = world.addBox(Vec3(0.25f, 0.15f, 0.5f), Vec3(0, 1, 0), EMotionType::Dynamic,
                                         [](JPH::BodyCreationSettings& s) {
                                             s.mGravityFactor = 0;
                                             s.mAllowSleeping = false;
                                             s.mLinearVelocity = Vec3(0, 0, -20);
                                         });
    // A single 2 s update at 20 m/s would cover 40 m, so the box ends in front of the wall only if
    // the wall stops it.
    world.system.Update(2.0f, 1, &world.temp, &world.jobs);
    EXPECT_GT(world.bodies().GetPosition(box).GetZ(), -10.0f);
}

} // namespace
