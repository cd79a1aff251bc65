// The framework's memory-type choice, and tracked buffers and images on lavapipe.

#include "FatalError.h"
#include "FrameworkTestDevice.h"
#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include "Forgeline.h"
#include "ForgelineState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>

namespace {
// Short names for the three property bits that the synthetic tables and the calls below use.
constexpr VkMemoryPropertyFlags kDeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kHostCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// One memory type of a synthetic table: its property flags, and the index of the heap it draws
// from.
struct SyntheticType {
    VkMemoryPropertyFlags flags;
    uint32_t heap;
};

// Builds a memory-properties table from lists, so the type choice can be tested without a device.
// Types and heaps keep their list order, so a list position is an index. The counts follow the
// list lengths, and every heap's flags are 0.
VkPhysicalDeviceMemoryProperties table(std::initializer_list<SyntheticType> types, std::initializer_list<VkDeviceSize> heaps)
{
    VkPhysicalDeviceMemoryProperties properties{};
    for (const SyntheticType& type : types) {
        properties.memoryTypes[properties.memoryTypeCount++] = {type.flags, type.heap};
    }
    for (VkDeviceSize heap : heaps) {
        properties.memoryHeaps[properties.memoryHeapCount++] = {heap, 0};
    }
    return properties;
}

// The message of the fatal error raised by `call`, or "" when there is none.
std::string fatalMessageOf(const std::function<void()>& call)
{
    return runCatchingFatal(call).message;
}

// Reads a tracked host-coherent buffer's bytes straight from its memory.
std::vector<uint8_t> contentsOf(VkBuffer buffer, size_t size)
{
    // Maps with the framework's mDevice, so it only works after a hand-over. The buffer must be in
    // the host-coherent map. Its memory is mapped from offset 0 for size bytes and copied out
    // before unmapping.
    std::vector<uint8_t> bytes(size);
    VkDeviceMemory memory = mHostCoherentBuffersWithBackingMemory.at(buffer).get();
    void* mapped = nullptr;
    vkMapMemory(mDevice, memory, 0, size, 0, &mapped);
    std::memcpy(bytes.data(), mapped, size);
    vkUnmapMemory(mDevice, memory);
    return bytes;
}

// Each test gets a device handed over to the framework and withdrawn afterwards. Any validation
// finding left by then fails the test.
class TrackedResources : public testing::Test {
protected:
    void SetUp() override { gpu.handOverToFramework(); }
    void TearDown() override
    {
        gpu.withdrawFromFramework();
        EXPECT_TRUE(gpu.validationFindings().empty()) << gpu.validationFindings().front();
    }
    FrameworkTestDevice gpu;
};
} // namespace

TEST(MemoryTypeChoice, TakesTheLargestHeapAmongTypesSharingAnyRequestedBit)
{
    struct Case {
        const char* label;
        VkPhysicalDeviceMemoryProperties properties;
        uint32_t typeBits;
        VkMemoryPropertyFlags flags;
        uint32_t expected;
    };
    // A type is a candidate when its bit is set in typeBits, it shares at least one flag with the
    // request and its heap is not empty. The largest heap wins, and on a tie the lowest index. So
    // a host-visible-only type matches a host-visible-and-coherent request. When only host-visible
    // is asked for, the 4096-byte device-local heap loses to the 64-byte host-visible one.
    // typeBits 0b01 leaves only type 0, and no candidate at all gives UINT32_MAX.
    const Case cases[] = {
        {"equal heaps: lowest index", table({{kDeviceLocal, 0}, {kDeviceLocal, 1}}, {256, 256}), 0b11, kDeviceLocal, 0},
        {"a larger later heap wins", table({{kDeviceLocal, 0}, {kDeviceLocal, 1}}, {256, 1024}), 0b11, kDeviceLocal, 1},
        {"a heap of size 0 is never chosen", table({{kDeviceLocal, 0}}, {0}), 0b1, kDeviceLocal, UINT32_MAX},
        {"one of the requested bits is enough", table({{kHostVisible, 0}}, {64}), 0b1, kHostVisible | kHostCoherent, 0},
        {"no shared bit is no candidate", table({{kDeviceLocal, 0}, {kHostVisible, 1}}, {4096, 64}), 0b11, kHostVisible, 1},
        {"type bits exclude the larger heap", table({{kDeviceLocal, 0}, {kDeviceLocal, 1}}, {64, 4096}), 0b01, kDeviceLocal, 0},
        {"no type allowed", table({{kDeviceLocal, 0}}, {64}), 0, kDeviceLocal, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfxChooseMemoryTypeOnLargestHeap(c.properties, c.typeBits, c.flags), c.expected) << c.label;
    }
}

