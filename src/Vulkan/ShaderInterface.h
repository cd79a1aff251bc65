#pragma once
// What a pipeline's shaders expect from it: the record that the pipelines (Pipelines.h) and the
// particle systems' compute stage (Particles.h) describe their shaders with.

#include <vulkan/vulkan.h>

#include <vector>

/// What one pipeline's shaders expect: the bindings of descriptor set 0 and the vertex streams.
struct ShaderInterface {
    std::vector<VkDescriptorSetLayoutBinding> descriptorBindings; ///< set 0, in binding order; no immutable samplers
    std::vector<VkVertexInputBindingDescription> vertexBindings;  ///< one vertex buffer per binding
    std::vector<VkVertexInputAttributeDescription> vertexAttributes; ///< one attribute per binding
};
