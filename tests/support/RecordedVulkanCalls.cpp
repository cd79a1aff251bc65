/*
 * Each record builds a Line, appends fields whose values lambdas read from the call's arrays, and
 * writes it to the descriptor opened at load. The recorded functions take the arguments of render
 * pass creation, submits, presents and buffer creation, while vkCmdCopyBuffer and
 * vkCmdPipelineBarrier are defined here with C linkage, record themselves, then forward through
 * dlsym(RTLD_NEXT). When g_record is negative, because the variable is unset or open failed,
 * nothing is written, yet the two commands are still forwarded.
 */
#include "RecordedVulkanCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Opened once, as the library is loaded; -1 when no record is asked for.
const int g_record = [] {
    const char* path = std::getenv("RECORD_VULKAN_CALLS");
    // O_APPEND puts every write at the end of the file, after any lines already in it; 0644
    // applies only when the file is created, and a failed open also yields -1.
    return path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}();

/// One line under construction: the function's name, then its fields.
class Line {
public:
    // The name starts the line; each field adds a space before its own name.
    explicit Line(const char* function) : m_text(function) {}

    /// A field of `count` values, each read from `items[i]` by `value`.
    template <typename Item, typename Value>
    Line& field(const char* name, uint32_t count, const Item* items, Value value)
    {
        m_text += ' ';
        m_text += name;
        m_text += '=';
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) {
                m_text += ',';
            }
            // The cast makes enums, flag masks and sizes alike print as unsigned decimals. For two
            // copy regions of sizes 16 and 64 this appends " sizes=16,64"; with count 0 only "
            // sizes=" is appended.
            m_text += std::to_string(static_cast<uint64_t>(value(items[i])));
        }
        return *this;
    }

    /// A field of one value.
    Line& field(const char* name, uint64_t value)
    {
        // Reuses the list form with a one-element array holding the value itself.
        return field(name, 1, &value, [](uint64_t v) { return v; });
    }

    /// Appends the line to the record with one write, so a run that ends early loses no line.
    void write()
    {
        // The newline goes into the same buffer, so each write delivers a complete, terminated
        // line.
        m_text += '\n';
        [[maybe_unused]] const ssize_t written = ::write(g_record, m_text.data(), m_text.size());
    }

private:
    std::string m_text;
};

