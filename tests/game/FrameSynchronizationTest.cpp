// What the real game hands to Vulkan to order its frames, read from the record of its calls (the
// preloaded library, RecordedVulkanCalls.h) after a run of a few frames under the validation layer:
// the presenting pass waits for the acquired image, each swapchain image is presented with a
// semaphore of its own, the smoke count is read on the host behind a host-read barrier, and the
// shadow map is ordered as a whole against the main pass's reads. The layer cannot see the first
// two (it does not follow the presentation engine) nor the third (nor host accesses). The library
// hands the swapchain's images out in turn: Mesa's software presentation would give the game the
// same image every frame, and a semaphore shared by all images would go unseen.
#include "GameSession.h"
#include "XvfbDisplay.h"

#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartUp = 240s; // models, textures and pipelines on lavapipe with validation, on a busy machine
constexpr auto kShutDown = 120s;
constexpr int kSize = 320;
// Every one of the swapchain's images comes round several times.
constexpr uint64_t kFrames = 12;
constexpr size_t kSmokeSystems = 5;

/// One recorded call: the function's name and its fields, each a list of numbers.
struct Call {
    std::string function;
    std::map<std::string, std::vector<uint64_t>> fields;

    /// The field's values; none when the call has no such field.
    const std::vector<uint64_t>& operator[](const std::string& name) const
    {
        static const std::vector<uint64_t> none;
        const auto found = fields.find(name);
        return found == fields.end() ? none : found->second;
    }
    /// The field's only value, 0 when it has none.
    uint64_t one(const std::string& name) const { return (*this)[name].empty() ? 0 : (*this)[name].front(); }
    bool holds(const std::string& name, uint64_t value) const
    {
        for (const uint64_t item : (*this)[name]) {
            if (item == value) {
                return true;
            }
        }
        return false;
    }
};

