// The layer's process-wide pieces and plain records: math, curve, temporary allocator, IDs, defaults.

#include <Jolt/Jolt.h>
#include <Jolt/Core/Factory.h>
#include <Jolt/Core/IssueReporting.h>
#include <Jolt/Core/JobSystemThreadPool.h>
#include <Jolt/Core/LinearCurve.h>
#include <Jolt/Core/Memory.h>
#include <Jolt/Core/TempAllocator.h>
#include <Jolt/Physics/Body/BodyCreationSettings.h>
#include <Jolt/Physics/Body/BodyID.h>
#include <Jolt/Physics/Collision/Shape/BoxShape.h>
#include <Jolt/Physics/Collision/Shape/MeshShape.h>
#include <Jolt/Physics/Constraints/SpringSettings.h>
#include <Jolt/Physics/PhysicsSettings.h>
#include <Jolt/RegisterTypes.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Messages caught by recordTrace, in arrival order; a test clears it before relying on its size.
std::vector<std::string> g_traces;

// Formats a trace like printf into a 512-byte buffer, so vsnprintf cuts longer messages, then
// appends the result to g_traces. Its signature is the one JPH::Trace expects.
void recordTrace(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    g_traces.emplace_back(buffer);
}

TEST(LayerMath, RotationAndSign)
{
    // A quarter turn about +Y is right-handed, so +X goes to -Z, which the two checks below trace.
    const JPH::Quat quarterTurnY = JPH::Quat::sRotation(JPH::Vec3::sAxisY(), 0.5f * JPH::JPH_PI);
    const JPH::Vec3 rotated = quarterTurnY * JPH::Vec3(1, 0, 0);
    EXPECT_NEAR(rotated.GetX(), 0.0f, 1e-6f);
    EXPECT_NEAR(rotated.GetZ(), -1.0f, 1e-6f);
    // Composition applies the right-hand rotation first.
    const JPH::Quat halfTurn = quarterTurnY * quarterTurnY;
    EXPECT_NEAR((halfTurn * JPH::Vec3(1, 0, 0)).GetX(), -1.0f, 1e-6f);
    // The conjugate undoes the rotation, so the product is the identity and +Z comes back
    // unchanged.
    EXPECT_NEAR(((quarterTurnY.Conjugated() * quarterTurnY) * JPH::Vec3(0, 0, 1)).GetZ(), 1.0f, 1e-6f);
    // Sign treats zero as positive.
    EXPECT_EQ(JPH::Sign(0.0f), 1.0f);
    EXPECT_EQ(JPH::Sign(-2.0f), -1.0f);
    // A zero vector cannot be normalised, so the fallback is returned as is.
    EXPECT_EQ(JPH::Vec3(0, 0, 0).NormalizedOr(JPH::Vec3::sAxisY()), JPH::Vec3::sAxisY());
}

TEST(LayerCurve, InterpolatesAndHoldsTheEnds)
{
    JPH::LinearCurve curve;
    // An empty curve yields 0 for any x.
    EXPECT_EQ(curve.GetValue(1.0f), 0.0f);
    curve.AddPoint(0.0f, 2.0f);
    curve.AddPoint(1.0f, 1.2f);
    struct Case { float x; float y; };
    // The middle case works out as 2 + 0.25 * (1.2 - 2) = 1.8.
    const Case cases[] = {
        {-1.0f, 2.0f},  // before the first point: first value
        {0.0f, 2.0f},
        {0.25f, 1.8f},  // linear in between
        {1.0f, 1.2f},
        {5.0f, 1.2f},   // after the last point: last value
    };
    for (const Case& c : cases)
        EXPECT_NEAR(curve.GetValue(c.x), c.y, 1e-6f) << "x = " << c.x;
    EXPECT_EQ(curve.GetMinX(), 0.0f);
    EXPECT_EQ(curve.GetMaxX(), 1.0f);
}

TEST(LayerTempAllocator, StackOrderAlignmentAndOutOfOrderFree)
{
    // The default allocator must be registered before the temp allocator reserves its buffer. The
    // trace hook is swapped so that the out-of-order free below can be observed.
    JPH::RegisterDefaultAllocator();
    JPH::Trace = recordTrace;
    g_traces.clear();
    JPH::TempAllocatorImpl allocator(1024);
    // A zero-byte request gives no block.
    EXPECT_EQ(allocator.Allocate(0), nullptr);
    void* a = allocator.Allocate(10);
    void* b = allocator.Allocate(20);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    // Blocks are rounded up to 16 bytes, so 10 becomes 16 and 20 becomes 32, giving 48 in use.
    EXPECT_EQ(allocator.GetUsage(), 48u);
    // With 48 of 1024 bytes in use, a full-size request cannot fit.
    EXPECT_FALSE(allocator.CanAllocate(1024));
    allocator.Free(a, 10); // not the top block
    // The out-of-order free only produces a trace and leaves the block in place, which is why a is
    // freed again after b.
    ASSERT_EQ(g_traces.size(), 1u);
    EXPECT_EQ(g_traces[0].rfind("JoltShim:", 0), 0u);
    allocator.Free(b, 20);
    allocator.Free(a, 10);
    EXPECT_TRUE(allocator.IsEmpty());
}

