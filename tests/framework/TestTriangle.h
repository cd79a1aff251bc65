#pragma once
// The triangle that the framework's drawing tests draw: three positions in the middle of the
// window, a vertex shader that passes them on with y flipped to Vulkan's downward axis, and one
// frame that draws them.

#include "Forgeline.h"

inline constexpr float kTriangle[] = {-0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, -0.5f, 0.0f};

inline constexpr const char* kTriangleVertexShader =
    "#version 450\nlayout(location = 0) in vec3 position;\n"
    "void main() { gl_Position = vec4(position.x, -position.y, position.z, 1); }\n";

/// Records the draw of the triangle held in `triangle` (a vertex buffer of kTriangle) with
/// `pipeline` into the frame's command buffer.
inline void recordTriangle(VkPipeline pipeline, VkBuffer triangle)
{
    const VkCommandBuffer commands = gfxGetCurrentCommandBuffer();
    gfxCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &triangle, &offset);
    vkCmdDraw(commands, 3, 1, 0, 0);
}

/// One frame through the framework's frame calls: draws the triangle held in `triangle` with
/// `pipeline`, or draws nothing when `pipeline` is null.
inline void drawTriangleFrame(VkPipeline pipeline, VkBuffer triangle)
{
    gfxWaitForNextSwapchainImage();
    gfxStartRecordingCommands();
    if (pipeline != VK_NULL_HANDLE) recordTriangle(pipeline, triangle);
    gfxEndRecordingCommands();
    gfxPresentCurrentSwapchainImage();
}