TEST_F(TrackedResources, AllocationSizeIsTheLargerOfRequestedAndRequired)
{
    // Size 256, alignment 16, every memory type allowed.
    const vk::MemoryRequirements requirements(256, 16, 0xFFFFFFFF);
    // The allocation takes the larger of the two sizes: 100 requested against 256 required gives
    // 256, and 1000 against 256 gives 1000.
    EXPECT_EQ(gfxCreateMemoryAllocateInfo(100, requirements, vk::MemoryPropertyFlagBits::eDeviceLocal).allocationSize, 256u);
    EXPECT_EQ(gfxCreateMemoryAllocateInfo(1000, requirements, vk::MemoryPropertyFlagBits::eDeviceLocal).allocationSize, 1000u);

    // The C-typed overload follows the same rule and fills a bare structure with no extension
    // chain.
    const VkMemoryAllocateInfo plain = gfxCreateMemoryAllocateInfo(100, VkMemoryRequirements{256, 16, 0xFFFFFFFF}, kDeviceLocal);
    EXPECT_EQ(plain.sType, VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    EXPECT_EQ(plain.pNext, nullptr);
    EXPECT_EQ(plain.allocationSize, 256u);

    // The C-typed allocator returns a raw handle, which the test frees itself. The vk-typed one
    // returns an object that is only checked here for holding an allocation.
    VkDeviceMemory memory = gfxAllocateMemoryForGivenRequirements(100, VkMemoryRequirements{256, 16, 0xFFFFFFFF}, kHostVisible);
    EXPECT_NE(memory, VK_NULL_HANDLE);
    vkFreeMemory(gpu.device(), memory, nullptr);
    auto owned = gfxAllocateMemoryForGivenRequirements(100, requirements, vk::MemoryPropertyFlagBits::eHostVisible);
    EXPECT_TRUE(owned);
}

TEST_F(TrackedResources, NoMemoryTypeIsFatalWithTheRequirementsInOrder)
{
    // memoryTypeBits of 0 leaves no type to choose. The message names the requested size 100, then
    // the requirements as alignment, type bits and size: [16, 0, 256].
    EXPECT_EQ(fatalMessageOf([] { gfxCreateMemoryAllocateInfo(100, VkMemoryRequirements{256, 16, 0}, kDeviceLocal); }),
              "ERROR: Couldn't find suitable memory of size[100] and requirements[16, 0, 256]");
}

// Before any hand-over the framework knows no physical device: the memory helpers say so instead
// of blaming the requirements. The physical device stays known after a tear-down, so the helpers
// go on working then.
TEST(MemoryHelpers, NameTheMissingHandOverAndWorkOnceThereIsOne)
{
    const vk::MemoryRequirements requirements(256, 16, 0xFFFFFFFF);
    // All four helpers, in both the vk-typed and the C-typed forms, must refuse the same way
    // before a hand-over. The last one frees what it allocates.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"vk info", [&] { gfxCreateMemoryAllocateInfo(100, requirements, vk::MemoryPropertyFlagBits::eDeviceLocal); }},
        {"plain info", [&] { gfxCreateMemoryAllocateInfo(100, VkMemoryRequirements{256, 16, 0xFFFFFFFF}, kDeviceLocal); }},
        {"owned allocation", [&] { gfxAllocateMemoryForGivenRequirements(100, requirements, vk::MemoryPropertyFlagBits::eHostVisible); }},
        {"plain allocation",
         [&] { vkFreeMemory(mDevice, gfxAllocateMemoryForGivenRequirements(100, VkMemoryRequirements{256, 16, 0xFFFFFFFF}, kHostVisible), nullptr); }},
    };
    const std::string missing = "No physical device has been handed over to the framework, so there is no memory type to choose from. "
                                "Ensure to invoke gfxInitFramework beforehand!";
    // This holds only if nothing in this process has handed a device over yet, because a torn-down
    // framework keeps its physical device.
    ASSERT_EQ(mPhysicalDevice, VK_NULL_HANDLE);
    for (const auto& [label, call] : calls) {
        const FatalOutcome outcome = runCatchingFatal(call);
        EXPECT_EQ(outcome.message, missing) << label;
        // The message is also printed as the first ERROR line, with the source location appended.
        EXPECT_EQ(outcome.printed.rfind("ERROR:   " + missing + " (in Forgeline.cpp at line #", 0), 0u) << label << outcome.printed;
    }

    FrameworkTestDevice gpu;
    // With false, the device is handed over and the framework is torn down again, which leaves its
    // physical device set.
    gpu.handOverToFramework(false); // handed over, then torn down: the devices are still the framework's
    for (const auto& [label, call] : calls) {
        // Each call now goes through, with no fatal message.
        EXPECT_EQ(fatalMessageOf(call), "") << label;
    }
    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << joined(gpu.validationFindings());
}

