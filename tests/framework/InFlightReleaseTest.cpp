// Tracked buffers and images destroyed while submitted work still uses them: the destroyers wait
// for the device before anything is freed. A driver that is still reading would otherwise read
// freed memory (lavapipe did, in about half of all runs), which no assertion sees reliably. So the
// device is played as the slowest one a program may meet (InterposedVulkanCalls.h): the work goes
// on only once the program waits for it, and every release made before that is counted.

#include "FrameworkTestDevice.h"
#include "InterposedVulkanCalls.h"

#include "FatalError.h"
#include "Forgeline.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
constexpr uint32_t kImageSize = 64;

/// One-time command buffers of the test's own, submitted without waiting.
class Commands {
public:
    explicit Commands(const FrameworkTestDevice& gpu) : m_device(gpu.device()), m_queue(gpu.queue())
    {
        VkCommandPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.queueFamilyIndex = 0;
        vkCreateCommandPool(m_device, &poolInfo, nullptr, &m_pool);
        VkCommandBufferAllocateInfo allocateInfo{};
        allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocateInfo.commandPool = m_pool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        vkAllocateCommandBuffers(m_device, &allocateInfo, &m_buffer);
        VkFenceCreateInfo fenceInfo{};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        vkCreateFence(m_device, &fenceInfo, nullptr, &m_finished);
        // A timeline semaphore at 0, which the host signals to 1 when the work may go on.
        VkSemaphoreTypeCreateInfo timelineInfo{};
        timelineInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
        timelineInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        VkSemaphoreCreateInfo semaphoreInfo{};
        semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        semaphoreInfo.pNext = &timelineInfo;
        vkCreateSemaphore(m_device, &semaphoreInfo, nullptr, &m_gate);
    }
    ~Commands()
    {
        vkWaitForFences(m_device, 1, &m_finished, VK_TRUE, UINT64_MAX);
        vkDestroySemaphore(m_device, m_gate, nullptr);
        vkDestroyFence(m_device, m_finished, nullptr);
        vkDestroyCommandPool(m_device, m_pool, nullptr);
    }
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    /// Submits commands that wait for the gate (their transfers wait; `barriers` apply after it opens)
    /// and then run `record`; the fence tells when they are done.
    void submitBehindTheGate(const std::vector<VkImageMemoryBarrier>& barriers, const std::function<void(VkCommandBuffer)>& record)
    {
        VkCommandBufferBeginInfo beginInfo{};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(m_buffer, &beginInfo);
        if (!barriers.empty()) {
            // From the transfer stage the semaphore wait holds: the layout changes come after it.
            vkCmdPipelineBarrier(m_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                                 static_cast<uint32_t>(barriers.size()), barriers.data());
        }
        record(m_buffer);
        vkEndCommandBuffer(m_buffer);
        const uint64_t open = 1;
        VkTimelineSemaphoreSubmitInfo timelineInfo{};
        timelineInfo.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;
        timelineInfo.waitSemaphoreValueCount = 1;
        timelineInfo.pWaitSemaphoreValues = &open;
        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        VkSubmitInfo submitInfo{};
        submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submitInfo.pNext = &timelineInfo;
        submitInfo.waitSemaphoreCount = 1;
        submitInfo.pWaitSemaphores = &m_gate;
        submitInfo.pWaitDstStageMask = &waitStage;
        submitInfo.commandBufferCount = 1;
        submitInfo.pCommandBuffers = &m_buffer;
        vkQueueSubmit(m_queue, 1, &submitInfo, m_finished);
        interposed::holdWorkUntilAWait(m_device, m_gate, m_finished);
    }

    bool finished() const { return vkGetFenceStatus(m_device, m_finished) == VK_SUCCESS; }

private:
    VkDevice m_device;
    VkQueue m_queue;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_buffer = VK_NULL_HANDLE;
    VkFence m_finished = VK_NULL_HANDLE;
    VkSemaphore m_gate = VK_NULL_HANDLE;
};

/// The layout change that lets a transfer clear every level of `image`.
VkImageMemoryBarrier toTransferTarget(VkImage image)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
    return barrier;
}

void fillBuffer(VkCommandBuffer commands, VkBuffer buffer) { vkCmdFillBuffer(commands, buffer, 0, VK_WHOLE_SIZE, 0x5eed5eed); }
} // namespace

