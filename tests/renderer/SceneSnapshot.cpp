// scene_snapshot: draws a small scene through the real renderer into a window and saves a screenshot.
//
//   scene_snapshot <output.ppm> [frames]
//
// On a ground plane stand a generated box with a red texture and a vertex-coloured pyramid read from
// an OBJ file, lit by the game's directional light and casting shadows through the shadow pass. At
// the back of the ground a smoke emitter (the game's GPU particle system) puffs grey smoke up into
// the sky, and three HUD quads sit over the scene: a yellow texture top left, a magenta texture
// bottom right and a flat (white) quad top right. Each frame runs like the game's: particle compute
// after the frame fence, then the shadow pass, then the main pass with the objects, the smoke and
// the HUD. Simulated time advances by a fixed 1/30 s per frame, so the smoke has risen the same way
// on every run. After the given number of frames (default 45) the program prints where its window
// is and where some points of the scene appear on screen, grabs the screen with ImageMagick's
// `import` into a PPM file and shuts down like the game does:
//
//   WINDOW <x> <y> <width> <height>
//   PROBE <name> <x> <y>        (pixels inside the window, for the points named below)

#include "Geometry.h"
#include "HUDElement.h"
#include "PathUtils.h"
#include "SceneContent.h"
#include "SceneObject.h"
#include "ShadowLight.h"
#include "SolidTexture.h"
#include "Vulkan/Diagnostics.h"
#include "Vulkan/FramePasses.h"
#include "Vulkan/Particles.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/Setup.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr float kFrameTime = 1.0f / 30.0f; // simulated seconds per frame

// The smoke emitter stands on the back of the ground, so its smoke rises in front of the sky.
const glm::vec3 kEmitterPosition(0.0f, 0.1f, -5.0f);

// A square pyramid with its base on y = 0, one colour on every vertex (an OBJ colour extension that
// Assimp reads as the first vertex-colour set) and one normal per face.
std::string pyramidObj()
{
    return "# pyramid, base 1.2 x 1.2, height 1.4\n"
           "v -0.6 0 0.6 0.1 0.8 0.2\n"
           "v 0.6 0 0.6 0.1 0.8 0.2\n"
           "v 0.6 0 -0.6 0.1 0.8 0.2\n"
           "v -0.6 0 -0.6 0.1 0.8 0.2\n"
           "v 0 1.4 0 0.1 0.8 0.2\n"
           "vn 0 0.394 0.919\n"
           "vn 0.919 0.394 0\n"
           "vn 0 0.394 -0.919\n"
           "vn -0.919 0.394 0\n"
           "vn 0 -1 0\n"
           "f 1//1 2//1 5//1\n"
           "f 2//2 3//2 5//2\n"
           "f 3//3 4//3 5//3\n"
           "f 4//4 1//4 5//4\n"
           "f 1//5 4//5 3//5\n"
           "f 3//5 2//5 1//5\n";
}

// The game's light, here with its shadow box centred on the origin.
glm::mat4 lightSpaceMatrix()
{
    return shadowLightSpace(shadowLightProjection(), glm::vec3(0.0f));
}

void printProbe(const char* name, const glm::mat4& viewProjection, const glm::vec3& world)
{
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    const int x = static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth);
    const int y = static_cast<int>((ndc.y * 0.5f + 0.5f) * kHeight);
    std::cout << "PROBE " << name << " " << x << " " << y << "\n";
}

