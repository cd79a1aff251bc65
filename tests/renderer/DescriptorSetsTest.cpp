// The descriptor-set writes: each overload's update calls, bindings, types, ranges and image
// layouts, on real sets whose layouts the validation layer checks every write against.
//
// vkUpdateDescriptorSets is wrapped in this program: the wrapper records what the renderer asks
// for and hands the call on to the Vulkan loader unchanged.
#include "HeadlessVulkan.h"

#include "Vulkan/Buffers.h"
#include "Vulkan/DescriptorSets.h"
#include "Vulkan/Pipelines.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks how the renderer's descriptor-set write overloads split their writes into
// vkUpdateDescriptorSets calls. The exported vkUpdateDescriptorSets defined here takes the
// renderer's calls. For each call it appends one list of RecordedWrite entries to g_updates, then
// passes the call to the next definition found through dlsym with RTLD_NEXT. The fixture builds
// real layouts and sets through setWith, so the validation layer sees every forwarded write, and
// TearDown turns any validation message into a failure. The test clears g_updates before each
// case's write, then compares the recorded calls in order against that case's expected lists.
struct RecordedWrite {
    uint32_t binding;
    VkDescriptorType type;
    uint64_t resource;    ///< the buffer or the image view
    // Taken only from image info, so it stays VK_NULL_HANDLE for buffer writes.
    VkSampler sampler;
    VkImageLayout layout;
    // Offset and range are taken only from a uniform-buffer write's buffer info and stay zero
    // otherwise.
    VkDeviceSize offset;
    VkDeviceSize range;
    uint32_t count;
    uint32_t arrayElement;
};

/// One entry per vkUpdateDescriptorSets call, its writes in order.
std::vector<std::vector<RecordedWrite>> g_updates;

} // namespace

// C linkage and the Vulkan calling convention match the loader's declaration, so the renderer's
// calls resolve to this definition.
extern "C" VKAPI_ATTR void VKAPI_CALL vkUpdateDescriptorSets(VkDevice device, uint32_t writeCount, const VkWriteDescriptorSet* writes,
                                                             uint32_t copyCount, const VkCopyDescriptorSet* copies)
{
    std::vector<RecordedWrite> call;
    for (uint32_t i = 0; i < writeCount; ++i) {
        const VkWriteDescriptorSet& write = writes[i];
        // Every write starts with zero resource, offset and range, a null sampler and an undefined
        // layout, and only the branches below replace them. A field the write does not supply
        // therefore compares as these defaults.
        RecordedWrite recorded{write.dstBinding, write.descriptorType, 0, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED, 0, 0,
                               write.descriptorCount, write.dstArrayElement};
        // Buffer info is read only for uniform-buffer writes. Any other write that carries image
        // info takes the second branch, and a write with neither stays at the defaults.
        if (write.pBufferInfo != nullptr && write.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
            recorded.resource = reinterpret_cast<uint64_t>(write.pBufferInfo->buffer);
            recorded.offset = write.pBufferInfo->offset;
            recorded.range = write.pBufferInfo->range;
        } else if (write.pImageInfo != nullptr) {
            recorded.resource = reinterpret_cast<uint64_t>(write.pImageInfo->imageView);
            recorded.sampler = write.pImageInfo->sampler;
            recorded.layout = write.pImageInfo->imageLayout;
        }
        call.push_back(recorded);
    }
    // Copies are not recorded. A nonzero count is a non-fatal failure, and the call is still
    // forwarded.
    EXPECT_EQ(copyCount, 0u) << "the renderer never copies between sets";
    // Pushed even when writeCount is zero, so an empty update still counts as one call.
    g_updates.push_back(call);

    // Resolved once, on the first call, to the next definition in symbol lookup order. Forwarding
    // keeps the real sets updated, so the validation layer checks each write.
    static const auto loaderUpdate = reinterpret_cast<PFN_vkUpdateDescriptorSets>(dlsym(RTLD_NEXT, "vkUpdateDescriptorSets"));
    loaderUpdate(device, writeCount, writes, copyCount, copies);
}

