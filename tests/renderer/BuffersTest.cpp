/*
 * Tests the buffer helpers in two halves: first chooseMemoryTypeIndex on hand-built memory
 * property tables with no device, then creating, uploading, copying and destroying buffers on a
 * HeadlessVulkan device. The fixture turns any validation message reported during a test into a
 * failure, and reads host-visible buffers back by mapping their memory. Upload output is captured
 * from stdout, so a test can require either silence or one exact warning line. Fatal paths run
 * through runCatchingFatal, which yields both the exception message and the printed ERROR line to
 * compare.
 */
#include "Vulkan/Buffers.h"

#include "FatalError.h"
#include "HeadlessVulkan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <regex>
#include <stdexcept>

namespace {

// ---- The memory-type rule on hand-made tables ---------------------------------------------------

VkPhysicalDeviceMemoryProperties memoryTable(std::initializer_list<VkMemoryPropertyFlags> types)
{
    // Value-initialised, so every unused type and heap is zero and memoryTypeCount starts at 0.
    VkPhysicalDeviceMemoryProperties properties{};
    for (VkMemoryPropertyFlags flags : types) {
        // The i-th flag set fills type slot i, and memoryTypeCount ends equal to the number of
        // entries given.
        properties.memoryTypes[properties.memoryTypeCount++].propertyFlags = flags;
    }
    return properties;
}

constexpr VkMemoryPropertyFlags kDeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kHostCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kHostCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Every row below agrees with one rule: pick the lowest-index type whose bit is set in allowedBits
// and whose flags share at least one bit with the request; otherwise return UINT32_MAX.
TEST(MemoryTypeRule, FirstAllowedTypeSharingAnyFlagWins)
{
    // {device-local}, {host-visible, host-cached}, {host-visible, host-coherent}
    const VkPhysicalDeviceMemoryProperties table = memoryTable({kDeviceLocal, kHostVisible | kHostCached, kHostVisible | kHostCoherent});
    struct Case {
        uint32_t allowedBits;
        VkMemoryPropertyFlags requested;
        uint32_t expected;
    };
    // Trace of {0b101, visible|coherent}: type 0 is allowed but shares no bit, type 1's bit is
    // clear, and type 2 is allowed and shares both bits, so the result is 2.
    const Case cases[] = {
        // allowed  requested                     expected
        {0b111,     kHostVisible | kHostCoherent, 1},          // any shared bit: the cached type comes first
        {0b111,     kDeviceLocal,                 0},
        {0b101,     kHostVisible | kHostCoherent, 2},          // type 1 not allowed by the resource
        {0b110,     kDeviceLocal,                 UINT32_MAX}, // the only device-local type is not allowed
        {0b111,     kHostCoherent,                2},
        {0b000,     kHostVisible,                 UINT32_MAX},
        {0b1000,    kHostVisible,                 UINT32_MAX}, // bits past the table's end mean nothing
    };
    for (const Case& c : cases) {
        // The streamed values name the failing row, because the loop otherwise reports only the
        // mismatch.
        EXPECT_EQ(chooseMemoryTypeIndex(table, c.allowedBits, c.requested), c.expected)
            << "allowed " << c.allowedBits << " requested " << c.requested;
    }
}

// ---- Buffers on a real device -------------------------------------------------------------------

class Buffers : public testing::Test {
protected:
    // Runs after each test body, so a validation message makes the test fail even when every
    // expectation held.
    void TearDown() override
    {
        for (const std::string& message : gpu.validationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    // Reads a host-visible buffer's first `size` bytes directly.
    std::vector<uint8_t> contents(const VulkanBuffer& buffer, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        void* mapped = nullptr;
        // Maps the whole allocation from offset 0 but copies only `size` bytes, so `size` must not
        // exceed the buffer's size.
        EXPECT_EQ(vkMapMemory(vars().device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
        std::memcpy(bytes.data(), mapped, size);
        vkUnmapMemory(vars().device, buffer.memory);
        return bytes;
    }

    VulkanVars& vars() { return gpu.vars(); }

    HeadlessVulkan gpu;
};

// Captures stdout around exactly one upload, so an empty result means that upload printed nothing.
std::string uploadOutput(VulkanVars& vars, VulkanBuffer& buffer, const void* data, size_t size)
{
    testing::internal::CaptureStdout();
    uploadIntoHostCoherentBuffer(vars, buffer, data, size);
    return testing::internal::GetCapturedStdout();
}

TEST_F(Buffers, RoundTripThroughDeviceLocalMemory)
{
    std::vector<uint8_t> pattern(1000);
    // Starts at 7 and wraps past 255, so neighbouring bytes differ and any offset or truncation
    // error changes the comparison.
    std::iota(pattern.begin(), pattern.end(), uint8_t{7});

    VulkanBuffer source = createAndUploadIntoHostCoherentBuffer(vars(), pattern.data(), pattern.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    // Device-local memory is reached only through copies, so this buffer needs both transfer
    // usages.
    VulkanBuffer onDevice = createBuffer(vars(), pattern.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                         VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VulkanBuffer destination = createHostCoherentBuffer(vars(), pattern.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_NE(onDevice.buffer, VK_NULL_HANDLE);
    ASSERT_NE(destination.buffer, VK_NULL_HANDLE);

    // The data goes source, then device, then destination, and it is read back only from the
    // host-visible end.
    copyBuffer(vars(), source.buffer, onDevice.buffer, pattern.size());
    copyBuffer(vars(), onDevice.buffer, destination.buffer, pattern.size());
    EXPECT_EQ(contents(destination, pattern.size()), pattern);

    destroyBuffer(vars(), source);
    destroyBuffer(vars(), onDevice);
    destroyBuffer(vars(), destination);
}

TEST_F(Buffers, SizeIsTheRequestedSizeNotTheAllocation)
{
    // 13 bytes: the allocation behind it may be larger, but the record must keep the size that was
    // asked for.
    VulkanBuffer odd = createHostCoherentBuffer(vars(), 13, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    EXPECT_EQ(odd.size, 13u);
    EXPECT_NE(odd.memory, VK_NULL_HANDLE);
    destroyBuffer(vars(), odd);
}

TEST_F(Buffers, UploadUpToCapacityIsSilentAndMoreIsCutWithAWarning)
{
    VulkanBuffer buffer = createHostCoherentBuffer(vars(), 8, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    const std::vector<uint8_t> full(8, 0xAA);
    EXPECT_EQ(uploadOutput(vars(), buffer, full.data(), full.size()), "");
    EXPECT_EQ(contents(buffer, 8), full);

    // A smaller upload keeps the bytes after it.
    const uint8_t small[3] = {1, 2, 3};
    EXPECT_EQ(uploadOutput(vars(), buffer, small, sizeof small), "");
    // An upload writes from offset 0 and leaves bytes 3 to 7 from the previous upload untouched.
    EXPECT_EQ(contents(buffer, 8), (std::vector<uint8_t>{1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));

    // One byte too many: exactly one warning, and only the capacity is written.
    const std::vector<uint8_t> tooMuch = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Nine bytes into eight of capacity: one warning line with any line number, and the ninth byte
    // is dropped.
    const std::string output = uploadOutput(vars(), buffer, tooMuch.data(), tooMuch.size());
    EXPECT_TRUE(std::regex_match(output, std::regex("WARNING: Trying to upload more data than the buffer can handle! "
                                                    "\\(in Buffers\\.cpp at line #[0-9]+\\)\n")))
        << output;
    EXPECT_EQ(contents(buffer, 8), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
    destroyBuffer(vars(), buffer);
}

TEST_F(Buffers, DestroyZeroesTheRecordAndIsHarmlessTwice)
{
    VulkanBuffer buffer = createHostCoherentBuffer(vars(), 64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    // The record is taken by reference and reset, so a second destroy sees null handles and size
    // 0.
    destroyBuffer(vars(), buffer);
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.memory, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.size, 0u);
    destroyBuffer(vars(), buffer);
    // A default record has never been created; destroying it must still leave its size at 0.
    VulkanBuffer absent;
    destroyBuffer(vars(), absent);
    EXPECT_EQ(absent.size, 0u);
}

TEST_F(Buffers, NoQualifyingMemoryTypeIsFatal)
{
    VkMemoryRequirements requirements{};
    // With no allowed bits, no memory type can qualify, whatever flags are requested.
    requirements.memoryTypeBits = 0; // nothing allowed
    const FatalOutcome outcome =
        runCatchingFatal([&] { getMemoryTypeIndex(vars(), requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT); });
    EXPECT_EQ(outcome.message, "Couldn't allocate buffer with the specified memory properties");
    // rfind from position 0 checks only that the output starts with this text; the line number
    // after it is not checked.
    EXPECT_EQ(outcome.printed.rfind("ERROR:   Couldn't allocate buffer with the specified memory properties (in Buffers.cpp at line #", 0), 0u)
        << outcome.printed;
}

} // namespace
