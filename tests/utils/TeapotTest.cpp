// The built-in teapot: its table, its transform, and its upload into the framework's device.

#include "Teapot.h"
#include "Utils.h"
#include "UtilsState.h"

#include "BoundedCall.h"
#include "FatalError.h"
#include "ForgelineState.h"
#include "HeadlessVulkan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

// Checks the table's size, the smallest and largest value on each axis, and the first four points
// against fixed numbers.
TEST(TeapotTable, SizesExtentsAndStart)
{
    const auto& positions = appGetTeapotTablePositions();
    ASSERT_EQ(positions.size(), 512u);

    // The surface lies in its documented box (to the printed four decimals).
    struct Axis {
        // A pointer to member picks the coordinate, so one loop and one comparator serve x, y and
        // z.
        float TeapotPosition::*coordinate;
        float low, high;
    };
    for (const Axis& axis : {Axis{&TeapotPosition::x, -0.8513f, 0.9491f}, Axis{&TeapotPosition::y, -0.4831f, 0.3990f},
                             Axis{&TeapotPosition::z, -0.5600f, 0.5600f}}) {
        const auto [low, high] = std::minmax_element(positions.begin(), positions.end(), [&](const auto& a, const auto& b) {
            return a.*axis.coordinate < b.*axis.coordinate;
        });
        // A tolerance of 5e-5 is half a unit in the fourth decimal, which matches bounds given to
        // four decimals.
        EXPECT_NEAR((*low).*axis.coordinate, axis.low, 5e-5);
        EXPECT_NEAR((*high).*axis.coordinate, axis.high, 5e-5);
    }

    // The first patch is the rim quadrant from -z round to +x.
    const TeapotPosition start[] = {{-0.0112664f, 0.188986f, -0.392027f},
                                    {0.187941f, 0.188986f, -0.339176f},
                                    {0.327909f, 0.188986f, -0.199208f},
                                    {0.38076f, 0.188986f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(positions[i].x, start[i].x, 1e-6);
        EXPECT_NEAR(positions[i].y, start[i].y, 1e-6);
        EXPECT_NEAR(positions[i].z, start[i].z, 1e-6);
    }
}

TEST(TeapotTable, TriangleListOverEveryPosition)
{
    const auto& indices = appGetTeapotTableIndices();
    // 1728 indices are 576 triangles; at the 18 triangles per patch used below, that makes 32
    // patches.
    ASSERT_EQ(indices.size(), 1728u);
    const std::vector<uint32_t> head(indices.begin(), indices.begin() + 12);
    // Each quad becomes two triangles: 0,5,4 and 0,1,5 split the quad 0,1,5,4, whose second row
    // starts four indices further on.
    EXPECT_EQ(head, (std::vector<uint32_t>{0, 5, 4, 0, 1, 5, 1, 6, 5, 1, 2, 6}));
    const std::vector<uint32_t> tail(indices.end() - 6, indices.end());
    EXPECT_EQ(tail, (std::vector<uint32_t>{506, 511, 510, 506, 507, 511}));
    const std::set<uint32_t> used(indices.begin(), indices.end());
    // 512 distinct values with a largest of 511 means every index from 0 to 511 is used and no
    // other.
    EXPECT_EQ(used.size(), 512u);
    EXPECT_EQ(*used.rbegin(), 511u);
}

TEST(TeapotTable, TrianglesFaceOutwards)
{
    // Counter-clockwise seen from outside: on the body's widest band every triangle's normal points
    // away from the vertical axis.
    const auto& p = appGetTeapotTablePositions();
    const auto& indices = appGetTeapotTableIndices();
    const uint32_t upperBody[] = {4, 5, 6, 7}; // patches of the body below the rim
    for (uint32_t patch : upperBody) {
        // Patch 4, for example, covers triangles 72 to 89, which read index entries 216 to 269.
        for (uint32_t t = patch * 18; t < patch * 18 + 18; ++t) {
            const TeapotPosition& a = p[indices[t * 3]];
            const TeapotPosition& b = p[indices[t * 3 + 1]];
            const TeapotPosition& c = p[indices[t * 3 + 2]];
            const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            // Only the x and z parts of the normal are needed. Their dot product with a's
            // horizontal offset from the y axis is positive only when the normal points outward.
            const float nx = uy * vz - uz * vy, nz = ux * vy - uy * vx;
            EXPECT_GT(nx * a.x + nz * a.z, 0.0f) << "triangle " << t;
        }
    }
}

TEST(TeapotModelMatrix, ScalesAndMirrorsZ)
{
    const glm::mat4 model = appGetTeapotModelMatrix();
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // The expected values are 0.8, 0.8, -0.8 and 1 on the diagonal and 0 elsewhere. The
            // check uses exact equality, so the floats must match bit for bit.
            const float expected = column != row ? 0.0f : (column == 3 ? 1.0f : (column == 2 ? -0.8f : 0.8f));
            EXPECT_EQ(model[column][row], expected) << column << "," << row;
        }
    }
}

