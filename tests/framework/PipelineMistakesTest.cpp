// The mistakes a student makes with pipelines: shaders that compile but do not fit the pipeline's
// configuration, and binding a pipeline that has been destroyed. The fatal cases each run in a
// child process of their own (a fatal error terminates GLFW), which makes its whole caller, as
// nothing of a window or a Vulkan device survives a fork; the X server is this process's.

#include "FrameworkWindow.h"
#include "TestTriangle.h"

#include "FatalError.h"
#include "ForgelineState.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
constexpr uint32_t kSize = 256;
constexpr const char* kRedFragment = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1, 0, 0, 1); }\n";

/// The configuration of the test triangle (three floats per vertex at location 0, no descriptors)
/// with the given sources.
GfxGraphicsPipelineConfig triangleConfig(const std::string& vertex, const std::string& fragment)
{
    GfxGraphicsPipelineConfig config;
    config.vertexShader = vertex.c_str();
    config.fragmentShader = fragment.c_str();
    config.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    return config;
}

VkDescriptorSetLayoutBinding binding(uint32_t number, VkDescriptorType type, VkShaderStageFlags stages, uint32_t count = 1)
{
    return {number, type, count, stages, nullptr};
}

/// `body` in a child with an initialised framework on a window of its own; the note holds the
/// validation findings when the body returned normally.
std::optional<ChildOutcome> inChildCaller(const std::function<void(FrameworkWindow&)>& body)
{
    return runInChildWithin(std::chrono::seconds(60), [&] {
        ChildOutcome outcome;
        FrameworkWindow caller(kSize, kSize, 3, false, VkClearColorValue{{0.0f, 0.0f, 1.0f, 1.0f}}, Validation::STANDARD,
                               FrameworkWindow::Display::INHERITED);
        if (!caller.initFramework()) {
            outcome.note = "initialisation failed";
            return outcome;
        }
        outcome.fatal = runCatchingFatal([&] { body(caller); });
        if (outcome.fatal.message.empty()) outcome.note = joined(caller.finish());
        return outcome;
    });
}

constexpr const char* kCreationFailed =
    "Failed to create graphics pipeline. Check console output if there were any problems with shader compilation!";
} // namespace