TEST(LayerJobSystem, NegativeThreadCountMeansHardwareThreadsLessOne)
{
    const JPH::JobSystemThreadPool explicitPool(2048, 8, 3);
    // The pool's concurrency counts the calling thread as well as its workers, so 3 workers give
    // 4.
    EXPECT_EQ(explicitPool.GetMaxConcurrency(), 4);
    const JPH::JobSystemThreadPool automatic(2048, 8, -1);
    // Only a lower bound can be checked, because the worker count depends on the machine's
    // hardware threads.
    EXPECT_GE(automatic.GetMaxConcurrency(), 1);
}

TEST(LayerBodyID, InvalidByDefaultAndPacksIndexWithSequence)
{
    EXPECT_TRUE(JPH::BodyID().IsInvalid());
    // A default ID uses the all-ones pattern as its invalid marker.
    EXPECT_EQ(JPH::BodyID().GetIndexAndSequenceNumber(), 0xffffffffu);
    const JPH::BodyID first(0, 1);
    // Index 0 with sequence 1 must pack to a value different from that marker.
    EXPECT_EQ(first.GetIndexAndSequenceNumber(), 0x00800000u);
    const JPH::BodyID id(5, 200);
    EXPECT_EQ(id.GetIndex(), 5u);
    EXPECT_EQ(id.GetSequenceNumber(), 200);
}

TEST(LayerDefaults, SettingsRecords)
{
    const JPH::BodyCreationSettings body;
    // These are the values BodyCreationSettings holds before any field is set; the world tests
    // rely on friction 0.2 and damping 0.05.
    EXPECT_EQ(body.mMotionType, JPH::EMotionType::Dynamic);
    EXPECT_EQ(body.mObjectLayer, 0);
    EXPECT_EQ(body.mRotation, JPH::Quat::sIdentity());
    EXPECT_FALSE(body.mAllowDynamicOrKinematic);
    EXPECT_FALSE(body.mIsSensor);
    EXPECT_FALSE(body.mCollideKinematicVsNonDynamic);
    EXPECT_TRUE(body.mAllowSleeping);
    EXPECT_FLOAT_EQ(body.mFriction, 0.2f);
    EXPECT_FLOAT_EQ(body.mRestitution, 0.0f);
    EXPECT_FLOAT_EQ(body.mLinearDamping, 0.05f);
    EXPECT_FLOAT_EQ(body.mAngularDamping, 0.05f);
    EXPECT_FLOAT_EQ(body.mMaxLinearVelocity, 500.0f);
    EXPECT_NEAR(body.mMaxAngularVelocity, 47.12f, 0.01f);
    EXPECT_FLOAT_EQ(body.mGravityFactor, 1.0f);
    EXPECT_FLOAT_EQ(body.mInertiaMultiplier, 1.0f);

    const JPH::BoxShapeSettings box(JPH::Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(box.mConvexRadius, JPH::cDefaultConvexRadius);
    EXPECT_FLOAT_EQ(box.mDensity, 1000.0f);

    const JPH::MeshShapeSettings mesh;
    EXPECT_EQ(mesh.mMaxTrianglesPerLeaf, 8u);
    EXPECT_FLOAT_EQ(mesh.mActiveEdgeCosThresholdAngle, 0.996195f);
    EXPECT_FALSE(mesh.mPerTriangleUserData);

    const JPH::PhysicsSettings physics;
    EXPECT_EQ(physics.mNumVelocitySteps, 10u);
    EXPECT_EQ(physics.mNumPositionSteps, 2u);
    EXPECT_FLOAT_EQ(physics.mTimeBeforeSleep, 0.5f);
    EXPECT_FLOAT_EQ(physics.mMinVelocityForRestitution, 1.0f);

    // Braces: clang 14 refuses a const default-initialised class whose only initialised member
    // of a pair sits in an anonymous union.
    const JPH::SpringSettings spring{};
    EXPECT_EQ(spring.mMode, JPH::ESpringMode::FrequencyAndDamping);
    EXPECT_EQ(spring.mFrequency, 0.0f);
    EXPECT_EQ(spring.mDamping, 0.0f);
}

} // namespace