/// The record's lines in order ("<function> <field>=<n>,<n> ...").
std::vector<Call> readRecord(const std::filesystem::path& path)
{
    std::vector<Call> calls;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        Call call;
        words >> call.function;
        std::string word;
        while (words >> word) {
            const size_t equals = word.find('=');
            std::vector<uint64_t>& values = call.fields[word.substr(0, equals)];
            std::istringstream list(word.substr(equals + 1));
            std::string number;
            while (std::getline(list, number, ',')) {
                values.push_back(std::stoull(number));
            }
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

/// One run of the game: started, a few frames drawn, quit with Escape.
struct RecordedRun {
    std::string problem; ///< what kept the run from its frames; empty when it had them
    std::optional<int> status;
    std::string output;
    std::vector<Call> calls;
};

RecordedRun playAFewFrames()
{
    RecordedRun run;
    XvfbDisplay display(1024, 768);
    const GameSandbox sandbox(SKIDMIRE_EXECUTABLE, SKIDMIRE_SOURCE_DIR, SKIDMIRE_BINARY_DIR,
                              "[window]\nwidth = " + std::to_string(kSize) + "\nheight = " + std::to_string(kSize) + "\n");
    const std::filesystem::path record = sandbox.root() / "vulkan-record.txt";
    GameProcess game(sandbox.executable(), {"VK_ICD_FILENAMES=" SKIDMIRE_LAVAPIPE_ICD, "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                                            "LD_PRELOAD=" SKIDMIRE_FAILING_VULKAN, "RECORD_VULKAN_CALLS=" + record.string(),
                                            "ROTATE_SWAPCHAIN_IMAGES=1"});
    if (game.waitForWindow("Skidmire", kStartUp).empty()) {
        run.problem = "no game window";
    } else if (!game.waitForFrames(kFrames, kStartUp)) {
        run.problem = "fewer than " + std::to_string(kFrames) + " frames drawn";
    } else {
        game.key("Escape");
    }
    run.status = game.waitForExit(kShutDown);
    run.output = game.output();
    run.calls = readRecord(record);
    return run;
}

/// The one run every check below reads.
const RecordedRun& recordedRun()
{
    static const RecordedRun run = playAFewFrames();
    return run;
}

std::vector<const Call*> callsOf(const std::string& function)
{
    std::vector<const Call*> calls;
    for (const Call& call : recordedRun().calls) {
        if (call.function == function) {
            calls.push_back(&call);
        }
    }
    return calls;
}

bool has(uint64_t flags, uint64_t wanted)
{
    return (flags & wanted) == wanted;
}

bool isDepthLayout(uint64_t layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL:
        return true;
    default:
        return false;
    }
}

/// A render pass's dependency i, as recorded.
struct Dependency {
    uint64_t srcSubpass, dstSubpass, srcStages, dstStages, srcAccess, dstAccess, flags;
};

std::vector<Dependency> dependenciesOf(const Call& pass)
{
    std::vector<Dependency> dependencies;
    for (size_t i = 0; i < pass["srcSubpasses"].size(); ++i) {
        dependencies.push_back({pass["srcSubpasses"][i], pass["dstSubpasses"][i], pass["srcStages"][i], pass["dstStages"][i],
                                pass["srcAccess"][i], pass["dstAccess"][i], pass["flags"][i]});
    }
    return dependencies;
}

std::string describe(const Call& pass)
{
    std::ostringstream text;
    text << "final layouts";
    for (const uint64_t layout : pass["finalLayouts"]) {
        text << ' ' << layout;
    }
    for (const Dependency& d : dependenciesOf(pass)) {
        text << "\n  dependency " << int64_t(int32_t(d.srcSubpass)) << " -> " << int64_t(int32_t(d.dstSubpass)) << std::hex
             << ": stages 0x" << d.srcStages << " -> 0x" << d.dstStages << ", access 0x" << d.srcAccess << " -> 0x" << d.dstAccess
             << ", flags 0x" << d.flags << std::dec;
    }
    return text.str();
}

/// The passes with an attachment that ends in `finalLayout`.
std::vector<const Call*> passesEndingIn(VkImageLayout finalLayout)
{
    std::vector<const Call*> passes;
    for (const Call* pass : callsOf("vkCreateRenderPass")) {
        if (pass->holds("finalLayouts", finalLayout)) {
            passes.push_back(pass);
        }
    }
    return passes;
}

/// The submits whose signal a present waits for: the frames' own.
std::vector<const Call*> frameSubmits()
{
    std::set<uint64_t> presentWaits;
    for (const Call* present : callsOf("vkQueuePresentKHR")) {
        presentWaits.insert(present->fields.at("waits").begin(), present->fields.at("waits").end());
    }
    std::vector<const Call*> submits;
    for (const Call* submit : callsOf("vkQueueSubmit")) {
        for (const uint64_t signal : (*submit)["signals"]) {
            if (presentWaits.count(signal) != 0) {
                submits.push_back(submit);
                break;
            }
        }
    }
    return submits;
}


// The acquire semaphore is waited for at the colour-attachment-output stage, and the colour
// attachment leaves the undefined layout in the pass's incoming dependency: that change must come
// after the wait, so the dependency starts at that stage (or the wait is made at the top of the
// pipe). The depth image, cleared every frame, is ordered after the previous frame's depth tests.
void expectThePresentingPassChangesTheImageOnlyAfterTheAcquireWait()
{
    const std::vector<const Call*> passes = passesEndingIn(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    ASSERT_EQ(passes.size(), 1u) << "one pass draws the presented image";
    const Call& pass = *passes.front();
    bool hasDepth = false;
    for (const uint64_t layout : pass["finalLayouts"]) {
        hasDepth = hasDepth || isDepthLayout(layout);
    }

    bool chainedByDependency = false;
    for (const Dependency& d : dependenciesOf(pass)) {
        const bool colour = has(d.srcStages, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT) &&
                            has(d.dstStages, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT) &&
                            has(d.dstAccess, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
        const VkPipelineStageFlags tests = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        const bool depth = has(d.srcStages, tests) && has(d.dstStages, tests) &&
                           has(d.srcAccess, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT) &&
                           has(d.dstAccess, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
        chainedByDependency = chainedByDependency || (d.srcSubpass == VK_SUBPASS_EXTERNAL && d.dstSubpass == 0 && colour &&
                                                      (depth || !hasDepth));
    }

    const std::vector<const Call*> submits = frameSubmits();
    ASSERT_FALSE(submits.empty()) << "no submit signals what a present waits for";
    bool waitsAtTopOfPipe = true;
    for (const Call* submit : submits) {
        for (const uint64_t stages : (*submit)["waitStages"]) {
            waitsAtTopOfPipe = waitsAtTopOfPipe && has(stages, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
        }
    }
    EXPECT_TRUE(chainedByDependency || waitsAtTopOfPipe) << describe(pass);
}

// The shadow map is written by its pass and sampled anywhere by the main pass's fragments: the
// dependencies on both sides cover the whole map, not one framebuffer region at a time.
void expectTheShadowMapOrderedAsAWholeAgainstItsReads()
{
    for (const Call* pass : callsOf("vkCreateRenderPass")) {
        for (const Dependency& d : dependenciesOf(*pass)) {
            if (d.srcSubpass == VK_SUBPASS_EXTERNAL || d.dstSubpass == VK_SUBPASS_EXTERNAL) {
                EXPECT_FALSE(has(d.flags, VK_DEPENDENCY_BY_REGION_BIT)) << describe(*pass);
            }
        }
    }

    const std::vector<const Call*> passes = passesEndingIn(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    ASSERT_EQ(passes.size(), 1u) << "one pass writes the shadow map";
    bool afterEarlierReads = false;
    bool beforeLaterReads = false;
    for (const Dependency& d : dependenciesOf(*passes.front())) {
        afterEarlierReads = afterEarlierReads || (d.srcSubpass == VK_SUBPASS_EXTERNAL && d.dstSubpass == 0 &&
                                                  has(d.srcStages, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT) &&
                                                  has(d.dstStages, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT));
        beforeLaterReads = beforeLaterReads || (d.srcSubpass == 0 && d.dstSubpass == VK_SUBPASS_EXTERNAL &&
                                                has(d.srcStages, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT) &&
                                                has(d.srcAccess, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT) &&
                                                has(d.dstStages, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT) &&
                                                has(d.dstAccess, VK_ACCESS_SHADER_READ_BIT));
    }
    EXPECT_TRUE(afterEarlierReads) << describe(*passes.front());
    EXPECT_TRUE(beforeLaterReads) << describe(*passes.front());
}

// A frame's submit signals a semaphore that the present of its image waits for. The previous
// frame's present, of another image, may not have waited yet: each image has a semaphore of its
// own, always the same one, which no other image's present waits for.
void expectEachSwapchainImagePresentedWithASemaphoreOfItsOwn()
{
    std::map<uint64_t, std::set<uint64_t>> semaphoresOfImage;
    std::map<uint64_t, std::set<uint64_t>> imagesOfSemaphore;
    const Call* lastSignallingSubmit = nullptr;
    size_t presents = 0;
    for (const Call& call : recordedRun().calls) {
        if (call.function == "vkQueueSubmit" && !call["signals"].empty()) {
            lastSignallingSubmit = &call;
        }
        if (call.function != "vkQueuePresentKHR") {
            continue;
        }
        ++presents;
        ASSERT_EQ(call["waits"].size(), 1u);
        ASSERT_EQ(call["images"].size(), 1u);
        const uint64_t semaphore = call.one("waits");
        const uint64_t image = call.one("images");
        ASSERT_NE(lastSignallingSubmit, nullptr) << "a present before any submit";
        EXPECT_TRUE(lastSignallingSubmit->holds("signals", semaphore)) << "present " << presents << " waits for what its frame did not signal";
        semaphoresOfImage[image].insert(semaphore);
        imagesOfSemaphore[semaphore].insert(image);
    }
    ASSERT_GE(semaphoresOfImage.size(), 2u) << "the frames came from one image only: nothing to compare";
    for (const auto& [image, semaphores] : semaphoresOfImage) {
        EXPECT_EQ(semaphores.size(), 1u) << "image " << image << " was presented with " << semaphores.size() << " semaphores";
    }
    for (const auto& [semaphore, images] : imagesOfSemaphore) {
        EXPECT_EQ(images.size(), 1u) << "one semaphore served " << images.size() << " images";
    }
}

// Each frame every smoke system copies its particle count out of its 4-byte counter into a buffer
// the host maps. The queue wait makes the copy's writes available, not visible, to the host: a
// transfer-write to host-read barrier follows the copy in the same recording.
void expectTheSmokeCountReadBackBehindAHostReadBarrier()
{
    std::set<uint64_t> counters;
    for (const Call* buffer : callsOf("vkCreateBuffer")) {
        if (buffer->one("size") == sizeof(uint32_t) && has(buffer->one("usage"), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) {
            counters.insert(buffer->one("buffer"));
        }
    }
    EXPECT_EQ(counters.size(), kSmokeSystems);

    const std::vector<Call>& calls = recordedRun().calls;
    size_t readBacks = 0;
    size_t unsubmitted = 0;
    size_t withoutBarrier = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].function != "vkCmdCopyBuffer" || counters.count(calls[i].one("source")) == 0) {
            continue;
        }
        ++readBacks;
        const uint64_t commandBuffer = calls[i].one("commandBuffer");
        const uint64_t destination = calls[i].one("destination");
        bool barrier = false;
        bool submitted = false;
        for (size_t j = i + 1; j < calls.size() && !submitted; ++j) {
            const Call& call = calls[j];
            if (call.function == "vkQueueSubmit") {
                submitted = call.holds("commandBuffers", commandBuffer);
            } else if (call.function == "vkCmdPipelineBarrier" && call.one("commandBuffer") == commandBuffer &&
                       has(call.one("srcStages"), VK_PIPELINE_STAGE_TRANSFER_BIT) && has(call.one("dstStages"), VK_PIPELINE_STAGE_HOST_BIT)) {
                for (size_t k = 0; k < call["memorySrcAccess"].size(); ++k) {
                    barrier = barrier || (has(call["memorySrcAccess"][k], VK_ACCESS_TRANSFER_WRITE_BIT) &&
                                          has(call["memoryDstAccess"][k], VK_ACCESS_HOST_READ_BIT));
                }
                for (size_t k = 0; k < call["buffers"].size(); ++k) {
                    barrier = barrier || (call["buffers"][k] == destination &&
                                          has(call["bufferSrcAccess"][k], VK_ACCESS_TRANSFER_WRITE_BIT) &&
                                          has(call["bufferDstAccess"][k], VK_ACCESS_HOST_READ_BIT));
                }
            }
        }
        unsubmitted += submitted ? 0 : 1;
        withoutBarrier += barrier ? 0 : 1;
    }
    EXPECT_EQ(unsubmitted, 0u) << "read-backs never submitted, of " << readBacks;
    EXPECT_EQ(withoutBarrier, 0u) << "read-backs without a host-read barrier before their submit, of " << readBacks;
    // Every frame after the first reads every system's count.
    EXPECT_GE(readBacks, kSmokeSystems * (kFrames - 1));
}

// One run serves every check: it starts, draws a few frames and quits cleanly under the layer.
TEST(FrameSynchronization, AFewFramesOfTheGameAsHandedToVulkan)
{
    const RecordedRun& run = recordedRun();
    ASSERT_EQ(run.problem, "") << run.output;
    ASSERT_TRUE(run.status.has_value()) << "the game did not end\n" << run.output;
    EXPECT_EQ(*run.status, 0) << run.output;
    for (const char* finding : {"VUID", "Validation Error", "ERROR:"}) {
        EXPECT_EQ(run.output.find(finding), std::string::npos) << finding << "\n" << run.output;
    }
    ASSERT_GE(callsOf("vkQueuePresentKHR").size(), kFrames) << "the record misses the frames";

    {
        SCOPED_TRACE("the presenting pass");
        expectThePresentingPassChangesTheImageOnlyAfterTheAcquireWait();
    }
    {
        SCOPED_TRACE("the render-finished semaphores");
        expectEachSwapchainImagePresentedWithASemaphoreOfItsOwn();
    }
    {
        SCOPED_TRACE("the smoke count read-back");
        expectTheSmokeCountReadBackBehindAHostReadBarrier();
    }
    {
        SCOPED_TRACE("the shadow pass");
        expectTheShadowMapOrderedAsAWholeAgainstItsReads();
    }
}

} // namespace