namespace {

// The teapot made on a real device handed to the framework's state, as gfxInitFramework would.
class TeapotUpload : public testing::Test {
protected:
    void SetUp() override
    {
        // Setting the device in the framework's state lets createTeapotGeometry find a device
        // without gfxInitFramework being run.
        mPhysicalDevice = gpu.vars().physicalDevice;
        mDevice = gpu.vars().device;
        mFrameworkInitialized = true;
    }
    void TearDown() override
    {
        destroyTeapotGeometry();
        mFrameworkInitialized = false;
        mPhysicalDevice = VK_NULL_HANDLE;
        mDevice = VK_NULL_HANDLE;
        // gtest builds the failure message only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(gpu.validationMessages().empty()) << gpu.validationMessages().front();
    }

    template <typename T>
    std::vector<T> readBack(VkDeviceMemory memory, size_t count)
    {
        std::vector<T> values(count);
        void* mapped = nullptr;
        // Maps the whole allocation, which must be host-visible, and copies count times sizeof(T)
        // bytes.
        EXPECT_EQ(vkMapMemory(mDevice, memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
        std::memcpy(values.data(), mapped, count * sizeof(T));
        vkUnmapMemory(mDevice, memory);
        return values;
    }

    HeadlessVulkan gpu;
};

} // namespace

TEST_F(TeapotUpload, BuffersHoldTransformedPositionsAndIndices)
{
    // Before creation, the index count reads 0.
    EXPECT_EQ(appGetNumTeapotIndices(), 0u);
    createTeapotGeometry();
    EXPECT_EQ(appGetNumTeapotIndices(), 1728u);
    ASSERT_NE(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
    ASSERT_NE(appGetTeapotIndicesBuffer(), VK_NULL_HANDLE);

    // Positions: the table entry scaled by 0.8 with z mirrored, nothing translated.
    const auto positions = readBack<TeapotPosition>(mTeapotPositionsMemory, 512);
    // Worked example: -0.0112664 × 0.8 = -0.00901312, and -0.392027 × -0.8 = 0.313622.
    EXPECT_NEAR(positions[0].x, -0.00901312f, 1e-6);
    EXPECT_NEAR(positions[0].y, 0.151189f, 1e-6);
    EXPECT_NEAR(positions[0].z, 0.313622f, 1e-6);
    const auto& table = appGetTeapotTablePositions();
    for (size_t i = 0; i < positions.size(); ++i) {
        // ASSERT_FLOAT_EQ allows a difference of four ULPs, and the first mismatch stops the loop.
        ASSERT_FLOAT_EQ(positions[i].x, 0.8f * table[i].x) << i;
        ASSERT_FLOAT_EQ(positions[i].y, 0.8f * table[i].y) << i;
        ASSERT_FLOAT_EQ(positions[i].z, -0.8f * table[i].z) << i;
    }

    const auto indices = readBack<uint32_t>(mTeapotIndicesMemory, 1728);
    const auto& tableIndices = appGetTeapotTableIndices();
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), tableIndices.begin()));
}

TEST_F(TeapotUpload, DestroyReleasesAndIsHarmlessTwice)
{
    createTeapotGeometry();
    destroyTeapotGeometry();
    EXPECT_EQ(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(appGetTeapotIndicesBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(appGetNumTeapotIndices(), 0u);
    // A second destroy on released state must not fail. TearDown then runs a third one.
    destroyTeapotGeometry();
    // The library can make its teapot again after releasing it.
    createTeapotGeometry();
    EXPECT_EQ(appGetNumTeapotIndices(), 1728u);
}

TEST(TeapotGeometry, BeforeTheFrameworkStartsIsFatalNotACrash)
{
    // With no device known, making the buffers would crash inside the Vulkan loader. A child
    // process keeps such a crash from taking the whole suite with it.
    ASSERT_FALSE(gfxFrameworkInitialized());
    // An empty result means the child did not exit by itself within 60 seconds.
    const std::optional<std::string> outcome = callInChildWithin(std::chrono::seconds(60), [] {
        // The fatal message and the printed output are joined by a newline, so one string check
        // covers both.
        const FatalOutcome fatal = runCatchingFatal([] { createTeapotGeometry(); });
        return fatal.message + "\n" + fatal.printed;
    });
    ASSERT_TRUE(outcome.has_value()) << "the child process did not end by itself (a crash or a signal)";
    const std::string message = "Framework not initialized. Ensure to invoke appInitFramework beforehand!";
    // rfind with position 0 is a starts-with test. It matches the message, then the printed ERROR
    // line, up to the line number, which is left unchecked.
    EXPECT_EQ(outcome->rfind(message + "\nERROR:   " + message + " (in Utils.cpp at line #", 0), 0u) << *outcome;
    // The call ran in the child, so the parent's buffer handle must still be null.
    EXPECT_EQ(appGetTeapotPositionsBuffer(), VK_NULL_HANDLE);
}
