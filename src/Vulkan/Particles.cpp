#include "Particles.h"

#include "Buffers.h"
#include "CreationCheck.h"
#include "DescriptorSets.h"
#include "Diagnostics.h"
#include "Pipelines.h"
#include "ShaderModules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

/// Bytes of one particle record in the storage buffers.
constexpr VkDeviceSize kParticleRecordSize = sizeof(ParticleRecord);

/// A memory barrier from `sourceStage` and `sourceAccess` to `destinationStage` and
/// `destinationAccess`; it orders work of earlier and later submissions on the queue too.
void memoryBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStage, VkAccessFlags sourceAccess,
                   VkPipelineStageFlags destinationStage, VkAccessFlags destinationAccess)
{
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    vkCmdPipelineBarrier(commandBuffer, sourceStage, destinationStage, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

} // namespace

ShaderInterface makeParticleComputeShaderInterface()
{
    ShaderInterface interface;
    interface.descriptorBindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    for (uint32_t binding = 1; binding <= 3; ++binding) {
        interface.descriptorBindings.push_back({binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    return interface;
}

uint32_t particleDispatchGroupCount(uint32_t maxParticles)
{
    return maxParticles / kParticleWorkGroupSize + 1;
}

uint32_t accountSpawns(float deltaTime, float spawnRate, float& accumulator)
{
    const float total = deltaTime * spawnRate + accumulator;
    if (total > 0.0f) {
        const uint32_t count = static_cast<uint32_t>(total);
        accumulator = total - static_cast<float>(count);
        return count;
    }
    accumulator = total;
    return 0;
}

ParticleSystem::ParticleSystem(VulkanVars& vars, const ShaderInterface& computeInterface, const char* computeShaderPath,
                               unsigned long count, VulkanPipeline graphicsPipeline)
{
    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = vars.commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    // Every frame's dispatch is recorded into it.
    requireCreated(vkAllocateCommandBuffers(vars.device, &allocateInfo, &commandBuffer), commandBuffer,
                   "Failed to allocate the smoke particles' command buffer!");

    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Every frame's draw waits on it for the dispatch.
    requireCreated(vkCreateFence(vars.device, &fenceInfo, nullptr, &computeFence), computeFence,
                   "Failed to create the smoke particles' compute fence!");

    maxParticles = static_cast<uint32_t>(count);
    parameters.maxParticles = maxParticles;
    this->graphicsPipeline = graphicsPipeline;

    prepareCompute(vars, computeInterface, computeShaderPath);
    prepareGraphic(vars);
}

void ParticleSystem::prepareCompute(VulkanVars& vars, const ShaderInterface& computeInterface, const char* computeShaderPath)
{
    // The compute sets and the compute pipeline layout are made of it.
    requireCreated(makeDescriptorSetLayout(vars, computeInterface, computeDescriptorSetLayout), computeDescriptorSetLayout,
                   "Failed to create the smoke particles' compute descriptor set layout!");
    for (VkDescriptorSet& set : computeDescriptorSets) {
        set = allocDescriptorSet(vars.device, vars.descriptorPool, computeDescriptorSetLayout);
    }

    const VkDeviceSize particleBytes = VkDeviceSize(maxParticles) * kParticleRecordSize;
    uniformBuffer = createHostCoherentBuffer(vars, sizeof(ParticleCameraUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    const VkBufferUsageFlags particleUsage =
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    particleBufferA = createBuffer(vars, particleBytes, particleUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    particleBufferB = createBuffer(vars, particleBytes, particleUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    counterBuffer = createBuffer(vars, sizeof(uint32_t),
                                 VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    stagingBuffer = createHostCoherentBuffer(vars, particleBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);

    // Device-local memory starts undefined: zero both particle buffers and the counter.
    void* mapped = nullptr;
    // Unzeroed, the copies below would start the particles from whatever the memory held.
    requireSuccess(vkMapMemory(vars.device, stagingBuffer.memory, 0, particleBytes, 0, &mapped),
                   "Failed to map the smoke particles' staging buffer!");
    std::memset(mapped, 0, static_cast<size_t>(particleBytes));
    vkUnmapMemory(vars.device, stagingBuffer.memory);
    copyBuffer(vars, stagingBuffer.buffer, particleBufferA.buffer, particleBytes);
    copyBuffer(vars, stagingBuffer.buffer, particleBufferB.buffer, particleBytes);
    copyBuffer(vars, stagingBuffer.buffer, counterBuffer.buffer, sizeof(uint32_t));

    prepareComputeDs(vars);

    computeShaderModule = createPipelineShaderModules(vars, {{VK_SHADER_STAGE_COMPUTE_BIT, computeShaderPath, computeShaderPath}},
                                                      shaderLayoutOf(computeInterface))[0];
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &computeDescriptorSetLayout;
    requireCreated(vkCreatePipelineLayout(vars.device, &layoutInfo, nullptr, &computePipelineLayout), computePipelineLayout,
                   "Failed to create the smoke particles' compute pipeline layout!");

    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage = fillShaderStageCreateInfo(computeShaderModule, VK_SHADER_STAGE_COMPUTE_BIT);
    pipelineInfo.layout = computePipelineLayout;
    pipelineInfo.basePipelineIndex = -1;
    // Every frame's dispatch binds it.
    requireCreated(vkCreateComputePipelines(vars.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &computePipeline),
                   computePipeline, "Failed to create the smoke particles' compute pipeline!");
}

void ParticleSystem::prepareComputeDs(VulkanVars& vars)
{
    // The dispatch reads binding 1 and writes binding 2; the pair swaps the two buffers.
    const VulkanBuffer* inputs[2] = {&particleBufferA, &particleBufferB};
    const VulkanBuffer* outputs[2] = {&particleBufferB, &particleBufferA};
    for (int i = 0; i < 2; ++i) {
        const VkDescriptorBufferInfo buffers[4] = {wholeBuffer(uniformBuffer.buffer), wholeBuffer(inputs[i]->buffer),
                                                   wholeBuffer(outputs[i]->buffer), wholeBuffer(counterBuffer.buffer)};
        const VkWriteDescriptorSet writes[4] = {
            descriptorWrite(computeDescriptorSets[i], 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &buffers[0]),
            descriptorWrite(computeDescriptorSets[i], 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &buffers[1]),
            descriptorWrite(computeDescriptorSets[i], 2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &buffers[2]),
            descriptorWrite(computeDescriptorSets[i], 3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &buffers[3]),
        };
        vkUpdateDescriptorSets(vars.device, 4, writes, 0, nullptr);
    }
}

void ParticleSystem::prepareGraphic(VulkanVars& vars)
{
    for (VkDescriptorSet& set : graphicsDescriptorSets) {
        VkDescriptorSetAllocateInfo allocateInfo{};
        allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        allocateInfo.descriptorPool = vars.descriptorPool;
        allocateInfo.descriptorSetCount = 1;
        allocateInfo.pSetLayouts = &graphicsPipeline.descriptorSetLayout;
        // Every frame's draw binds one of the two.
        requireCreated(vkAllocateDescriptorSets(vars.device, &allocateInfo, &set), set,
                       "Failed to allocate a descriptor set for drawing the smoke particles!");
    }
    prepareGraphicsDs(vars);
}

void ParticleSystem::prepareGraphicsDs(VulkanVars& vars)
{
    // Each draw shows the buffer its paired dispatch wrote: [0] B, [1] A.
    const VulkanBuffer* shown[2] = {&particleBufferB, &particleBufferA};
    for (int i = 0; i < 2; ++i) {
        const VkDescriptorBufferInfo buffers[2] = {wholeBuffer(uniformBuffer.buffer), wholeBuffer(shown[i]->buffer)};
        const VkWriteDescriptorSet writes[2] = {
            descriptorWrite(graphicsDescriptorSets[i], 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &buffers[0]),
            descriptorWrite(graphicsDescriptorSets[i], 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &buffers[1]),
        };
        vkUpdateDescriptorSets(vars.device, 2, writes, 0, nullptr);
    }
}

void ParticleSystem::configureState(glm::vec2 range1, glm::vec2 range2, glm::vec2 range3, glm::vec2 range4, glm::vec4 baseColor,
                                    glm::vec2 range5, float spawnRate)
{
    parameters.range1 = range1;
    parameters.range2 = range2;
    parameters.range3 = range3;
    parameters.range4 = range4;
    parameters.baseColor = baseColor;
    parameters.range5 = range5;
    this->spawnRate = spawnRate;
    configuredSpawnRate = spawnRate;
}

void ParticleSystem::configureBaseColor(glm::vec4 baseColor)
{
    parameters.baseColor = baseColor;
}

void ParticleSystem::compute(VulkanVars& vars, float deltaTime)
{
    pingPong = !pingPong;
    parameters.deltaTime = deltaTime;
    const float r = static_cast<float>(std::rand() % 1000);
    parameters.random = glm::vec2(r, r);
    parameters.spawnCount = accountSpawns(deltaTime, spawnRate, spawnAccumulator);

    // The previous dispatch's count, then a zero for this one. Each copy waits for the queue.
    copyBuffer(vars, counterBuffer.buffer, stagingBuffer.buffer, sizeof(uint32_t));
    void* mapped = nullptr;
    VK_CHECK(vkMapMemory(vars.device, stagingBuffer.memory, 0, sizeof(uint32_t), 0, &mapped));
    if (mapped != nullptr) {
        std::memcpy(&parameters.aliveCount, mapped, sizeof(uint32_t));
        const uint32_t zero = 0;
        std::memcpy(mapped, &zero, sizeof(zero));
        vkUnmapMemory(vars.device, stagingBuffer.memory);
    }
    copyBuffer(vars, stagingBuffer.buffer, counterBuffer.buffer, sizeof(uint32_t));

    uploadIntoHostCoherentBuffer(vars, uniformBuffer, &parameters, sizeof(parameters));

    // Without the dispatch recorded and submitted, the draw would wait for a fence nothing signals.
    requireSuccess(vkResetCommandBuffer(commandBuffer, 0), "Failed to reset the smoke particles' command buffer!");
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    requireSuccess(vkBeginCommandBuffer(commandBuffer, &beginInfo), "Failed to record the smoke particles' compute step!");
    // The draw shows the first aliveCount records of this dispatch's output, but the dispatch may
    // keep fewer: the rest of that range still holds particles of two frames ago. Zeroed first, they
    // are records of size 0, which the geometry shader drops, instead of dead smoke drawn again.
    const VulkanBuffer& output = pingPong ? particleBufferB : particleBufferA;
    const VkDeviceSize shownBytes = VkDeviceSize(std::min(parameters.aliveCount, maxParticles)) * kParticleRecordSize;
    if (shownBytes > 0) {
        vkCmdFillBuffer(commandBuffer, output.buffer, 0, shownBytes, 0);
    }
    // The counter's zero, the records just cleared (and the creation's zero-fill) come from transfers.
    memoryBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, computePipeline);
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, computePipelineLayout, 0, 1,
                            &computeDescriptorSets[pingPong ? 0 : 1], 0, nullptr);
    vkCmdDispatch(commandBuffer, particleDispatchGroupCount(maxParticles), 1, 1);
    // The frame's draw reads the particles and the next read-back copies the counter; both are
    // submitted later on the same queue, which this barrier orders after the dispatch.
    memoryBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT);
    requireSuccess(vkEndCommandBuffer(commandBuffer), "Failed to record the smoke particles' compute step!");

    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    if (const VkResult submitted = vkQueueSubmit(vars.queue, 1, &submitInfo, computeFence); submitted != VK_SUCCESS) {
        VK_REPORT_RESULT(submitted);
        FATAL_ERROR("Failed to submit compute work: ParticleSystem::update");
    }
    computeSubmitted = true;
}

void ParticleSystem::render(VulkanVars& vars, const glm::mat4& view, const glm::mat4& projection)
{
    if (!computeSubmitted) {
        FATAL_ERROR("Trying to render a particlesystem without updating it results in a deadlock!");
    }
    computeSubmitted = false;
    // Going on after a failed wait would rewrite the uniform buffer under a dispatch that may still
    // read it, and reset a fence in use; a fence left signalled would make the next wait return
    // before the next dispatch has run.
    if (const VkResult waited = vkWaitForFences(vars.device, 1, &computeFence, VK_TRUE, UINT64_MAX); waited != VK_SUCCESS) {
        VK_REPORT_RESULT(waited);
        FATAL_ERROR("Failed to wait for the smoke particles' compute fence!");
    }
    if (const VkResult reset = vkResetFences(vars.device, 1, &computeFence); reset != VK_SUCCESS) {
        VK_REPORT_RESULT(reset);
        FATAL_ERROR("Failed to reset the smoke particles' compute fence!");
    }

    // The dispatch that read the parameters has finished: the buffer now carries the camera.
    viewMatrix = view;
    projectionMatrix = projection;
    const ParticleCameraUniforms camera{viewMatrix, projectionMatrix};
    uploadIntoHostCoherentBuffer(vars, uniformBuffer, &camera, sizeof(camera));

    vkCmdBindPipeline(vars.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, graphicsPipeline.pipeline);
    vkCmdBindDescriptorSets(vars.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, graphicsPipeline.layout, 0, 1,
                            &graphicsDescriptorSets[pingPong ? 0 : 1], 0, nullptr);
    vkCmdDraw(vars.commandBuffer, parameters.aliveCount, 1, 0, 0);
}

void ParticleSystem::destroy(VulkanVars& vars)
{
    if (commandBuffer != VK_NULL_HANDLE) {
        VK_CHECK(vkResetCommandBuffer(commandBuffer, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT));
        vkFreeCommandBuffers(vars.device, vars.commandPool, 1, &commandBuffer);
    }
    vkDestroyDescriptorSetLayout(vars.device, computeDescriptorSetLayout, nullptr);
    for (VulkanBuffer* buffer : {&particleBufferA, &particleBufferB, &counterBuffer, &uniformBuffer, &stagingBuffer}) {
        destroyBuffer(vars, *buffer);
    }
    vkDestroyShaderModule(vars.device, computeShaderModule, nullptr);
    vkDestroyPipelineLayout(vars.device, computePipelineLayout, nullptr);
    vkDestroyPipeline(vars.device, computePipeline, nullptr);
    vkDestroyFence(vars.device, computeFence, nullptr);
    // A second destroy finds nothing left to free.
    commandBuffer = VK_NULL_HANDLE;
    computeDescriptorSetLayout = VK_NULL_HANDLE;
    computeShaderModule = VK_NULL_HANDLE;
    computePipelineLayout = VK_NULL_HANDLE;
    computePipeline = VK_NULL_HANDLE;
    computeFence = VK_NULL_HANDLE;
}