namespace {

/// What one write must say: binding, type, resource, and for images the sampler and layout.
struct ExpectedWrite {
    uint32_t binding;
    VkDescriptorType type;
    uint64_t resource;
    // These defaults equal the recorded defaults; for uniform buffers the test does not compare
    // them.
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkImageLayout kReadOnly = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout kDepthReadOnly = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

// Converts the same way the wrapper stores resource, so equal handles compare equal.
uint64_t handle(VkBuffer buffer)
{
    return reinterpret_cast<uint64_t>(buffer);
}

uint64_t handle(VkImageView view)
{
    return reinterpret_cast<uint64_t>(view);
}

class DescriptorSets : public testing::Test {
protected:
    // Makes three 64-byte host-coherent uniform buffers and one texture from four 255 components.
    // Render targets come first; the test later reads the shadow-map view and sampler from the
    // renderer's vars.
    void SetUp() override
    {
        renderer.createRenderTargets(VK_FORMAT_R8G8B8A8_UNORM);
        for (VulkanBuffer& buffer : buffers) {
            buffer = createHostCoherentBuffer(renderer.vars(), 64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        }
        texture = renderer.createTexture(255, 255, 255, 255);
    }

    void TearDown() override
    {
        for (VulkanBuffer& buffer : buffers) {
            destroyBuffer(renderer.vars(), buffer);
        }
        renderer.destroyTexture(texture);
        for (VkDescriptorSetLayout layout : layouts) {
            vkDestroyDescriptorSetLayout(renderer.vars().device, layout, nullptr);
        }
        // A write that its layout rejects fails the test here, even when every recorded field
        // matched.
        for (const std::string& message : renderer.validationMessages()) {
            ADD_FAILURE() << message;
        }
    }

    /// A fresh set whose layout has the given types at bindings 0, 1, ...
    VkDescriptorSet setWith(const std::vector<VkDescriptorType>& types)
    {
        ShaderInterface interface;
        for (uint32_t binding = 0; binding < types.size(); ++binding) {
            // Each binding holds one descriptor, visible to the fragment stage.
            interface.descriptorBindings.push_back({binding, types[binding], 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
        }
        // The layout is kept so TearDown destroys it; the set comes from the renderer's own pool.
        layouts.push_back(createDescriptorSetLayout(renderer.vars(), interface));
        return allocDescriptorSet(renderer.vars().device, renderer.vars().descriptorPool, layouts.back());
    }

    HeadlessVulkan renderer;
    VulkanBuffer buffers[3];
    VulkanImageAndView texture;
    std::vector<VkDescriptorSetLayout> layouts;
};

TEST_F(DescriptorSets, EachWriteMakesItsUpdateCallsWithItsBindingsTypesAndLayouts)
{
    VulkanVars& vars = renderer.vars();
    const VkDevice device = vars.device;
    const VkBuffer b0 = buffers[0].buffer;
    const VkBuffer b1 = buffers[1].buffer;
    const VkBuffer b2 = buffers[2].buffer;
    const VkImageView view = texture.view;
    const VkImageView shadowView = vars.shadowMapImageView;
    const VkSampler sampler = vars.sampler;
    const VkSampler shadowSampler = vars.shadowMapSampler;

    // calls holds one list per expected vkUpdateDescriptorSets call, each list its writes in
    // order.
    struct Case {
        const char* name;
        std::vector<VkDescriptorType> layout;
        std::function<void(VkDescriptorSet)> write;
        std::vector<std::vector<ExpectedWrite>> calls;
    };
    // For example, the main-set case expects two calls: binding 0's buffer alone, then bindings 1
    // and 2 together. The shadow map is expected in the depth read-only layout and the texture in
    // the shader read-only layout.
    const std::vector<Case> cases = {
        {"one uniform buffer (a scene object's shadow set)",
         {kUniform},
         [&](VkDescriptorSet set) { writeDescriptorSet(device, set, b0); },
         {{{0, kUniform, handle(b0)}}}},
        {"uniform buffer, texture and shadow map (a scene object's main set)",
         {kUniform, kImage, kImage},
         [&](VkDescriptorSet set) { writeDescriptorSet(device, set, b0, view, sampler, shadowView, shadowSampler); },
         {{{0, kUniform, handle(b0)}},
          {{1, kImage, handle(view), sampler, kReadOnly}, {2, kImage, handle(shadowView), shadowSampler, kDepthReadOnly}}}},
        {"three buffers, all uniform",
         {kUniform, kUniform, kUniform},
         [&](VkDescriptorSet set) { writeDescriptorSet(device, set, b0, b1, b2); },
         {{{0, kUniform, handle(b0)}}, {{1, kUniform, handle(b1)}, {2, kUniform, handle(b2)}}}},
        {"three buffers and an image",
         {kUniform, kUniform, kUniform, kImage},
         [&](VkDescriptorSet set) { writeDescriptorSet(device, set, b0, b1, b2, view, sampler); },
         {{{0, kUniform, handle(b0)}},
          {{1, kUniform, handle(b1)}, {2, kUniform, handle(b2)}},
          {{3, kImage, handle(view), sampler, kReadOnly}}}},
        {"a HUD quad's texture",
         {kImage},
         [&](VkDescriptorSet set) { writeHUDDescriptorSet(device, set, view, sampler); },
         {{{0, kImage, handle(view), sampler, kReadOnly}}}},
        {"a scene object's new texture",
         {kUniform, kImage, kImage},
         [&](VkDescriptorSet set) { writeSceneObjectTextureDescriptorSet(device, set, view, sampler); },
         {{{1, kImage, handle(view), sampler, kReadOnly}}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VkDescriptorSet set = setWith(c.layout);
        // Drops the previous case's calls; setWith itself makes no update call.
        g_updates.clear();
        c.write(set);
        // A count mismatch stops the test, which keeps the indexing below in range.
        ASSERT_EQ(g_updates.size(), c.calls.size());
        for (size_t call = 0; call < c.calls.size(); ++call) {
            ASSERT_EQ(g_updates[call].size(), c.calls[call].size()) << "call " << call;
            for (size_t i = 0; i < c.calls[call].size(); ++i) {
                const RecordedWrite& actual = g_updates[call][i];
                const ExpectedWrite& expected = c.calls[call][i];
                SCOPED_TRACE("call " + std::to_string(call) + ", write " + std::to_string(i));
                EXPECT_EQ(actual.binding, expected.binding);
                EXPECT_EQ(actual.type, expected.type);
                EXPECT_EQ(actual.resource, expected.resource);
                // Every write covers one descriptor at array element 0.
                EXPECT_EQ(actual.count, 1u);
                EXPECT_EQ(actual.arrayElement, 0u);
                // Uniform buffers must be bound whole from offset 0; image writes compare sampler
                // and layout instead.
                if (expected.type == kUniform) {
                    EXPECT_EQ(actual.offset, 0u);
                    EXPECT_EQ(actual.range, VK_WHOLE_SIZE);
                } else {
                    EXPECT_EQ(actual.sampler, expected.sampler);
                    EXPECT_EQ(actual.layout, expected.layout);
                }
            }
        }
    }
}

} // namespace