TEST(TrackedResourcesInFlight, TheDestroyersWaitForTheWorkThatUsesThemBeforeFreeing)
{
    // The gate of the held work is a timeline semaphore.
    VkPhysicalDeviceTimelineSemaphoreFeatures timeline{};
    timeline.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES;
    timeline.timelineSemaphore = VK_TRUE;
    FrameworkTestDevice gpu({}, {VK_KHR_TIMELINE_SEMAPHORE_EXTENSION_NAME}, Validation::STANDARD, &timeline);
    gpu.handOverToFramework();
    const VkDevice device = gpu.device();
    constexpr VkBufferUsageFlags kTarget = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    const VkClearColorValue grey = {{0.5f, 0.5f, 0.5f, 1.0f}};
    const VkImageSubresourceRange allLevels = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 1};

    VkDeviceMemory ownMemory = VK_NULL_HANDLE; // of the buffer that the framework did not make
    struct Case {
        const char* label;
        std::function<void(Commands&)> submitWork; ///< makes the resource and submits work that uses it
        std::function<void()> destroy;             ///< the framework's destroyer
        const char* warning;                       ///< the start of what the destroyer prints, "" for nothing
    };
    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    const Case cases[] = {
        {"host-coherent buffer",
         [&](Commands& commands) {
             buffer = gfxCreateHostCoherentBufferWithBackingMemory(4096, kTarget);
             commands.submitBehindTheGate({}, [&](VkCommandBuffer recording) { fillBuffer(recording, buffer); });
         },
         [&] { gfxDestroyHostCoherentBufferAndItsBackingMemory(buffer); }, ""},
        {"device-local buffer",
         [&](Commands& commands) {
             buffer = gfxCreateDeviceLocalBufferWithBackingMemory(4096, kTarget);
             commands.submitBehindTheGate({}, [&](VkCommandBuffer recording) { fillBuffer(recording, buffer); });
         },
         [&] { gfxDestroyDeviceLocalBufferAndItsBackingMemory(buffer); }, ""},
        {"image",
         [&](Commands& commands) {
             image = gfxCreateDeviceLocalImageWithBackingMemory(kImageSize, kImageSize, VK_FORMAT_R8G8B8A8_UNORM,
                                                                VK_IMAGE_USAGE_TRANSFER_DST_BIT);
             commands.submitBehindTheGate({toTransferTarget(image)}, [&](VkCommandBuffer recording) {
                 vkCmdClearColorImage(recording, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &grey, 1, &allLevels);
             });
         },
         [&] { gfxDestroyDeviceLocalImageAndItsBackingMemory(image); }, ""},
        {"buffer the framework did not make",
         [&](Commands& commands) {
             VkBufferCreateInfo bufferInfo{};
             bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
             bufferInfo.size = 4096;
             bufferInfo.usage = kTarget;
             vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
             VkMemoryRequirements requirements{};
             vkGetBufferMemoryRequirements(device, buffer, &requirements);
             ownMemory = gfxAllocateMemoryForGivenRequirements(4096, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
             vkBindBufferMemory(device, buffer, ownMemory, 0);
             commands.submitBehindTheGate({}, [&](VkCommandBuffer recording) { fillBuffer(recording, buffer); });
         },
         [&] { gfxDestroyDeviceLocalBufferAndItsBackingMemory(buffer); }, "WARNING: VkDeviceMemory for the given VkBuffer not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Commands commands(gpu);
        c.submitWork(commands);
        ASSERT_FALSE(commands.finished()); // held until the program waits
        const FatalOutcome outcome = runCatchingFatal(c.destroy);
        const bool finishedAtReturn = commands.finished();
        EXPECT_EQ(interposed::endHold(), 0u) << "released while the work that used it was in flight";
        EXPECT_TRUE(finishedAtReturn);
        EXPECT_EQ(outcome.message, "");
        if (*c.warning == '\0') {
            EXPECT_EQ(outcome.printed, "");
        } else {
            EXPECT_EQ(outcome.printed.rfind(c.warning, 0), 0u) << outcome.printed;
        }
    }
    vkFreeMemory(device, ownMemory, nullptr);
    gpu.withdrawFromFramework();
    const auto findings = gpu.destroyDevice(); // leak reports included
    EXPECT_TRUE(findings.empty()) << joined(findings);
}