TEST_F(TrackedResources, BuffersAreTrackedUntilTheirDestroyer)
{
    const VkBuffer hostBuffer = gfxCreateHostCoherentBufferWithBackingMemory(128, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    const VkBuffer deviceBuffer = gfxCreateDeviceLocalBufferWithBackingMemory(1000, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    // Each creator records its buffer in its own map, host-coherent or device-local.
    EXPECT_EQ(mHostCoherentBuffersWithBackingMemory.count(hostBuffer), 1u);
    EXPECT_EQ(mDeviceLocalBuffersWithBackingMemory.count(deviceBuffer), 1u);
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(gpu.device(), deviceBuffer, &requirements);
    // The device-local buffer is at least the 1000 bytes asked for; the driver may round it up.
    EXPECT_GE(requirements.size, 1000u);

    testing::internal::CaptureStdout();
    gfxDestroyHostCoherentBufferAndItsBackingMemory(hostBuffer);
    gfxDestroyDeviceLocalBufferAndItsBackingMemory(deviceBuffer);
    // Tracked buffers destroyed with their own destroyers print no warning and leave both maps
    // empty.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(mHostCoherentBuffersWithBackingMemory.empty());
    EXPECT_TRUE(mDeviceLocalBuffersWithBackingMemory.empty());
}

TEST_F(TrackedResources, CopyAtAnOffsetChangesOnlyThoseBytes)
{
    const std::vector<uint8_t> zeros(128, 0);
    // The buffer is made from 128 zero bytes, so any byte the copy does not reach must still read
    // 0.
    const VkBuffer buffer = gfxCreateHostCoherentBufferAndUploadData(zeros.data(), zeros.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    std::array<uint8_t, 64> pattern{};
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i + 1);
    // 64 bytes holding the values 1 to 64 are copied at offset 16, so they cover bytes 16 to 79.
    gfxCopyDataIntoHostCoherentBuffer(buffer, 16, pattern.data(), pattern.size());

    const std::vector<uint8_t> bytes = contentsOf(buffer, 128);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Byte i in that range holds i - 15, so byte 16 holds 1 and byte 79 holds 64. Bytes 0 to
        // 15 and 80 to 127 stay 0.
        const uint8_t expected = (i >= 16 && i < 80) ? static_cast<uint8_t>(i - 16 + 1) : 0;
        ASSERT_EQ(bytes[i], expected) << "byte " << i;
    }
    // The upload buffer accepts transfers into it: the validation layer would object otherwise.
    gpu.submitAndWait([&](VkCommandBuffer commands) { vkCmdFillBuffer(commands, buffer, 0, 128, 0); });
    gfxDestroyHostCoherentBufferAndItsBackingMemory(buffer);
}

// A uniform struct copied into a buffer made for it: every copy that stays within the buffer goes
// on, to its last byte; one byte past the end, or a struct that grew by a member the buffer was
// not given, is fatal before a byte is written, with the sizes named.
TEST_F(TrackedResources, CopiesThatFitGoOnAndOverrunsAreFatalWithTheSizesNamed)
{
    struct Uniforms {
        float modelViewProjection[16];
        float color[4];
    };
    struct UniformsWithAMemberAdded {
        Uniforms uniforms;
        float lightDirection[4];
    };
    // 16 + 4 floats of 4 bytes each.
    constexpr VkDeviceSize kSize = sizeof(Uniforms); // 80 bytes
    struct Case {
        const char* label;
        VkDeviceSize offset;
        VkDeviceSize size;
        bool fits;
    };
    // With an 80-byte buffer, offset 79 with size 1 and offset 64 with size 16 end exactly at byte
    // 80, so they go on. Size 81, 65 + 16 = 81, 80 + 1 = 81, the grown struct of 96 bytes and 80 +
    // 80 = 160 all end past the buffer. UINT64_MAX + 2 wraps to 1 in unsigned arithmetic, so a
    // summed end would look in range, yet the copy must still be refused.
    const Case cases[] = {
        {"the whole struct", 0, kSize, true},
        {"its last byte", kSize - 1, 1, true},
        {"its last member, to the last byte", kSize - 16, 16, true},
        {"one byte more than the struct", 0, kSize + 1, false},
        {"its last member, one byte further", kSize - 15, 16, false},
        {"one byte just past the end", kSize, 1, false},
        {"a struct that grew by a member", 0, sizeof(UniformsWithAMemberAdded), false},
        {"a whole second struct after the first", kSize, kSize, false},
        {"an offset that wraps around", UINT64_MAX, 2, false},
    };
    // 176 bytes of 0xAB, more than any case copies, so the source is never read past its end and
    // every copied byte can be recognised.
    const std::vector<uint8_t> source(2 * kSize + 16, 0xAB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> zeros(kSize, 0);
        // Each case gets a fresh zeroed buffer, so the bytes of one case cannot show up in the
        // next.
        const VkBuffer buffer = gfxCreateHostCoherentBufferAndUploadData(zeros.data(), kSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        const FatalOutcome outcome = runCatchingFatal([&] { gfxCopyDataIntoHostCoherentBuffer(buffer, c.offset, source.data(), c.size); });
        const std::vector<uint8_t> bytes = contentsOf(buffer, kSize);
        if (c.fits) {
            EXPECT_EQ(outcome.message, "");
            EXPECT_EQ(outcome.printed, "");
            for (size_t i = 0; i < bytes.size(); ++i) {
                // Exactly the bytes in [offset, offset + size) hold 0xAB, and the rest are still
                // 0.
                EXPECT_EQ(bytes[i], i >= c.offset && i < c.offset + c.size ? 0xAB : 0) << "byte " << i;
            }
        } else {
            // The message names the size, the offset and the buffer's size in decimal. The
            // wrapping case's offset is printed in full, as the value of UINT64_MAX.
            const std::string message = "gfxCopyDataIntoHostCoherentBuffer(...) was asked to copy " + std::to_string(c.size) +
                                        " bytes at offset " + std::to_string(c.offset) + " into a VkBuffer of " + std::to_string(kSize) +
                                        " bytes: offset + size must not exceed the buffer's size.";
            EXPECT_EQ(outcome.message, message);
            EXPECT_EQ(outcome.printed.rfind("ERROR:   " + message + " (in Forgeline.cpp at line #", 0), 0u) << outcome.printed;
            // A refused copy leaves the buffer as it was made.
            EXPECT_EQ(bytes, zeros) << "nothing is written";
        }
        gfxDestroyHostCoherentBufferAndItsBackingMemory(buffer);
    }
    EXPECT_TRUE(mHostCoherentBufferSizes.empty()) << "the destroyer forgets the sizes too";
}

TEST_F(TrackedResources, UntrackedHandlesAreDestroyedWithAWarning)
{
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = 64;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer untracked = VK_NULL_HANDLE;
    // Made with vkCreateBuffer directly, so the framework has no memory recorded for it.
    ASSERT_EQ(vkCreateBuffer(gpu.device(), &bufferInfo, nullptr, &untracked), VK_SUCCESS);
    testing::internal::CaptureStdout();
    gfxDestroyHostCoherentBufferAndItsBackingMemory(untracked);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "WARNING: VkDeviceMemory for the given VkBuffer not found. Are you sure that you have created this buffer with "
                  "gfxCreateHostCoherentBufferWithBackingMemory(...)? Are you sure that you haven't already destroyed this VkBuffer? "
                  "(in Forgeline.cpp at line #",
                  0),
              0u);

    // The wrong destroyer: warned, destroyed, and the memory stays with the host-coherent map.
    const VkBuffer hostBuffer = gfxCreateHostCoherentBufferWithBackingMemory(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    testing::internal::CaptureStdout();
    // The device-local destroyer looks only in its own map, so it warns and names the device-local
    // creator.
    gfxDestroyDeviceLocalBufferAndItsBackingMemory(hostBuffer);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("gfxCreateDeviceLocalBufferWithBackingMemory(...)?"), std::string::npos);
    EXPECT_EQ(mHostCoherentBuffersWithBackingMemory.count(hostBuffer), 1u);
    // The buffer is gone, but its entry is still in the host-coherent map, so the entry is removed
    // by hand.
    mHostCoherentBuffersWithBackingMemory.erase(hostBuffer);

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {4, 4, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImage untrackedImage = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateImage(gpu.device(), &imageInfo, nullptr, &untrackedImage), VK_SUCCESS);
    testing::internal::CaptureStdout();
    // An image made with vkCreateImage is likewise unknown to the image destroyer, which opens its
    // output with the warning.
    gfxDestroyDeviceLocalImageAndItsBackingMemory(untrackedImage);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("WARNING: VkDeviceMemory for the given VkImage not found.", 0), 0u);
}