template <typename Handle>
uint64_t number(Handle handle)
{
    // Turns any handle into one decimal number, so equal handles in different lines can be
    // matched.
    return reinterpret_cast<uint64_t>(handle);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace recorded {

void renderPass(const VkRenderPassCreateInfo& info)
{
    if (g_record < 0) {
        return;
    }
    // The same count and array feed all seven dependency fields, so the i-th entry of each belongs
    // to dependency i.
    const uint32_t n = info.dependencyCount;
    const VkSubpassDependency* d = info.pDependencies;
    Line("vkCreateRenderPass")
        .field("finalLayouts", info.attachmentCount, info.pAttachments, [](const VkAttachmentDescription& a) { return a.finalLayout; })
        .field("srcSubpasses", n, d, [](const VkSubpassDependency& x) { return x.srcSubpass; })
        .field("dstSubpasses", n, d, [](const VkSubpassDependency& x) { return x.dstSubpass; })
        .field("srcStages", n, d, [](const VkSubpassDependency& x) { return x.srcStageMask; })
        .field("dstStages", n, d, [](const VkSubpassDependency& x) { return x.dstStageMask; })
        .field("srcAccess", n, d, [](const VkSubpassDependency& x) { return x.srcAccessMask; })
        .field("dstAccess", n, d, [](const VkSubpassDependency& x) { return x.dstAccessMask; })
        .field("flags", n, d, [](const VkSubpassDependency& x) { return x.dependencyFlags; })
        .write();
}

void submit(uint32_t count, const VkSubmitInfo* submits)
{
    if (g_record < 0) {
        return;
    }
    // Wait stages are flag masks written as they are; semaphores and command buffers go through
    // number.
    const auto same = [](auto value) { return value; };
    const auto handle = [](auto value) { return number(value); };
    // One line per submit info, so a submit of zero infos writes nothing.
    for (uint32_t i = 0; i < count; ++i) {
        const VkSubmitInfo& s = submits[i];
        Line("vkQueueSubmit")
            .field("waits", s.waitSemaphoreCount, s.pWaitSemaphores, handle)
            .field("waitStages", s.waitSemaphoreCount, s.pWaitDstStageMask, same)
            .field("commandBuffers", s.commandBufferCount, s.pCommandBuffers, handle)
            .field("signals", s.signalSemaphoreCount, s.pSignalSemaphores, handle)
            .write();
    }
}

void present(const VkPresentInfoKHR& info)
{
    if (g_record < 0) {
        return;
    }
    const auto handle = [](auto value) { return number(value); };
    // The image indices are read with swapchainCount, one per swapchain, in the swapchains' order.
    Line("vkQueuePresentKHR")
        .field("waits", info.waitSemaphoreCount, info.pWaitSemaphores, handle)
        .field("swapchains", info.swapchainCount, info.pSwapchains, handle)
        .field("images", info.swapchainCount, info.pImageIndices, [](uint32_t index) { return index; })
        .write();
}

void buffer(const VkBufferCreateInfo& info, VkBuffer buffer)
{
    // A null handle, as after a failed creation, writes no line.
    if (g_record < 0 || buffer == VK_NULL_HANDLE) {
        return;
    }
    Line("vkCreateBuffer").field("buffer", number(buffer)).field("size", info.size).field("usage", info.usage).write();
}

} // namespace recorded

// Commands that fail in no way: recorded, then handed on to the loader.
extern "C" {

VKAPI_ATTR void VKAPI_CALL vkCmdCopyBuffer(VkCommandBuffer commandBuffer, VkBuffer source, VkBuffer destination, uint32_t count,
                                           const VkBufferCopy* regions)
{
    // Recording happens before forwarding, so the file keeps the program's call order.
    if (g_record >= 0) {
        Line("vkCmdCopyBuffer")
            .field("commandBuffer", number(commandBuffer))
            .field("source", number(source))
            .field("destination", number(destination))
            .field("sizes", count, regions, [](const VkBufferCopy& region) { return region.size; })
            .write();
    }
    // Looked up once, on the first call, and reused afterwards.
    static const auto forward = next<PFN_vkCmdCopyBuffer>("vkCmdCopyBuffer");
    forward(commandBuffer, source, destination, count, regions);
}

VKAPI_ATTR void VKAPI_CALL vkCmdPipelineBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags srcStages,
                                                VkPipelineStageFlags dstStages, VkDependencyFlags flags, uint32_t memoryCount,
                                                const VkMemoryBarrier* memory, uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                                uint32_t imageCount, const VkImageMemoryBarrier* images)
{
    if (g_record >= 0) {
        // Images contribute only their access masks, with no handle.
        Line("vkCmdPipelineBarrier")
            .field("commandBuffer", number(commandBuffer))
            .field("srcStages", srcStages)
            .field("dstStages", dstStages)
            .field("memorySrcAccess", memoryCount, memory, [](const VkMemoryBarrier& b) { return b.srcAccessMask; })
            .field("memoryDstAccess", memoryCount, memory, [](const VkMemoryBarrier& b) { return b.dstAccessMask; })
            .field("buffers", bufferCount, buffers, [](const VkBufferMemoryBarrier& b) { return number(b.buffer); })
            .field("bufferSrcAccess", bufferCount, buffers, [](const VkBufferMemoryBarrier& b) { return b.srcAccessMask; })
            .field("bufferDstAccess", bufferCount, buffers, [](const VkBufferMemoryBarrier& b) { return b.dstAccessMask; })
            .field("imageSrcAccess", imageCount, images, [](const VkImageMemoryBarrier& b) { return b.srcAccessMask; })
            .field("imageDstAccess", imageCount, images, [](const VkImageMemoryBarrier& b) { return b.dstAccessMask; })
            .write();
    }
    static const auto forward = next<PFN_vkCmdPipelineBarrier>("vkCmdPipelineBarrier");
    forward(commandBuffer, srcStages, dstStages, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}

} // extern "C"