// A shader that compiles but reads what its pipeline does not give it used to reach the driver,
// which drew nothing or crashed (a sampler without its binding). It is refused by the interface
// check the game applies to its own shaders: a line names the shader and the misfit, then the
// creation's fatal error follows.
TEST(PipelineInterface, AShaderThatDoesNotFitItsConfigurationIsRefusedByName)
{
    const std::string triangleVertex = kTriangleVertexShader;
    const std::string red = kRedFragment;
    const VkShaderStageFlags fragmentStage = VK_SHADER_STAGE_FRAGMENT_BIT;
    struct Case {
        const char* label;
        std::string vertex, fragment;
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        const char* rejected; ///< the shader named in the line
        std::string reason;
    };
    const Case cases[] = {
        {"a vertex input that no attribute feeds",
         "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 1) in vec3 normal;\n"
         "layout(location = 0) out vec3 shade;\nvoid main() { shade = normal; gl_Position = vec4(position, 1); }\n",
         "#version 450\nlayout(location = 0) in vec3 shade;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(shade, 1); }\n",
         {}, "vertex shader from memory", "its vertex stage reads input location 1 ('normal'), which its pipeline gives no vertex attribute"},
        {"a vertex input of integers from a float attribute",
         "#version 450\nlayout(location = 0) in ivec3 position;\nvoid main() { gl_Position = vec4(position, 1); }\n", red, {},
         "vertex shader from memory", "its vertex stage reads input location 0 ('position') as signed integer, where its pipeline delivers float"},
        {"a sampler without its binding", triangleVertex,
         "#version 450\nlayout(set = 0, binding = 1) uniform sampler2D tex;\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = texture(tex, vec2(0.5)); }\n",
         {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, fragmentStage)}, "fragment shader from memory",
         "its fragment stage reads combined image sampler set 0 binding 1 ('tex'), which its pipeline does not have"},
        {"a sampler where the binding is a uniform buffer", triangleVertex,
         "#version 450\nlayout(set = 0, binding = 0) uniform sampler2D tex;\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = texture(tex, vec2(0.5)); }\n",
         {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, fragmentStage)}, "fragment shader from memory",
         "its fragment stage reads combined image sampler set 0 binding 0 ('tex'), where its pipeline has a uniform buffer"},
        {"a uniform buffer given to the vertex stage only", triangleVertex,
         "#version 450\nlayout(set = 0, binding = 0) uniform Colour { vec4 colour; };\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = colour; }\n",
         {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT)}, "fragment shader from memory",
         "which its pipeline gives to other stages only"},
        {"a descriptor of set 1", triangleVertex,
         "#version 450\nlayout(set = 1, binding = 0) uniform Colour { vec4 colour; };\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = colour; }\n",
         {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, fragmentStage)}, "fragment shader from memory",
         "set 1 binding 0 ('Colour'), which its pipeline does not have"},
        {"a push-constant block", triangleVertex,
         "#version 450\nlayout(push_constant) uniform Tint { vec4 tint; };\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = tint; }\n",
         {}, "fragment shader from memory", "its fragment stage reads a 16-byte push-constant block, which its pipeline does not give that stage"},
        {"a fragment input that the vertex stage does not write", triangleVertex,
         "#version 450\nlayout(location = 2) in vec2 uv;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(uv, 0, 1); }\n",
         {}, "fragment shader from memory", "its fragment stage reads input location 2 ('uv'), which the vertex stage does not write"},
    };
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ChildOutcome> outcome = inChildCaller([&](FrameworkWindow&) {
            GfxGraphicsPipelineConfig config = triangleConfig(c.vertex, c.fragment);
            config.descriptorBindings = c.bindings;
            gfxCreateGraphicsPipeline(config, true);
        });
        ASSERT_TRUE(outcome.has_value()) << "the child did not come back";
        EXPECT_EQ(outcome->fatal.message, kCreationFailed);
        const std::string& printed = outcome->fatal.printed;
        const std::string rejection = std::string("ERROR:   Shader[") + c.rejected + "] is rejected: ";
        const size_t line = printed.find(rejection);
        ASSERT_NE(line, std::string::npos) << printed;
        const std::string reason = printed.substr(line + rejection.size(), printed.find(" (in Forgeline.cpp at line #", line) - line - rejection.size());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_NE(printed.find(std::string("ERROR:   ") + kCreationFailed + " (in Forgeline.cpp at line #", line), std::string::npos) << printed;
    }
}

// Shaders a student may well write use less than their configuration offers, or read a binding in
// a way Vulkan allows: each is accepted as it was, with nothing printed, and the validation layer
// has nothing to say about the pipeline either.
TEST(PipelineInterface, ShadersUsingLessThanTheirConfigurationOffersAreAccepted)
{
    const std::string triangleVertex = kTriangleVertexShader;
    const std::string red = kRedFragment;
    const VkShaderStageFlags fragmentStage = VK_SHADER_STAGE_FRAGMENT_BIT;
    const std::string sampling = "#version 450\nlayout(set = 0, binding = 1) uniform sampler2D tex[2];\nlayout(location = 0) out vec4 color;\n"
                                 "void main() { color = texture(tex[0], vec2(0.5)) + texture(tex[1], vec2(0.5)); }\n";
    struct Case {
        const char* label;
        std::string vertex, fragment;
        std::vector<VkVertexInputAttributeDescription> attributes; ///< empty: the triangle's one attribute
        std::vector<VkDescriptorSetLayoutBinding> bindings;
    };
    const Case cases[] = {
        {"a vertex shader reading fewer attributes than the configuration has", triangleVertex, red,
         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 12}}, {}},
        {"shaders that use none of the bindings", triangleVertex, red, {},
         {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT | fragmentStage),
          binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, fragmentStage)}},
        {"combined image samplers of an array longer than the shader reads", triangleVertex, sampling, {},
         {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, fragmentStage), binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, fragmentStage, 4)}},
        {"a uniform buffer of both stages read by the fragment stage only", triangleVertex,
         "#version 450\nlayout(set = 0, binding = 0) uniform Colour { vec4 colour; };\nlayout(location = 0) out vec4 color;\n"
         "void main() { color = colour; }\n",
         {}, {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT | fragmentStage)}},
        // With maintenance4, which the test device enables where it has it (lavapipe has).
        {"a fragment stage reading fewer components than the vertex stage writes",
         "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 0) out vec4 shade;\n"
         "void main() { shade = vec4(position, 1); gl_Position = vec4(position, 1); }\n",
         "#version 450\nlayout(location = 0) in vec2 shade;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(shade, 0, 1); }\n",
         {}, {}},
    };
    FrameworkWindow caller{kSize, kSize, 3, false};
    ASSERT_TRUE(caller.initFramework());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GfxGraphicsPipelineConfig config = triangleConfig(c.vertex, c.fragment);
        if (!c.attributes.empty()) {
            config.vertexBindings = {{0, 20, VK_VERTEX_INPUT_RATE_VERTEX}};
            config.vertexAttributes = c.attributes;
        }
        config.descriptorBindings = c.bindings;
        const FatalOutcome outcome = runCatchingFatal([&] { gfxDestroyGraphicsPipeline(gfxCreateGraphicsPipeline(config, true)); });
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.printed, "");
        EXPECT_TRUE(caller.gpu().validationFindings().empty()) << joined(caller.gpu().validationFindings());
    }
    const auto findings = caller.finish();
    EXPECT_TRUE(findings.empty()) << joined(findings);
}