TEST_F(TrackedResources, NullHandlesAndAnUninitialisedFrameworkAreFatal)
{
    const uint8_t data[4] = {};
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* whenInitialised;
        const char* destroyer; ///< named by the fatal line without an initialised framework
    };
    // Each call gets a null handle; the copy also gets a 4-byte source and no offset. With the
    // framework initialised, the message names the invalid handle and a function. The destroyer
    // field is for the second round below, and the copy has none.
    const Case cases[] = {
        {"device-local destroyer", [] { gfxDestroyDeviceLocalBufferAndItsBackingMemory(VK_NULL_HANDLE); },
         "Invalid buffer handle passed to gfxDestroyDeviceLocalBufferAndItsBackingMemory(...)", "gfxDestroyDeviceLocalBufferAndItsBackingMemory"},
        {"host-coherent destroyer", [] { gfxDestroyHostCoherentBufferAndItsBackingMemory(VK_NULL_HANDLE); },
         "Invalid buffer handle passed to gfxDestroyHostCoherentBufferAndItsBackingMemory(...)", "gfxDestroyHostCoherentBufferAndItsBackingMemory"},
        {"image destroyer", [] { gfxDestroyDeviceLocalImageAndItsBackingMemory(VK_NULL_HANDLE); },
         "Invalid image handle passed to gfxDestroyImageAndItsBackingMemory(...)", "gfxDestroyDeviceLocalImageAndItsBackingMemory"},
        {"copy", [&] { gfxCopyDataIntoHostCoherentBuffer(VK_NULL_HANDLE, data, 4); },
         "Invalid buffer handle passed to gfxCopyDataIntoHostCoherentBuffer(...)", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fatalMessageOf(c.call), c.whenInitialised) << c.label;
    }

    // An untracked buffer cannot be copied into.
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = 64;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer untracked = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateBuffer(gpu.device(), &bufferInfo, nullptr, &untracked), VK_SUCCESS);
    // The copy finds no memory for a buffer the framework did not make, and stops with a fatal
    // error.
    EXPECT_EQ(fatalMessageOf([&] { gfxCopyDataIntoHostCoherentBuffer(untracked, data, 4); }),
              "Couldn't find backing memory for the given VkBuffer => Can't copy data. Have you created the buffer via "
              "gfxCreateHostCoherentBufferWithBackingMemory(...)?");
    // This buffer never went through a framework destroyer, so Vulkan destroys it directly.
    vkDestroyBuffer(gpu.device(), untracked, nullptr);

    // Without an initialised framework the flag is reported first, even for null handles.
    mFrameworkInitialized = false;
    const std::string notInitialised = "Framework not initialized. Ensure to invoke gfxInitFramework beforehand!";
    for (const Case& c : cases) {
        // Each destroyer gets the torn-down message, which names it and says when to call it. The
        // copy has no destroyer named and gets the plain not-initialised message.
        const std::string tornDown = c.destroyer == nullptr
                                         ? notInitialised
                                         : "Framework not initialized. Ensure to not invoke gfxDestroyFramework beforehand! " +
                                               std::string(c.destroyer) +
                                               "(...) was called without an initialized framework: call it before gfxDestroyFramework "
                                               "(or after the next gfxInitFramework).";
        EXPECT_EQ(fatalMessageOf(c.call), tornDown) << c.label;
    }
    // The creators check the same flag and give the plain message.
    EXPECT_EQ(fatalMessageOf([] { gfxCreateHostCoherentBufferWithBackingMemory(16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); }), notInitialised);
    EXPECT_EQ(fatalMessageOf([] { gfxCreateDeviceLocalBufferWithBackingMemory(16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); }), notInitialised);
    EXPECT_EQ(fatalMessageOf([] { gfxCreateDeviceLocalImageWithBackingMemory(4, 4, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT); }),
              notInitialised);
}