// A point given in the HUD's normalised device coordinates (y downward).
void printHudProbe(const char* name, glm::vec2 ndc)
{
    const int x = static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth);
    const int y = static_cast<int>((ndc.y * 0.5f + 0.5f) * kHeight);
    std::cout << "PROBE " << name << " " << x << " " << y << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(diag::endProcessAfterUncaughtError);
    if (argc < 2) {
        std::cerr << "usage: scene_snapshot <output.ppm> [frames]\n";
        return 2;
    }
    const std::string output = argv[1];
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 45;

    VulkanArgs args;
    args.title = "Skidmire scene snapshot";
    args.width = kWidth;
    args.height = kHeight;
    args.background_r = 0.45f;
    args.background_g = 0.6f;
    args.background_b = 0.8f;
    args.fov = 60.0f;
    args.near = 0.1f;
    args.far = 100.0f;
    args.aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);

    VulkanVars vars{};
    initVulkan(vars, args, kSceneDescriptors);
    createAllPipelines(vars);
    vars.hudGeometries.push_back(getHUDRectGeometry(vars)); // at index RECTANGLE

    // The model file, written below the program's directory.
    const std::string assetDir = "scene_snapshot_assets/" + std::to_string(getpid());
    const std::filesystem::path assetPath = appGetExecutableDir() / assetDir;
    std::filesystem::create_directories(assetPath);
    std::ofstream(assetPath / "pyramid.obj") << pyramidObj();

    vars.textures.push_back(createSolidTexture(vars, 0.8f, 0.8f, 0.8f)); // ground
    vars.textures.push_back(createSolidTexture(vars, 0.9f, 0.1f, 0.1f)); // box
    constexpr unsigned kYellowSlot = 2;
    constexpr unsigned kMagentaSlot = 3;
    vars.textures.push_back(createSolidTexture(vars, 0.95f, 0.85f, 0.1f)); // HUD, top left
    vars.textures.push_back(createSolidTexture(vars, 0.8f, 0.1f, 0.8f));   // HUD, bottom right

    std::vector<GeometryData> meshData;
    meshData.push_back(createBoxGeometry(12.0f, 0.2f, 12.0f));
    meshData.push_back(createBoxGeometry(1.5f, 1.5f, 1.5f));
    meshData.push_back(loadModel((assetPath / "pyramid.obj").string()));
    std::filesystem::remove_all(assetPath);
    std::vector<Geometry> meshes;
    for (const GeometryData& data : meshData) {
        meshes.push_back(createAndUploadIntoGpuMemory(vars, data));
    }

    const glm::vec4 noTint(0.0f);
    const glm::vec4 material(1.0f, 1.0f, 0.3f, 16.0f);
    std::vector<SceneObject> objects;
    objects.emplace_back(vars, meshes[0], 0); // ground, top at y = 0.1
    objects.emplace_back(vars, meshes[1], 1); // textured box on the ground
    objects.emplace_back(vars, meshes[2], 0); // vertex-coloured pyramid
    objects[0].configure({0.0f, 0.0f, 0.0f}, noTint, material);
    objects[1].configure({-1.5f, 0.85f, 0.0f}, noTint, material);
    objects[2].configure({2.0f, 0.1f, 0.0f}, noTint, material);
    objects[2].set_rotation(glm::angleAxis(0.3f, glm::vec3(0.0f, 1.0f, 0.0f)));

    // Two HUD elements: the textured corner quads together, the flat quad on its own.
    const glm::vec2 hudSize(0.15f, 0.1f);
    std::vector<HUDGeometryData> texturedQuads = {
        getTexHUDGeometry(TOP_LEFT, glm::vec2(0.0f), hudSize, kYellowSlot, RECTANGLE),
        getTexHUDGeometry(BOTTOM_RIGHT, glm::vec2(0.0f), hudSize, kMagentaSlot, RECTANGLE),
    };
    std::vector<HUDGeometryData> flatQuads = {
        getColoredHUDGeometry(TOP_RIGHT, glm::vec2(0.0f), hudSize, glm::vec3(0.2f, 0.9f, 0.2f), RECTANGLE),
    };
    std::vector<HUDElement> hud;
    hud.emplace_back(vars, texturedQuads);
    hud.emplace_back(vars, flatQuads);

    // The smoke: grey puffs that grow as they rise and live one and a half to two and a half seconds.
    const ShaderInterface particleComputeInterface = makeParticleComputeShaderInterface();
    const std::string particleComputeShaderPath = appLoadShaderFilePath("assets/shaders/particle/particle.spirv.comp");
    ParticleSystem smoke(vars, particleComputeInterface, particleComputeShaderPath.c_str(), 4096, vars.smokeParticlePipeline);
    smoke.configureState({0.1f, 0.2f}, {1.5f, 2.5f}, {-0.1f, 0.1f}, {0.4f, 0.8f}, {0.7f, 0.7f, 0.7f, 1.0f}, {0.4f, 1.0f},
                         600.0f);
    smoke.parameters.emitterPosition = kEmitterPosition;

    const glm::vec3 cameraPosition(0.0f, 5.0f, 8.0f);
    glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(args.fov), args.aspect, args.near, args.far);
    projection[1][1] *= -1.0f; // Vulkan's clip space has y pointing down
    const glm::mat4 view = glm::lookAt(cameraPosition, glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 viewProjection = projection * view;
    const glm::mat4 lightSpace = lightSpaceMatrix();

    VkSemaphoreCreateInfo semaphoreInfo{};
    semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkSemaphore imageAvailable = VK_NULL_HANDLE;
    VkSemaphore renderFinished = VK_NULL_HANDLE;
    VkFence renderFence = VK_NULL_HANDLE;
    VK_CHECK(vkCreateSemaphore(vars.device, &semaphoreInfo, nullptr, &imageAvailable));
    VK_CHECK(vkCreateSemaphore(vars.device, &semaphoreInfo, nullptr, &renderFinished));
    VK_CHECK(vkCreateFence(vars.device, &fenceInfo, nullptr, &renderFence));

    // The game's own begin records of the two passes.
    const VkRenderPassBeginInfo shadowPassBegin = shadowPassBeginInfo(vars);
    VkRenderPassBeginInfo mainPassBegin = mainPassBeginInfo(vars, {args.width, args.height});

    for (int frame = 0; frame < frames && !glfwWindowShouldClose(vars.window); ++frame) {
        glfwPollEvents();
        if (vkWaitForFences(vars.device, 1, &renderFence, VK_TRUE, UINT64_MAX) != VK_SUCCESS ||
            vkResetFences(vars.device, 1, &renderFence) != VK_SUCCESS) {
            FATAL_ERROR("Failed to wait for the render fence!");
        }
        for (SceneObject& object : objects) {
            object.upload_to_gpu(vars, viewProjection, cameraPosition, 0, 0, lightSpace);
        }
        smoke.compute(vars, kFrameTime);
        const VkResult acquired =
            vkAcquireNextImageKHR(vars.device, vars.swapchain, UINT64_MAX, imageAvailable, VK_NULL_HANDLE, &vars.currentImageIndex);
        if (acquired != VK_SUCCESS) {
            FATAL_ERROR("Failed to aquire next swapchain image!");
        }

        VkCommandBuffer cmd = vars.commandBuffer;
        VK_CHECK(vkResetCommandBuffer(cmd, 0));
        VkCommandBufferBeginInfo beginInfo{};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        VK_CHECK(vkBeginCommandBuffer(cmd, &beginInfo));

        vkCmdBeginRenderPass(cmd, &shadowPassBegin, VK_SUBPASS_CONTENTS_INLINE);
        for (SceneObject& object : objects) {
            object.render_to_shadow_map(vars);
        }
        vkCmdEndRenderPass(cmd);

        mainPassBegin.framebuffer = vars.framebuffers[vars.currentImageIndex];
        vkCmdBeginRenderPass(cmd, &mainPassBegin, VK_SUBPASS_CONTENTS_INLINE);
        if (vars.extendedDynamicState3Enabled) {
            vars.cmdSetPolygonMode(cmd, VK_POLYGON_MODE_FILL);
            vars.cmdSetCullMode(cmd, VK_CULL_MODE_BACK_BIT);
        }
        for (SceneObject& object : objects) {
            object.render(vars);
        }
        smoke.render(vars, view, projection);
        for (HUDElement& element : hud) {
            element.render(vars);
        }
        vkCmdEndRenderPass(cmd);
        VK_CHECK(vkEndCommandBuffer(cmd));

        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &imageAvailable;
        submit.pWaitDstStageMask = &waitStage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &renderFinished;
        VK_CHECK(vkQueueSubmit(vars.queue, 1, &submit, renderFence));

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &renderFinished;
        present.swapchainCount = 1;
        present.pSwapchains = &vars.swapchain;
        present.pImageIndices = &vars.currentImageIndex;
        if (vkQueuePresentKHR(vars.queue, &present) != VK_SUCCESS) {
            FATAL_ERROR("Failed to present!");
        }
    }
    vkDeviceWaitIdle(vars.device);

    int windowX = 0, windowY = 0;
    glfwGetWindowPos(vars.window, &windowX, &windowY);
    std::cout << "WINDOW " << windowX << " " << windowY << " " << kWidth << " " << kHeight << "\n";
    printProbe("box_top", viewProjection, {-1.5f, 1.6f, 0.0f});      // faces the light
    printProbe("box_front", viewProjection, {-1.5f, 0.85f, 0.75f});  // faces away from it
    printProbe("ground_shadow", viewProjection, {-3.0f, 0.1f, 0.0f}); // in the box's shadow
    printProbe("ground_lit", viewProjection, {-3.0f, 0.1f, 2.5f});    // beside the shadow
    printProbe("pyramid", viewProjection, {2.0f, 0.5f, 0.3f});
    printProbe("emitter", viewProjection, kEmitterPosition);
    printProbe("smoke", viewProjection, kEmitterPosition + glm::vec3(0.0f, 1.2f, 0.0f)); // risen smoke
    printProbe("sky", viewProjection, kEmitterPosition + glm::vec3(-4.5f, 1.2f, 0.0f)); // beside it, no smoke
    printHudProbe("hud_top_left", texturedQuads[0].position);
    printHudProbe("hud_bottom_right", texturedQuads[1].position);
    printHudProbe("hud_top_right", flatQuads[0].position);
    std::cout.flush();

    // Let the window system show the last presented image before the screen is grabbed.
    glfwPollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string grab = "import -window root -depth 8 ppm:'" + output + "'";
    const int grabbed = std::system(grab.c_str());

    for (VulkanImageAndView& texture : vars.textures) {
        destroySolidTexture(vars, texture);
    }
    vkDestroySemaphore(vars.device, renderFinished, nullptr);
    vkDestroySemaphore(vars.device, imageAvailable, nullptr);
    vkDestroyFence(vars.device, renderFence, nullptr);
    smoke.destroy(vars);
    destroyAllPipelines(vars);
    for (Geometry& mesh : meshes) {
        destroyGeometryGpuMemory(vars, mesh);
    }
    for (HUDGeometry& geometry : vars.hudGeometries) {
        destroyHUDGeometry(vars, geometry);
    }
    for (SceneObject& object : objects) {
        object.destroy(vars);
    }
    destroyVulkan(vars);

    if (grabbed != 0) {
        std::cerr << "screen grab failed: " << grab << "\n";
        return 1;
    }
    return 0;
}
