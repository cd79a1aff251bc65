// A course exercise cut down to what its shader files meet: a window on the display DISPLAY names,
// the framework started on it, and one pipeline from the GLSL files named on the command line
// (vertex, then fragment), with one combined image sampler at set 0 binding 0 for the fragment
// stage. It prints "pipeline made" and ends with status 0, or ends as a fatal error ends a course
// exercise: its ERROR line last, status 1.

#include "FrameworkWindow.h"

#include "Forgeline.h"
#include "Vulkan/Diagnostics.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    std::set_terminate(diag::endProcessAfterUncaughtError);
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " VERTEX_SHADER FRAGMENT_SHADER" << std::endl;
        return 2;
    }
    FrameworkWindow caller(256, 256, 2, false, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}}, Validation::STANDARD,
                           FrameworkWindow::Display::INHERITED);
    if (!caller.initFramework()) {
        return 3;
    }
    GfxGraphicsPipelineConfig config;
    config.vertexShader = argv[1];
    config.fragmentShader = argv[2];
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    config.descriptorBindings = {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    const VkPipeline pipeline = gfxCreateGraphicsPipeline(config, false);
    std::cout << "pipeline made" << std::endl;
    gfxDestroyGraphicsPipeline(pipeline);
    gfxDestroyFramework();
    for (const std::string& finding : caller.finish()) {
        std::cout << "validation: " << finding << std::endl;
    }
    return 0;
}
