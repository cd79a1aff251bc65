// Shader files that cannot become modules end the run with their own message, the file named
// first: files that are no SPIR-V, and valid modules that do not fit the pipeline that runs them.
#include "FatalError.h"
#include "HeadlessVulkan.h"

#include "PathUtils.h"
#include "TempDir.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/Setup.h"
#include "Vulkan/ShaderBlocks.h"
#include "Vulkan/ShaderModuleCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

/// Runs createShaderModule on `path`; returns the ERROR line it printed and checks the exception.
std::string fatalLineFor(VulkanVars& vars, const std::string& path, const std::string& message)
{
    const FatalOutcome outcome = runCatchingFatal([&] { createShaderModule(vars, path); });
    EXPECT_EQ(outcome.message, message) << "for '" << path << "'";
    return outcome.printed;
}

/// `text` as a regular expression that matches only itself.
std::string literal(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

/// An ERROR line of Setup.cpp whose message matches `message` (a regular expression).
std::string setupLine(const std::string& message)
{
    return "ERROR:   " + message + R"( \(in Setup\.cpp at line #\d+\)\n)";
}

TEST(ShaderModule, FilesThatAreNotShadersAreFatal)
{
    HeadlessVulkan renderer;
    TempDir dir;
    const std::string magicOnly("\x03\x02\x23\x07\x00\x00", 6); // the magic number, then half a word

    struct Case {
        const char* name;
        std::string path;
        std::string firstLine; ///< the line naming the file (a regular expression)
        const char* message;
    };
    const auto rejected = [](const std::string& path, const std::string& reason) {
        return "Shader file '" + literal(path) + "' is rejected: " + reason;
    };
    const std::string missing = (dir.path() / "missing.spirv.vert").string();
    const std::string text = dir.write("text.spirv.frag", "#version 450\nvoid main() {}\n").string();
    const std::string empty = dir.write("empty.spirv.frag", "").string();
    const std::string shortFile = dir.write("short.spirv.frag", magicOnly).string();
    const Case cases[] = {
        {"missing file", missing, "Shader file '" + literal(missing) + "' is not a regular file that can be read",
         "Failed to open shader file!"},
        {"empty path from a failed look-up", "", "No shader file was found: the look-up gave an empty path", "Failed to open shader file!"},
        {"a directory", dir.path().string(), "Shader file '" + literal(dir.path().string()) + "' is not a regular file that can be read",
         "Failed to open shader file!"},
        {"text file", text, rejected(text, "not valid SPIR-V for Vulkan 1\\.1: Invalid SPIR-V magic number\\."),
         "Unable to create shader module."},
        {"empty file", empty, rejected(empty, "its 0 bytes are no whole number of 32-bit SPIR-V words"), "Unable to create shader module."},
        {"not a whole number of words", shortFile, rejected(shortFile, "its 6 bytes are no whole number of 32-bit SPIR-V words"),
         "Unable to create shader module."},
    };
    for (const Case& c : cases) {
        const std::string printed = fatalLineFor(renderer.vars(), c.path, c.message);
        const std::regex expected(setupLine(c.firstLine) + setupLine(literal(c.message)));
        EXPECT_TRUE(std::regex_match(printed, expected)) << c.name << ": " << printed;
    }
    EXPECT_TRUE(renderer.validationMessages().empty());
}

/// A layout changed from `layout` by `change`.
PipelineShaderLayout changed(PipelineShaderLayout layout, const std::function<void(PipelineShaderLayout&)>& change)
{
    change(layout);
    return layout;
}

TEST(ShaderModule, AModuleMustFitThePipelineThatRunsIt)
{
    // The game's own shaders against the layouts of their pipelines, each changed in one respect.
    HeadlessVulkan renderer;
    const std::string sceneVertex = "assets/shaders/sceneobject.spirv.vert";
    const std::string sceneFragment = "assets/shaders/sceneobject.spirv.frag";
    const std::string hudVertex = "assets/shaders/HUD/hud.spirv.vert";
    const std::string hudFragment = "assets/shaders/HUD/hud.spirv.frag";
    const std::string particleGeometry = "assets/shaders/particle/particle.spirv.geom";
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);
    const PipelineShaderLayout hud = shaderLayoutOf(SHADERI_hud, sizeof(HUDPushConstants));
    PipelineShaderLayout particles; // the camera block for the geometry stage, points in
    particles.setZeroBindings = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT, nullptr}};
    particles.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    const VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;
    const VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    const VkShaderStageFlagBits geometry = VK_SHADER_STAGE_GEOMETRY_BIT;

    struct Case {
        const char* name;
        std::vector<std::pair<VkShaderStageFlagBits, std::string>> shaders;
        PipelineShaderLayout layout;
        std::string rejectedShader; ///< "" when every module is accepted
        std::string reason;         ///< regular expression
    };
    const Case cases[] = {
        {"scene shaders as the game uses them", {{vertex, sceneVertex}, {fragment, sceneFragment}}, scene, "", ""},
        {"HUD shaders as the game uses them", {{vertex, hudVertex}, {fragment, hudFragment}}, hud, "", ""},
        {"the vertex shader as a fragment shader", {{fragment, sceneVertex}}, scene, sceneVertex, "it has no fragment entry point 'main'"},
        {"a texture binding the pipeline lacks", {{fragment, sceneFragment}},
         changed(scene, [](PipelineShaderLayout& l) { l.setZeroBindings.pop_back(); }), sceneFragment,
         "its fragment stage reads combined image sampler set 0 binding 2 \\('shadowMap'\\), which its pipeline does not have"},
        {"the object block for the vertex stage only", {{fragment, sceneFragment}},
         changed(scene, [](PipelineShaderLayout& l) { l.setZeroBindings[0].stageFlags = VK_SHADER_STAGE_VERTEX_BIT; }), sceneFragment,
         "its fragment stage reads uniform buffer set 0 binding 0 .*, which its pipeline gives to other stages only"},
        {"the texture as a storage image", {{fragment, sceneFragment}},
         changed(scene, [](PipelineShaderLayout& l) { l.setZeroBindings[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE; }),
         sceneFragment, "its fragment stage reads combined image sampler set 0 binding 1 .*, where its pipeline has a storage image"},
        {"no push constants", {{vertex, hudVertex}}, changed(hud, [](PipelineShaderLayout& l) { l.pushConstantRanges.clear(); }), hudVertex,
         "its vertex stage reads a 84-byte push-constant block, which its pipeline does not give that stage"},
        {"push constants short of the block", {{fragment, hudFragment}},
         changed(hud, [](PipelineShaderLayout& l) { l.pushConstantRanges[0].size = 80; }), hudFragment,
         "its fragment stage reads a 84-byte push-constant block, .*"},
        {"a vertex stream the pipeline lacks", {{vertex, sceneVertex}},
         changed(scene, [](PipelineShaderLayout& l) { l.vertexAttributes.pop_back(); }), sceneVertex,
         "its vertex stage reads input location 2 \\('inColorOrTexcoord'\\), which its pipeline gives no vertex attribute"},
        {"integer positions", {{vertex, sceneVertex}},
         changed(scene, [](PipelineShaderLayout& l) { l.vertexAttributes[0].format = VK_FORMAT_R32G32B32_SINT; }), sceneVertex,
         "its vertex stage reads input location 0 \\('inPosition'\\) as float, where its pipeline delivers signed integer"},
        {"the HUD vertex shader before the scene fragment shader", {{vertex, hudVertex}, {fragment, sceneFragment}},
         changed(scene, [&](PipelineShaderLayout& l) { l.pushConstantRanges = hud.pushConstantRanges; }), sceneFragment,
         "its fragment stage reads input location 0 \\('worldPosition'\\) as 3 float components, where the vertex stage writes 2 float"},
        {"the scene vertex shader before the particle geometry shader", {{vertex, sceneVertex}, {geometry, particleGeometry}},
         changed(particles, [&](PipelineShaderLayout& l) { l.vertexAttributes = scene.vertexAttributes; }), particleGeometry,
         "its geometry stage reads input location 0 \\('inColor'\\) as 4 float components, where the vertex stage writes 3 float"},
        {"points taken from triangles", {{geometry, particleGeometry}},
         changed(particles, [](PipelineShaderLayout& l) { l.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; }), particleGeometry,
         "its geometry stage takes points, where its pipeline assembles triangles"},
        {"the particle geometry shader as the game uses it", {{geometry, particleGeometry}}, particles, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<PipelineShaderFile> files;
        for (const auto& [stage, name] : c.shaders) {
            files.push_back({stage, name, appFindShaderFile(name)});
        }
        std::vector<VkShaderModule> modules;
        const FatalOutcome outcome =
            runCatchingFatal([&] { modules = createPipelineShaderModules(renderer.vars(), files, c.layout); });
        if (c.rejectedShader.empty()) {
            EXPECT_EQ(outcome.message, "") << c.name << ": " << outcome.printed;
            EXPECT_EQ(modules.size(), files.size()) << c.name;
        } else {
            const std::string path = appFindShaderFile(c.rejectedShader);
            const std::regex expected(setupLine("Shader file '" + literal(path) + "' is rejected: " + c.reason) +
                                      setupLine(literal("Unable to create shader module.")));
            EXPECT_TRUE(std::regex_match(outcome.printed, expected)) << c.name << ": " << outcome.printed;
            EXPECT_TRUE(modules.empty()) << c.name << ": a rejected pipeline leaves no module";
        }
        for (VkShaderModule module : modules) {
            vkDestroyShaderModule(renderer.vars().device, module, nullptr);
        }
    }
    EXPECT_TRUE(renderer.validationMessages().empty());
}

TEST(ShaderModule, EveryInputAndOutputLiesWithinTheLocationsOfItsStage)
{
    // The smallest limits a device may have. A driver keeps arrays of its stages' locations: a
    // valid module with an output at location 16386 made lavapipe write far past one.
    VkPhysicalDeviceLimits limits{};
    limits.maxVertexInputAttributes = 16;
    limits.maxVertexOutputComponents = 64;
    limits.maxGeometryInputComponents = 64;
    limits.maxGeometryOutputComponents = 64;
    limits.maxFragmentInputComponents = 64;
    limits.maxFragmentOutputAttachments = 4;

    struct Case {
        VkShaderStageFlagBits stage;
        bool output;
        uint32_t location;
        uint32_t locations;
        const char* reason; ///< regular expression; "" when accepted
    };
    const Case cases[] = {
        {VK_SHADER_STAGE_VERTEX_BIT, false, 15, 1, ""},
        {VK_SHADER_STAGE_VERTEX_BIT, false, 16, 1, "its vertex stage uses input location 16 over 1 location\\(s\\), beyond the 16 the device has for its inputs"},
        {VK_SHADER_STAGE_VERTEX_BIT, true, 16386, 1, "its vertex stage uses output location 16386 .*beyond the 16 .* outputs"},
        {VK_SHADER_STAGE_VERTEX_BIT, true, 12, 4, ""},
        {VK_SHADER_STAGE_VERTEX_BIT, true, 13, 4, "its vertex stage uses output location 13 over 4 location\\(s\\), .*"},
        {VK_SHADER_STAGE_GEOMETRY_BIT, false, 16, 1, "its geometry stage uses input location 16 .*"},
        {VK_SHADER_STAGE_FRAGMENT_BIT, true, 3, 1, ""},
        {VK_SHADER_STAGE_FRAGMENT_BIT, true, 4, 1, "its fragment stage uses output location 4 over 1 location\\(s\\), beyond the 4 .*"},
        {VK_SHADER_STAGE_FRAGMENT_BIT, false, 0, 4294967295u, "its fragment stage uses input location 0 over 4294967295 .*"},
        {VK_SHADER_STAGE_COMPUTE_BIT, false, 16386, 1, ""},
    };
    for (const Case& c : cases) {
        ShaderModuleInterface shader;
        shader.stage = c.stage;
        ShaderModuleInterface::Variable variable;
        variable.location = c.location;
        variable.locations = c.locations;
        (c.output ? shader.outputs : shader.inputs).push_back(variable);
        const std::string reason = checkLocationLimits(shader, limits);
        SCOPED_TRACE(std::string(shaderStageName(c.stage)) + (c.output ? " output " : " input ") + std::to_string(c.location));
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_TRUE(std::regex_match(reason, std::regex(c.reason))) << reason;
        }
    }
}

TEST(ShaderModule, EveryGameShaderIsFoundAndAccepted)
{
    HeadlessVulkan renderer;
    const char* shaders[] = {
        "assets/shaders/sceneobject.spirv.vert",          "assets/shaders/sceneobject.spirv.frag",
        "assets/shaders/sceneobject_shadow.spirv.vert",   "assets/shaders/HUD/hud.spirv.vert",
        "assets/shaders/HUD/hud.spirv.frag",              "assets/shaders/particle/particle.spirv.vert",
        "assets/shaders/particle/particle.spirv.geom",    "assets/shaders/particle/particle.spirv.frag",
        "assets/shaders/particle/particle.spirv.comp",
    };
    for (const char* shader : shaders) {
        const VkShaderModule module = createShaderModule(renderer.vars(), appFindShaderFile(shader));
        EXPECT_NE(module, VK_NULL_HANDLE) << shader;
        vkDestroyShaderModule(renderer.vars().device, module, nullptr);
    }
    EXPECT_TRUE(renderer.validationMessages().empty());
}

} // namespace
