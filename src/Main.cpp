// The game's entry point: start-up, frame loop and shut-down in their fixed order. Exactly one frame
// is in flight: one fence and two semaphores guard the one command buffer.
//
// Later stages join the sequences at the places marked "// stage: ..." below, in the order given.
#include "Controls.h"
#include "DebugCamera.h"
#include "FollowCamera.h"
#include "HUDElement.h"
#include "Jolt/PhysicsWorld.h"
#include "Projection.h"
#include "Settings.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/Setup.h"

#include <GLFW/glfw3.h>

#include <exception>
#include <vector>

int main()
{
    // A fatal error throws and nothing catches it; end the process quietly with a failure status
    // once its ERROR line is out.
    std::set_terminate(diag::endProcessAfterUncaughtError);

    // ---- Start-up ------------------------------------------------------------------------------
    VulkanArgs args;
    parseArgs(args);

    VulkanVars vars{};
    initVulkan(vars, args);

    createSceneObjectPipelines(vars);
    createSmokeParticlePipeline(vars);
    createSceneObjectShadowPipeline(vars);
    createHUDPipeline(vars);
    vars.hudGeometries.push_back(getHUDRectGeometry(vars)); // at index RECTANGLE
    // stage: PhysicsWorld
    // The simulation lives until main returns, so it is destroyed after the renderer.
    PhysicsWorld physicsWorld;
    // stage: projection and cameras
    // Both cameras share one projection; the configured field of view is in degrees.
    const glm::mat4 projection =
        appCreatePerspectiveProjectionMatrix(args.fov * 0.017453292f, args.aspect, args.near, args.far);
    DebugCamera debugCamera(projection);
    debugCamera.setYaw(0.0f);
    debugCamera.setPitch(0.0f);
    // 10 m above and 4 m behind the car, whose nose points to -Z.
    FollowCamera followCamera(glm::vec3(0.0f, 10.0f, 4.0f), projection);
    // stage: scene objects: models, textures, objects, collision meshes, HUD elements, particle systems, car

    VkSemaphore imageAvailableSemaphore = VK_NULL_HANDLE;
    VkSemaphore renderFinishedSemaphore = VK_NULL_HANDLE;
    VkFence renderFence = VK_NULL_HANDLE;
    VkSemaphoreCreateInfo semaphoreInfo{};
    semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VK_CHECK(vkCreateSemaphore(vars.device, &semaphoreInfo, nullptr, &imageAvailableSemaphore));
    VK_CHECK(vkCreateSemaphore(vars.device, &semaphoreInfo, nullptr, &renderFinishedSemaphore));
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT; // the first frame's wait must not block
    VK_CHECK(vkCreateFence(vars.device, &fenceInfo, nullptr, &renderFence));
    if (imageAvailableSemaphore == VK_NULL_HANDLE || renderFinishedSemaphore == VK_NULL_HANDLE || renderFence == VK_NULL_HANDLE) {
        // The frame loop cannot run without them: a null fence would be waited on forever.
        FATAL_ERROR("Failed to create the frame's synchronization objects!");
    }

    VkClearValue shadowClear{};
    shadowClear.depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo shadowPassBegin{};
    shadowPassBegin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    shadowPassBegin.renderPass = vars.shadowRenderPass;
    shadowPassBegin.framebuffer = vars.shadowFramebuffer;
    shadowPassBegin.renderArea = {{0, 0}, {kShadowMapSize, kShadowMapSize}};
    shadowPassBegin.clearValueCount = 1;
    shadowPassBegin.pClearValues = &shadowClear;

    VkRenderPassBeginInfo mainPassBegin{};
    mainPassBegin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    mainPassBegin.renderPass = vars.renderPass;
    mainPassBegin.renderArea = {{0, 0}, {args.width, args.height}};
    mainPassBegin.clearValueCount = static_cast<uint32_t>(vars.clearValues.size());
    mainPassBegin.pClearValues = vars.clearValues.data();

    glfwSetMouseButtonCallback(vars.window, mouse_callback);
    glfwSetKeyCallback(vars.window, key_callback);

    // stage: light direction and projection
    const VkPolygonMode polygonModes[] = {VK_POLYGON_MODE_FILL, VK_POLYGON_MODE_LINE};
    const VkCullModeFlags cullModes[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT};

    double previousTime = glfwGetTime();
    // stage: race state

    // ---- Frame loop ----------------------------------------------------------------------------
    while (!glfwWindowShouldClose(vars.window)) {
        const double now = glfwGetTime();
        glfwPollEvents();
        poll_keys(vars.window);
        double cursorX = 0.0;
        double cursorY = 0.0;
        glfwGetCursorPos(vars.window, &cursorX, &cursorY);

        // stage: pending reset (g_reset)
        const float dt = static_cast<float>(now - previousTime);
        // stage: lap-display hold timer (dt)
        // stage: physics update (g_forward, g_strafe unless g_debug_camera), car visuals and smoke
        if (g_debug_camera) {
            debugCamera.update(cursorX, cursorY, dt, g_forward, g_strafe, g_dragging);
        }
        // stage: follow camera update (car body position)
        // stage: active camera matrices; split-difference timer; light space; checkpoints and laps
        (void)dt;
        (void)cursorX;
        (void)cursorY;

        if (vkWaitForFences(vars.device, 1, &renderFence, VK_TRUE, UINT64_MAX) != VK_SUCCESS) {
            FATAL_ERROR("Failed to wait for the render fence!");
        }
        if (vkResetFences(vars.device, 1, &renderFence) != VK_SUCCESS) {
            FATAL_ERROR("Failed to reset render fence!");
        }
        // The GPU has finished the previous frame: uniform buffers and descriptor sets may change.

        // stage: scene objects: upload_to_gpu (g_draw_normals, g_draw_texcoords)
        // stage: particle systems: compute
        // stage: HUD read-outs; video-screen frame

        const VkResult acquired =
            vkAcquireNextImageKHR(vars.device, vars.swapchain, UINT64_MAX, imageAvailableSemaphore, VK_NULL_HANDLE, &vars.currentImageIndex);
        if (acquired != VK_SUCCESS && acquired != VK_NOT_READY) {
            FATAL_ERROR("Failed to aquire next swapchain image!");
        }

        if (vkResetCommandBuffer(vars.commandBuffer, 0) != VK_SUCCESS) {
            FATAL_ERROR("Failed to reset the command buffer!");
        }
        VkCommandBufferBeginInfo beginInfo{};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(vars.commandBuffer, &beginInfo);

        vkCmdBeginRenderPass(vars.commandBuffer, &shadowPassBegin, VK_SUBPASS_CONTENTS_INLINE);
        // stage: scene objects: render_to_shadow_map
        vkCmdEndRenderPass(vars.commandBuffer);

        mainPassBegin.framebuffer = vars.framebuffers[vars.currentImageIndex];
        vkCmdBeginRenderPass(vars.commandBuffer, &mainPassBegin, VK_SUBPASS_CONTENTS_INLINE);
        if (vars.extendedDynamicState3Enabled) {
            vars.cmdSetPolygonMode(vars.commandBuffer, polygonModes[g_polygon_mode_index]);
            vars.cmdSetCullMode(vars.commandBuffer, cullModes[g_culling_index]);
        }
        // stage: scene objects: render
        // stage: particle systems: render (view, projection)
        // stage: HUD elements (while g_draw_hud)
        vkCmdEndRenderPass(vars.commandBuffer);

        vkEndCommandBuffer(vars.commandBuffer);

        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submitInfo{};
        submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submitInfo.waitSemaphoreCount = 1;
        submitInfo.pWaitSemaphores = &imageAvailableSemaphore;
        submitInfo.pWaitDstStageMask = &waitStage;
        submitInfo.commandBufferCount = 1;
        submitInfo.pCommandBuffers = &vars.commandBuffer;
        submitInfo.signalSemaphoreCount = 1;
        submitInfo.pSignalSemaphores = &renderFinishedSemaphore;
        if (vkQueueSubmit(vars.queue, 1, &submitInfo, renderFence) != VK_SUCCESS) {
            // The fence would never be signalled and the next frame would wait for it forever.
            FATAL_ERROR("Failed to submit the frame's command buffer!");
        }

        VkPresentInfoKHR presentInfo{};
        presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        presentInfo.waitSemaphoreCount = 1;
        presentInfo.pWaitSemaphores = &renderFinishedSemaphore;
        presentInfo.swapchainCount = 1;
        presentInfo.pSwapchains = &vars.swapchain;
        presentInfo.pImageIndices = &vars.currentImageIndex;
        if (vkQueuePresentKHR(vars.queue, &presentInfo) != VK_SUCCESS) {
            FATAL_ERROR("Failed to present!");
        }

        previousTime = now;
    }

    // ---- Shut-down -----------------------------------------------------------------------------
    vkDeviceWaitIdle(vars.device);
    // stage: particle systems: destroy
    for (std::vector<VulkanImageAndView>* list : {&vars.textures, &vars.additionalTextures}) {
        for (VulkanImageAndView& texture : *list) {
            vkFreeMemory(vars.device, texture.memory, nullptr);
            vkDestroyImageView(vars.device, texture.view, nullptr);
            vkDestroyImage(vars.device, texture.image, nullptr);
        }
    }
    vkDestroySemaphore(vars.device, renderFinishedSemaphore, nullptr);
    vkDestroySemaphore(vars.device, imageAvailableSemaphore, nullptr);
    vkDestroyFence(vars.device, renderFence, nullptr);
    destroyPipeline(vars, vars.sceneObjectPipeline);
    destroyPipeline(vars, vars.smokeParticlePipeline);
    destroyPipeline(vars, vars.shadowPipeline);
    destroyPipeline(vars, vars.hudPipeline);
    // stage: meshes: destroyGeometryGpuMemory (in loading order, the box last)
    for (HUDGeometry& geometry : vars.hudGeometries) {
        destroyHUDGeometry(vars, geometry);
    }
    // stage: scene objects: destroy
    destroyVulkan(vars);
    // stage: the rest in reverse order of construction (HUD elements, meshes, cameras, PhysicsWorld)
    return 0;
}
