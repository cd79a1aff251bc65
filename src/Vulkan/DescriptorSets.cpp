/*
 * Builds one-descriptor VkWriteDescriptorSet records and applies them with vkUpdateDescriptorSets.
 * The public writers build on each other: the three-buffer write starts with the one-buffer write,
 * and the three-buffers-plus-image write adds binding 3 after that. Buffer infos come from
 * wholeBuffer and image infos from sampledImage, which fixes the layout the shader reads the image
 * in. Every write points at info structs on the building function's stack, so each update is
 * applied before that function returns.
 */
#include "DescriptorSets.h"

#include "Diagnostics.h"

#include <array>

namespace {

// One descriptor at `binding`, array element 0; the caller points it at its buffer or image.
VkWriteDescriptorSet oneDescriptor(VkDescriptorSet set, uint32_t binding, VkDescriptorType type)
{
    // Value-initialised, so pNext and all three info pointers start null; each caller then sets
    // exactly one info pointer.
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = type;
    return write;
}

} // namespace

// The type is passed through, so one helper serves any buffer descriptor type. Only the pointer is
// stored, so *buffer must outlive the vkUpdateDescriptorSets call that uses the write.
VkWriteDescriptorSet descriptorWrite(VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                                     const VkDescriptorBufferInfo* buffer)
{
    VkWriteDescriptorSet write = oneDescriptor(set, binding, type);
    write.pBufferInfo = buffer;
    return write;
}

VkWriteDescriptorSet descriptorWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorImageInfo* image)
{
    VkWriteDescriptorSet write = oneDescriptor(set, binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    write.pImageInfo = image;
    return write;
}

VkDescriptorBufferInfo wholeBuffer(VkBuffer buffer)
{
    // VK_WHOLE_SIZE makes the descriptor reach from offset 0 to the buffer's end, whatever size
    // the buffer was created with.
    return VkDescriptorBufferInfo{buffer, 0, VK_WHOLE_SIZE};
}

namespace {

VkDescriptorImageInfo sampledImage(VkImageView view, VkSampler sampler, VkImageLayout layout)
{
    // VkDescriptorImageInfo lists sampler, then view, then layout, so the arguments are reordered
    // here.
    return VkDescriptorImageInfo{sampler, view, layout};
}

void updateOne(VkDevice device, const VkWriteDescriptorSet& write)
{
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

void writeImageSampler(VkDevice device, VkDescriptorSet set, uint32_t binding, VkImageView view, VkSampler sampler)
{
    // Every image written through this helper is read in SHADER_READ_ONLY_OPTIMAL; only the shadow
    // map, written elsewhere in this file, uses another layout.
    const VkDescriptorImageInfo image = sampledImage(view, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    updateOne(device, descriptorWrite(set, binding, &image));
}

} // namespace

VkDescriptorSet allocDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout)
{
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult result = vkAllocateDescriptorSets(device, &allocateInfo, &set);
    // A negative result is reported by name through VK_CHECK, for example
    // VK_ERROR_OUT_OF_POOL_MEMORY, and the fatal error that follows ends the call, so a null set
    // is never returned.
    if (result < 0) {
        VK_CHECK(result);
        FATAL_ERROR("Allocating a new descriptor set from the given pool and of the given layout failed.");
    }
    return set;
}

void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer uniformBuffer)
{
    const VkDescriptorBufferInfo buffer = wholeBuffer(uniformBuffer);
    updateOne(device, descriptorWrite(set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &buffer));
}

void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer uniformBuffer, VkImageView textureView,
                        VkSampler textureSampler, VkImageView shadowMapView, VkSampler shadowMapSampler)
{
    // Binding 0 goes in its own update; bindings 1 and 2 follow together in a second one.
    writeDescriptorSet(device, set, uniformBuffer);

    const VkDescriptorImageInfo texture = sampledImage(textureView, textureSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The shadow pass leaves the map in this layout (see the shadow render pass).
    const VkDescriptorImageInfo shadowMap =
        sampledImage(shadowMapView, shadowMapSampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    // Both writes point at the two locals above, so the batch must be applied before this function
    // returns.
    const std::array<VkWriteDescriptorSet, 2> writes = {descriptorWrite(set, 1, &texture), descriptorWrite(set, 2, &shadowMap)};
    vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer0, VkBuffer buffer1, VkBuffer buffer2)
{
    // This overload is also the first step of the seven-argument one, so changing its descriptor
    // types changes that set's bindings 0 to 2 as well.
    writeDescriptorSet(device, set, buffer0);

    const VkDescriptorBufferInfo second = wholeBuffer(buffer1);
    const VkDescriptorBufferInfo third = wholeBuffer(buffer2);
    const std::array<VkWriteDescriptorSet, 2> writes = {descriptorWrite(set, 1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &second),
                                                        descriptorWrite(set, 2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &third)};
    vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

void writeDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer0, VkBuffer buffer1, VkBuffer buffer2,
                        VkImageView view, VkSampler sampler)
{
    writeDescriptorSet(device, set, buffer0, buffer1, buffer2);
    // Binding 3 is written in a third update, after bindings 0 to 2 are in place.
    writeImageSampler(device, set, 3, view, sampler);
}

void writeHUDDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler)
{
    writeImageSampler(device, set, 0, view, sampler);
}

void writeSceneObjectTextureDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler)
{
    writeImageSampler(device, set, 1, view, sampler);
}
