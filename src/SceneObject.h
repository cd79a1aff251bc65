#pragma once
// One drawable instance of a mesh: its placement in the world, material values and texture, and the
// two small uniform buffers and descriptor sets through which the scene-object and shadow shaders
// see it.

#include "Geometry.h"
#include "Vulkan/DescriptorBudget.h"
#include "Vulkan/ShaderBlocks.h"
#include "Vulkan/VulkanVars.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

/// What one scene object takes from the descriptor pool: its main set (object block, texture, shadow
/// map) and its shadow set (shadow block).
inline constexpr DescriptorBudget kSceneObjectDescriptors{.sets = 2, .uniformBuffers = 2, .imageSamplers = 2};

/// A mesh placed in the scene. Needs the scene-object and shadow pipelines, the textures and the shadow
/// map to exist before construction. Main thread only. No destructor of its own: `destroy` releases
/// the uniform buffers; the descriptor sets go with the descriptor pool.
class SceneObject {
public:
    Geometry geometry;                        ///< copy of the mesh's handles; not owned
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE; ///< object block, texture, shadow map
    SceneObjectUniforms uniforms{};           ///< CPU copy of the object block
    SceneObjectShadowUniforms shadowUniforms{1.0f}; ///< CPU copy of the shadow block: lightSpace x model
    VulkanBuffer uniformBuffer;               ///< 320 bytes, host-coherent
    VulkanBuffer shadowUniformBuffer;         ///< 64 bytes, host-coherent
    VkDescriptorSet shadowDescriptorSet = VK_NULL_HANDLE; ///< shadow block
    glm::vec3 position{0.0f};                 ///< world position, metres
    float yawAngle = 0.0f;                    ///< radians about +y used by update_model_matrix; always 0
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; ///< last rotation given to set_rotation; meaningless before

    /// Places `geometry` with texture slot 0.
    SceneObject(VulkanVars& vars, Geometry& geometry);
    /// Places `geometry` with the texture of slot `textureIndex` of VulkanVars::textures (must be valid).
    SceneObject(VulkanVars& vars, Geometry& geometry, int textureIndex);

    /// Builds the object again on `geometry` with texture slot 0, keeping position, yaw and rotation.
    /// The previous buffers are not released: call destroy first.
    void init(VulkanVars& vars, Geometry& geometry);

    /// Sets position, colour factor (RGBA 0..1) and material coefficients; marks the object as
    /// vertex-coloured when its mesh has colours; resets the yaw and rebuilds the model matrix.
    void configure(glm::vec3 position, glm::vec4 color, glm::vec4 material);

    /// Moves the object to `position`. Rebuilds the model matrix from position and yaw alone, so any
    /// rotation from set_rotation is dropped until the next set_rotation.
    void set_position(glm::vec3 position);
    /// Moves the object by `delta`, with the same matrix rule as set_position.
    void move_by(glm::vec3 delta);
    /// Stores `q` and sets the model matrix to translate(position) x rotation(q).
    void set_rotation(glm::quat q);
    /// Does nothing: Euler rotations are not supported.
    void set_rotation(glm::vec3 eulerAngles);

    /// model = translate(position) x rotate(yaw about +y); normalMatrix = transpose(inverse(model)).
    void update_model_matrix();

    /// Points the object's texture binding at slot `textureIndex` of VulkanVars::textures. Only while
    /// no submitted frame uses the descriptor set.
    void upload_texture(VulkanVars& vars, unsigned textureIndex);

    /// Stores the frame's camera and light values and writes both uniform blocks to the GPU. The
    /// shadow block uses the model matrix of this moment. Only while no submitted frame reads them.
    void upload_to_gpu(VulkanVars& vars, glm::mat4 viewProjection, glm::vec3 cameraPosition, int drawNormals,
                       int drawTexcoords, glm::mat4 lightSpace);

    /// Records the depth-only draw into VulkanVars::commandBuffer, inside the shadow pass.
    void render_to_shadow_map(VulkanVars& vars);
    /// Records the lit draw into VulkanVars::commandBuffer, inside the main pass. Vertex binding 2
    /// carries the colours when the mesh has them, else the texture coordinates.
    void render(VulkanVars& vars);

    /// Destroys both uniform buffers (after the device has gone idle); harmless twice.
    void destroy(VulkanVars& vars);

private:
    void create(VulkanVars& vars, Geometry& geometry, int textureIndex);
    void updateNormalMatrix();
};
