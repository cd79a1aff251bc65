// The game's entry point: start-up, frame loop and shut-down in their fixed order. Exactly one frame
// is in flight: one fence, the image-available semaphore and the acquired image's render-finished
// semaphore guard the one command buffer.
//
#include "Controls.h"
#include "Counter.h"
#include "DebugCamera.h"
#include "FollowCamera.h"
#include "HUDElement.h"
#include "Jolt/PhysicsWorld.h"
#include "Projection.h"
#include "Scene.h"
#include "Settings.h"
#include "ShadowLight.h"
#include "SimulationStep.h"
#include "Vulkan/CreationCheck.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/FramePasses.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/Setup.h"
#include "Vulkan/WindowSystemErrors.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <fcntl.h>
#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

// A standard stream that the parent left closed would be handed out as the next file or connection
// the game opens: the X connection would become descriptor 1 and every LOG line would be written
// into it. Each closed one of 0, 1 and 2 is opened on /dev/null instead (open takes the lowest free
// descriptor, so going up from 0 puts each where it belongs).
void openClosedStandardStreamsOnDevNull()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", O_RDWR);
        }
    }
}

} // namespace

int main()
{
    // Assimp's OBJ import reads every model file through a 16 MiB buffer. glibc gives a block that
    // large a mapping of its own and unmaps it when it is freed; after that it takes blocks up to
    // that size from the heap, but gives the heap's top back to the kernel whenever more than twice
    // that lies free there. Either way the next model's buffer lands on fresh pages, which the kernel
    // faults in and clears one by one: some 4,500 page faults more before the first frame. With
    // blocks below 32 MiB (the most glibc's own threshold would reach) taken from the heap, and the
    // heap kept until 256 MiB lie free, the buffer keeps its pages from model to model. The frames
    // make no memory system call, with the two or without them.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    // Before anything opens a file or a connection.
    openClosedStandardStreamsOnDevNull();

    // A fatal error throws and nothing catches it; end the process quietly with a failure status
    // once its ERROR line is out.
    std::set_terminate(diag::endProcessAfterUncaughtError);

    // ---- Start-up ------------------------------------------------------------------------------
    VulkanArgs args;
    parseArgs(args);

    VulkanVars vars{};
    initVulkan(vars, args, kSceneDescriptors);

    createAllPipelines(vars);
    vars.hudGeometries.push_back(getHUDRectGeometry(vars)); // at index RECTANGLE
    // The simulation lives until main returns, so it is destroyed after the renderer.
    PhysicsWorld physicsWorld;

    const glm::mat4 projection =
        appCreatePerspectiveProjectionMatrix(args.fov * 0.017453292f, args.aspect, args.near, args.far);
    DebugCamera debugCamera(projection);
    debugCamera.setYaw(0.0f);
    debugCamera.setPitch(0.0f);
    FollowCamera followCamera(glm::vec3(0.0f, 10.0f, 4.0f), projection);

    GameScene scene;
    loadSceneMeshes(vars, scene);
    loadSceneTextures(vars);
    createSceneObjects(vars, scene);
    addStaticCollisionMeshes(physicsWorld, scene);
    createHudElements(vars, scene);
    createSmokeSystems(vars, scene);
    createCar(physicsWorld, scene);
    SceneObject& carBody = scene.sceneObjects[kCarBodyObject];

    VkSemaphore imageAvailableSemaphore = VK_NULL_HANDLE;
    // One per swapchain image, chosen by the acquired index. A semaphore may be signalled again only
    // once the wait on its last signal has run, and the frame fence says nothing about the previous
    // frame's present, which may not have waited yet. An image is acquired again only once its last
    // present is done with it, so the image's own semaphore is free by then.
    std::vector<VkSemaphore> renderFinishedSemaphores(vars.swapchainImages.size(), VK_NULL_HANDLE);
    VkFence renderFence = VK_NULL_HANDLE;
    // The frame loop cannot run without them: a null fence would be waited on forever.
    constexpr const char* kNoFrameSynchronization = "Failed to create the frame's synchronization objects!";
    VkSemaphoreCreateInfo semaphoreInfo{};
    semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    requireCreated(vkCreateSemaphore(vars.device, &semaphoreInfo, nullptr, &imageAvailableSemaphore), imageAvailableSemaphore,
                   kNoFrameSynchronization);
    for (VkSemaphore& renderFinishedSemaphore : renderFinishedSemaphores) {
        requireCreated(vkCreateSemaphore(vars.device, &semaphoreInfo, nullptr, &renderFinishedSemaphore), renderFinishedSemaphore,
                       kNoFrameSynchronization);
    }
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT; // the first frame's wait must not block
    requireCreated(vkCreateFence(vars.device, &fenceInfo, nullptr, &renderFence), renderFence, kNoFrameSynchronization);

    const VkRenderPassBeginInfo shadowPassBegin = shadowPassBeginInfo(vars);
    // The frame sets the framebuffer of the image it has acquired.
    VkRenderPassBeginInfo mainPassBegin = mainPassBeginInfo(vars, {args.width, args.height});

    glfwSetMouseButtonCallback(vars.window, mouse_callback);
    glfwSetKeyCallback(vars.window, key_callback);

    // The light's shadow box follows the car.
    const glm::mat4 lightProjection = shadowLightProjection();
    const VkPolygonMode polygonModes[] = {VK_POLYGON_MODE_FILL, VK_POLYGON_MODE_LINE};
    const VkCullModeFlags cullModes[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT};

    double previousTime = glfwGetTime();
    RaceState race;
    const RaceClock clock = [] { return glfwGetTime(); };

    // ---- Frame loop ----------------------------------------------------------------------------
    while (!glfwWindowShouldClose(vars.window)) {
        const double now = glfwGetTime();
        glfwPollEvents();
        poll_keys(vars.window);
        double cursorX = 0.0;
        double cursorY = 0.0;
        glfwGetCursorPos(vars.window, &cursorX, &cursorY);
        // X errors reach the game inside these calls; a window destroyed from outside shows here first.
        endRunOnWindowSystemError();

        if (g_reset) {
            g_reset = false;
            physicsWorld.setCarPosition(kCarStartPosition);
            physicsWorld.resetCarHealth();
            resetRaceTiming(race);
        }
        const float dt = static_cast<float>(now - previousTime);
        // After a stall the physics and the smoke move on by a bounded step; the timers keep the clock.
        const float stepDt = simulationStep(dt);
        countDown(race.lapDisplayHold, dt);

        // The debug camera takes the driving keys for itself; the car then coasts.
        physicsWorld.update(g_debug_camera ? 0.0f : g_forward, g_debug_camera ? 0.0f : g_strafe, stepDt, *scene.car);
        if (g_debug_camera) {
            debugCamera.update(cursorX, cursorY, dt, g_forward, g_strafe, g_dragging);
        }
        followCamera.update(carBody.position);

        const glm::mat4 viewProjection =
            g_debug_camera ? debugCamera.getViewProjectionMatrix() : followCamera.getViewProjectionMatrix();
        const glm::mat4 view = g_debug_camera ? debugCamera.getViewMatrix() : followCamera.getViewMatrix();
        const glm::mat4 cameraProjection =
            g_debug_camera ? debugCamera.getProjectionMatrix() : followCamera.getProjectionMatrix();
        const glm::vec3 cameraPosition = g_debug_camera ? debugCamera.getPosition() : followCamera.getPosition();

        countDown(race.splitDisplayTimer, dt);
        const glm::mat4 lightSpace = shadowLightSpace(lightProjection, carBody.position);
        updateCheckpoints(race, carBody.position, clock);

        // The result line tells a lost device from a time-out: the fatal lines are the same.
        if (const VkResult waited = vkWaitForFences(vars.device, 1, &renderFence, VK_TRUE, UINT64_MAX); waited != VK_SUCCESS) {
            VK_REPORT_RESULT(waited);
            FATAL_ERROR("Failed to wait for the render fence!");
        }
        if (const VkResult reset = vkResetFences(vars.device, 1, &renderFence); reset != VK_SUCCESS) {
            VK_REPORT_RESULT(reset);
            FATAL_ERROR("Failed to reset render fence!");
        }
        // The GPU has finished the previous frame: uniform buffers and descriptor sets may change.

        const int drawNormals = g_draw_normals ? 1 : 0;
        const int drawTexcoords = g_draw_texcoords ? 1 : 0;
        for (SceneObject& object : scene.sceneObjects) {
            object.upload_to_gpu(vars, viewProjection, cameraPosition, drawNormals, drawTexcoords, lightSpace);
        }
        for (ParticleSystem& smoke : scene.wheelSmoke) {
            smoke.compute(vars, stepDt);
        }
        scene.engineSmoke->compute(vars, stepDt);

        updateRaceReadouts(vars, race, scene, clock);
        if (advanceVideo(race, dt)) {
            scene.sceneObjects[kVideoScreenObject].upload_texture(vars, kVideoSlotBase + race.videoFrame);
        }

        const VkResult acquired =
            vkAcquireNextImageKHR(vars.device, vars.swapchain, UINT64_MAX, imageAvailableSemaphore, VK_NULL_HANDLE, &vars.currentImageIndex);
        if (acquired != VK_SUCCESS) {
            // The result names the cause: a window resized from outside gives VK_ERROR_OUT_OF_DATE_KHR
            // or VK_SUBOPTIMAL_KHR, and the swapchain is never re-created. Without a time-out,
            // VK_NOT_READY and VK_TIMEOUT (which only a faulty driver or layer returns) acquired no
            // image: the semaphore would never be signalled, and the frame's wait on it never end.
            VK_REPORT_RESULT(acquired);
            endRunIfWindowIsGone(); // a surface lost with a window destroyed from outside
            FATAL_ERROR("Failed to aquire next swapchain image!");
        }

        if (const VkResult reset = vkResetCommandBuffer(vars.commandBuffer, 0); reset != VK_SUCCESS) {
            VK_REPORT_RESULT(reset);
            FATAL_ERROR("Failed to reset the command buffer!");
        }
        VkCommandBufferBeginInfo beginInfo{};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        // A command buffer that is not recording takes no commands, and one not ended cannot be submitted.
        requireSuccess(vkBeginCommandBuffer(vars.commandBuffer, &beginInfo), "Failed to record the frame's command buffer!");

        vkCmdBeginRenderPass(vars.commandBuffer, &shadowPassBegin, VK_SUBPASS_CONTENTS_INLINE);
        for (SceneObject& object : scene.sceneObjects) {
            object.render_to_shadow_map(vars);
        }
        vkCmdEndRenderPass(vars.commandBuffer);

        mainPassBegin.framebuffer = vars.framebuffers[vars.currentImageIndex];
        vkCmdBeginRenderPass(vars.commandBuffer, &mainPassBegin, VK_SUBPASS_CONTENTS_INLINE);
        if (vars.extendedDynamicState3Enabled) {
            vars.cmdSetPolygonMode(vars.commandBuffer, polygonModes[g_polygon_mode_index]);
            vars.cmdSetCullMode(vars.commandBuffer, cullModes[g_culling_index]);
        }
        for (SceneObject& object : scene.sceneObjects) {
            object.render(vars);
        }
        for (ParticleSystem& smoke : scene.wheelSmoke) {
            smoke.render(vars, view, cameraProjection);
        }
        scene.engineSmoke->render(vars, view, cameraProjection);
        if (g_draw_hud) {
            drawRaceHud(vars, race, scene, physicsWorld.getCarHealth(), carBody.position.y);
        }
        vkCmdEndRenderPass(vars.commandBuffer);

        requireSuccess(vkEndCommandBuffer(vars.commandBuffer), "Failed to record the frame's command buffer!");

        VkSemaphore& renderFinishedSemaphore = renderFinishedSemaphores[vars.currentImageIndex];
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
        if (const VkResult submitted = vkQueueSubmit(vars.queue, 1, &submitInfo, renderFence); submitted != VK_SUCCESS) {
            // The fence would never be signalled and the next frame would wait for it forever.
            VK_REPORT_RESULT(submitted);
            FATAL_ERROR("Failed to submit the frame's command buffer!");
        }

        VkPresentInfoKHR presentInfo{};
        presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        presentInfo.waitSemaphoreCount = 1;
        presentInfo.pWaitSemaphores = &renderFinishedSemaphore;
        presentInfo.swapchainCount = 1;
        presentInfo.pSwapchains = &vars.swapchain;
        presentInfo.pImageIndices = &vars.currentImageIndex;
        if (const VkResult presented = vkQueuePresentKHR(vars.queue, &presentInfo); presented != VK_SUCCESS) {
            VK_REPORT_RESULT(presented);
            endRunIfWindowIsGone();
            FATAL_ERROR("Failed to present!");
        }

        previousTime = now;
    }

    // ---- Shut-down -----------------------------------------------------------------------------
    // Nothing may be destroyed while the device still uses it. A lost device has no work left that
    // could use anything, so the tear-down runs; after any other failure the device may still be
    // at work, and the run ends without freeing anything.
    const VkResult idle = vkDeviceWaitIdle(vars.device);
    if (idle != VK_SUCCESS) {
        VK_REPORT_RESULT(idle);
        if (idle != VK_ERROR_DEVICE_LOST) {
            FATAL_ERROR("Failed to wait for the device to finish its work before shut-down!");
        }
    }
    destroySmokeSystems(vars, scene);
    for (std::vector<VulkanImageAndView>* list : {&vars.textures, &vars.additionalTextures}) {
        for (VulkanImageAndView& texture : *list) {
            vkFreeMemory(vars.device, texture.memory, nullptr);
            vkDestroyImageView(vars.device, texture.view, nullptr);
            vkDestroyImage(vars.device, texture.image, nullptr);
        }
    }
    for (VkSemaphore renderFinishedSemaphore : renderFinishedSemaphores) {
        vkDestroySemaphore(vars.device, renderFinishedSemaphore, nullptr);
    }
    vkDestroySemaphore(vars.device, imageAvailableSemaphore, nullptr);
    vkDestroyFence(vars.device, renderFence, nullptr);
    destroyAllPipelines(vars);
    destroySceneMeshes(vars, scene);
    for (HUDGeometry& geometry : vars.hudGeometries) {
        destroyHUDGeometry(vars, geometry);
    }
    destroySceneObjects(vars, scene);
    destroyVulkan(vars);
    // The scene, the cameras and then the physics world go with main's scope, in reverse order.
    // After a lost device the last frames may not have been shown: the run did not end in order.
    return idle == VK_SUCCESS ? EXIT_SUCCESS : EXIT_FAILURE;
}