// A destroyed pipeline's handle names no pipeline any more; a driver would record whatever it
// points to. Binding it is fatal with a line that says so, as is binding no pipeline at all, while
// the built-in pipeline and a live one bind and draw.
TEST(DestroyedPipelines, BindingOneIsFatalAndLivePipelinesBind)
{
    struct Case {
        const char* label;
        std::function<VkPipeline()> pipelineToBind;
        std::string fatal;
    };
    const std::string vertex = kTriangleVertexShader;
    const std::string red = kRedFragment;
    const auto created = [&] { return gfxCreateGraphicsPipeline(triangleConfig(vertex, red), true); };
    const Case cases[] = {
        {"a destroyed pipeline",
         [&] {
             const VkPipeline pipeline = created();
             gfxDestroyGraphicsPipeline(pipeline);
             return pipeline;
         },
         "The VkPipeline passed to gfxCmdBindPipeline has been destroyed with gfxDestroyGraphicsPipeline. Create a pipeline again before "
         "binding it!"},
        {"no pipeline", [] { return VkPipeline(VK_NULL_HANDLE); }, "Invalid VkPipeline passed to gfxCmdBindPipeline"},
        {"the built-in pipeline", [] { return gfxGetBasicPipeline(); }, ""},
        {"a live pipeline", created, ""},
    };
    XvfbDisplay display(1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ChildOutcome> outcome = inChildCaller([&](FrameworkWindow&) {
            const VkPipeline pipeline = c.pipelineToBind();
            const VkBuffer triangle =
                gfxCreateHostCoherentBufferAndUploadData(kTriangle, sizeof(kTriangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
            gfxWaitForNextSwapchainImage();
            gfxStartRecordingCommands();
            const VkCommandBuffer commands = gfxGetCurrentCommandBuffer();
            gfxCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            const VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(commands, 0, 1, &triangle, &offset);
            vkCmdDraw(commands, 3, 1, 0, 0);
            gfxEndRecordingCommands();
            gfxPresentCurrentSwapchainImage();
            gfxDestroyHostCoherentBufferAndItsBackingMemory(triangle); // waits for the frame
            if (pipeline != gfxGetBasicPipeline()) gfxDestroyGraphicsPipeline(pipeline);
        });
        ASSERT_TRUE(outcome.has_value()) << "the child did not come back";
        EXPECT_EQ(outcome->fatal.message, c.fatal);
        if (!c.fatal.empty()) {
            EXPECT_NE(outcome->fatal.printed.find("ERROR:   " + c.fatal + " (in Forgeline.cpp at line #"), std::string::npos)
                << outcome->fatal.printed;
        }
        EXPECT_EQ(outcome->note, "");
    }
}