// The exact number of mip levels is checked where vkCreateImage is wrapped (PipelineRegistryTest).

TEST(TrackedImages, TheFullFormWorksWithoutAnInitialisedFramework)
{
    FrameworkTestDevice gpu;
    // The full form takes the physical device and device itself, so it works on a device never
    // handed over. It asks for 6 layers with the cube-compatible flag.
    const VkImage image = gfxCreateDeviceLocalImageWithBackingMemory(gpu.physicalDevice(), gpu.device(), 64, 64,
                                                                     VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, 6,
                                                                     VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
    // Even this form records the image in the framework's map.
    EXPECT_EQ(mImagesWithBackingMemory.count(image), 1u);
    // No framework destroyer is used here: the entry is removed and the image is destroyed
    // directly.
    mImagesWithBackingMemory.erase(image);
    vkDestroyImage(gpu.device(), image, nullptr);
    EXPECT_TRUE(gpu.validationFindings().empty()) << gpu.validationFindings().front();
}

// Vulkan has no buffer of 0 bytes and no image without texels, and a driver may crash on one: the
// creators end the program with a line naming the size. An OBJ file without faces gives such an
// empty list naturally. Each case runs in a child of its own, on a device of its own, so that a
// fatal error ends nothing of this process; the smallest valid sizes are accepted beside them.
TEST(EmptyResources, AreFatalWithTheirSizeNamedAndTheSmallestValidOnesAreMade)
{
    TempDir files;
    // Three positions and no face, so the loaded index list is empty and its upload asks for 0
    // bytes.
    const std::string facelessObj = files.write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n").string();
    // The fatal messages name the creator and the size it was given. Images name their extent as
    // width x height.
    const auto bufferSize = [](const char* creator) {
        return std::string("Invalid buffer size[0] passed to ") + creator + "(...). A buffer needs at least 1 byte.";
    };
    const auto imageExtent = [](const char* extent) {
        return std::string("Invalid image extent[") + extent +
               "] passed to gfxCreateDeviceLocalImageWithBackingMemory(...). An image needs at least 1 x 1 texels.";
    };
    constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;
    constexpr VkImageUsageFlags kSampled = VK_IMAGE_USAGE_SAMPLED_BIT;
    struct Case {
        const char* label;
        std::function<void(const FrameworkTestDevice&)> call; ///< creates, and destroys what it created
        std::string fatal;                                    ///< "" when the call is accepted
    };
    // 0 bytes, 0 texels in either dimension and 0 layers are each refused, also through the full
    // form. 1 byte, 1 × 1 texel and a 1-texel-wide image in 6 layers are each made and destroyed
    // within the same call.
    const Case cases[] = {
        {"host-coherent buffer of 0 bytes", [](const FrameworkTestDevice&) { gfxCreateHostCoherentBufferWithBackingMemory(0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT); },
         bufferSize("gfxCreateHostCoherentBufferWithBackingMemory")},
        {"device-local buffer of 0 bytes", [](const FrameworkTestDevice&) { gfxCreateDeviceLocalBufferWithBackingMemory(0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT); },
         bufferSize("gfxCreateDeviceLocalBufferWithBackingMemory")},
        {"the indices of an OBJ without faces uploaded",
         [&](const FrameworkTestDevice&) {
             const GfxModelGeometry geometry = gfxLoadModelGeometry(facelessObj);
             gfxCreateHostCoherentBufferAndUploadData(geometry.indices.data(), geometry.indices.size() * sizeof(uint32_t),
                                                      VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
         },
         bufferSize("gfxCreateHostCoherentBufferAndUploadData")},
        {"image of 0 x 0", [](const FrameworkTestDevice&) { gfxCreateDeviceLocalImageWithBackingMemory(0, 0, kFormat, kSampled); },
         imageExtent("0 x 0")},
        {"image of 0 x 64", [](const FrameworkTestDevice&) { gfxCreateDeviceLocalImageWithBackingMemory(0, 64, kFormat, kSampled); },
         imageExtent("0 x 64")},
        {"image of 64 x 0 in layers", [](const FrameworkTestDevice&) { gfxCreateDeviceLocalImageWithBackingMemory(64, 0, kFormat, kSampled, 6, 0); },
         imageExtent("64 x 0")},
        {"image of 0 x 0 on the given devices",
         [](const FrameworkTestDevice& gpu) {
             gfxCreateDeviceLocalImageWithBackingMemory(gpu.physicalDevice(), gpu.device(), 0, 0, kFormat, kSampled);
         },
         imageExtent("0 x 0")},
        {"image of no layers", [](const FrameworkTestDevice&) { gfxCreateDeviceLocalImageWithBackingMemory(8, 8, kFormat, kSampled, 0, 0); },
         "Invalid number of array layers[0] passed to gfxCreateDeviceLocalImageWithBackingMemory(...). An image needs at least 1 layer."},
        {"host-coherent buffer of 1 byte",
         [](const FrameworkTestDevice&) {
             gfxDestroyHostCoherentBufferAndItsBackingMemory(gfxCreateHostCoherentBufferWithBackingMemory(1, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
         },
         ""},
        {"device-local buffer of 1 byte",
         [](const FrameworkTestDevice&) {
             gfxDestroyDeviceLocalBufferAndItsBackingMemory(gfxCreateDeviceLocalBufferWithBackingMemory(1, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
         },
         ""},
        {"one index uploaded",
         [](const FrameworkTestDevice&) {
             const uint32_t index = 0;
             gfxDestroyHostCoherentBufferAndItsBackingMemory(
                 gfxCreateHostCoherentBufferAndUploadData(&index, sizeof(index), VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
         },
         ""},
        {"image of 1 x 1", [](const FrameworkTestDevice&) { gfxDestroyDeviceLocalImageAndItsBackingMemory(gfxCreateDeviceLocalImageWithBackingMemory(1, 1, kFormat, kSampled)); },
         ""},
        {"image of 1 x 64 in 6 layers",
         [](const FrameworkTestDevice&) {
             gfxDestroyDeviceLocalImageAndItsBackingMemory(gfxCreateDeviceLocalImageWithBackingMemory(1, 64, kFormat, kSampled, 6, 0));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fatal error in the child does not end this process. A child that takes longer than 60
        // seconds gives no outcome.
        const std::optional<ChildOutcome> outcome = runInChildWithin(std::chrono::seconds(60), [&] {
            ChildOutcome child;
            // Each case gets a device of its own, so what one case leaves behind cannot be
            // reported for another.
            FrameworkTestDevice gpu;
            gpu.handOverToFramework();
            child.fatal = runCatchingFatal([&] { c.call(gpu); });
            gpu.withdrawFromFramework();
            // destroyDevice's findings, leak reports among them, travel back as the note. An empty
            // note means the accepted cases destroyed what they made and the refused ones left
            // nothing alive.
            child.note = joined(gpu.destroyDevice()); // leaks included
            return child;
        });
        ASSERT_TRUE(outcome.has_value()) << "the child did not come back";
        EXPECT_EQ(outcome->fatal.message, c.fatal);
        if (!c.fatal.empty()) {
            // For a refused case, the message also appears as a printed ERROR line.
            EXPECT_NE(outcome->fatal.printed.find("ERROR:   " + c.fatal + " (in Forgeline.cpp at line #"), std::string::npos)
                << outcome->fatal.printed;
        }
        EXPECT_EQ(outcome->note, "");
    }
}

// A depth image made with the framework's image creator is tracked, and it is handed over too. Its
// way out: destroyed after the last frame (the destroyer waits for the device) and before
// gfxDestroyFramework, which then destroys the view and the framebuffers made of it. Vulkan lets
// an image go before the objects that refer to it, as long as none of them is used again.
TEST(TrackedImages, AFrameworkMadeDepthImageGoesAfterTheLastFrameAndBeforeTheTearDown)
{
    constexpr uint32_t kSize = 256;
    FrameworkWindow caller{kSize, kSize, 3, false};
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Made through the full form before the framework is initialised, because the swapchain
    // configuration below refers to it.
    const VkImage depth = gfxCreateDeviceLocalImageWithBackingMemory(caller.gpu().physicalDevice(), caller.gpu().device(), kSize, kSize,
                                                                     VK_FORMAT_D32_SFLOAT, usage);
    GfxSwapchainConfig config = caller.config();
    // Every swapchain image's framebuffer gets the same depth image, with a clear depth of 1.0.
    for (GfxSwapchainFramebufferComposition& composition : config.swapchainImages) {
        composition.depthAttachmentImageDetails = {depth, VK_FORMAT_D32_SFLOAT, usage, {}};
        composition.depthAttachmentImageDetails.clearValue.depthStencil = {1.0f, 0};
    }
    ASSERT_TRUE(caller.initFramework(config));
    // The framework records that depth attachments were given.
    ASSERT_TRUE(mHasDepthAttachments);
    const VkBuffer triangle = gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    // Twice as many frames as there are swapchain images; afterwards the centre pixel must show
    // the triangle's red.
    for (size_t frame = 0; frame < 2 * config.swapchainImages.size(); ++frame) drawTriangleFrame(gfxGetBasicPipeline(), triangle);
    EXPECT_EQ(caller.screenPixel(kSize / 2, kSize / 2), (std::array<uint8_t, 3>{255, 0, 0}));

    // No wait of the caller's own: the last frame may still be in flight.
    gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle);
    // The image is destroyed while the framework still holds the view and the framebuffers made of
    // it, and it leaves the tracking map with it.
    gfxDestroyDeviceLocalImageAndItsBackingMemory(depth);
    EXPECT_TRUE(mImagesWithBackingMemory.empty());
    // Destroys the depth view and the framebuffers that still refer to the destroyed image; none
    // of them has been used since.
    gfxDestroyFramework();
    // The findings include leak reports, so an empty list means nothing was left alive and the
    // validation layer raised no objection.
    const auto findings = caller.finish(); // leak reports included
    EXPECT_TRUE(findings.empty()) << joined(findings);
}
