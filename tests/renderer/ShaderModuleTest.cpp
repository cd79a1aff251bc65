// Shader files that cannot become modules end the run with their own message, the file named
// first: files that are no SPIR-V, and valid modules that do not fit the pipeline that runs them.
#include "FatalError.h"
#include "GlslToSpirv.h"
#include "HeadlessVulkan.h"

#include "PathUtils.h"
#include "TempDir.h"
#include "Vulkan/Pipelines.h"
#include "Vulkan/ShaderBlocks.h"
#include "Vulkan/ShaderModuleCheck.h"
#include "Vulkan/ShaderModules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

/// Components of glslang's gl_PerVertex output block: position, point size and one clip and one cull
/// distance. The validation layer counts them against the stage's components with the outputs.
constexpr uint32_t kPerVertexComponents = 7;

/// Runs createShaderModule on `path`; returns the ERROR line it printed and checks the exception.
std::string fatalLineFor(VulkanVars& vars, const std::string& path, const std::string& message)
{
    // runCatchingFatal turns the fatal path of createShaderModule into a FatalOutcome the test can
    // inspect. Its message is compared with the expected text here, and its printed ERROR lines
    // are handed back so the caller can match them against a pattern that names the file.
    const FatalOutcome outcome = runCatchingFatal([&] { createShaderModule(vars, path); });
    EXPECT_EQ(outcome.message, message) << "for '" << path << "'";
    return outcome.printed;
}

/// `text` as a regular expression that matches only itself.
std::string literal(const std::string& text)
{
    // Each regular-expression metacharacter is replaced by a backslash and itself, since $& is the
    // whole match. For example, "a.spirv(1)" becomes "a\.spirv\(1\)". Without this, the dots in
    // every shader path would match any character, and brackets in a path would break the pattern.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

/// An ERROR line of ShaderModules.cpp whose message matches `message` (a regular expression).
std::string shaderModulesLine(const std::string& message)
{
    // The pattern is three spaces after "ERROR:", then the message, then the ShaderModules.cpp
    // location with \d+ for any number after '#'. Each pattern ends in \n, so two calls in a row
    // match two printed lines and nothing between them.
    return "ERROR:   " + message + R"( \(in ShaderModules\.cpp at line #\d+\)\n)";
}

// Each case is a path that must end in exactly two ERROR lines. The first names the file, or says
// the look-up gave nothing. The second repeats the exception's message.
TEST(ShaderModule, FilesThatAreNotShadersAreFatal)
{
    HeadlessVulkan renderer;
    TempDir dir;
    // The explicit length of 6 is required: the bytes hold zeros, and the const char* constructor
    // would stop at the first one, leaving 4 bytes, a whole word. Six bytes are one word and two
    // bytes over, which gives the "6 bytes" text below.
    const std::string magicOnly("\x03\x02\x23\x07\x00\x00", 6); // the magic number, then half a word

    struct Case {
        const char* name;
        std::string path;
        // This is already a regular expression: paths inside it are passed through literal, while
        // the rest may use escapes such as "1\\.1".
        std::string firstLine; ///< the line naming the file (a regular expression)
        const char* message;
    };
    // Only the path is escaped here. The reason is taken as a regular expression, so callers
    // escape its own dots themselves, as in "Vulkan 1\\.1" and "magic number\\.".
    const auto rejected = [](const std::string& path, const std::string& reason) {
        return "Shader file '" + literal(path) + "' is rejected: " + reason;
    };
    // Nothing is ever written at this path, so the look-up finds no file at all.
    const std::string missing = (dir.path() / "missing.spirv.vert").string();
    // GLSL source under a SPIR-V name. It is a regular, readable file, so it passes the open
    // checks and is turned down only when its words are validated.
    const std::string text = dir.write("text.spirv.frag", "#version 450\nvoid main() {}\n").string();
    // A file of 0 bytes. The expected reason shows it is refused by the whole-word size check,
    // since no magic number can be read.
    const std::string empty = dir.write("empty.spirv.frag", "").string();
    const std::string shortFile = dir.write("short.spirv.frag", magicOnly).string();
    // Nothing writes to it: a reader that opened it the usual way would wait for ever.
    const std::string fifo = (dir.path() / "fifo.spirv.vert").string();
    // The FIFO must exist for its case to mean anything, so a failed mkfifo stops the test. Mode
    // 0600 lets only the owner read and write it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The first four cases are expected to fail while opening ("Failed to open shader file!"), and
    // the last three after reading ("Unable to create shader module."). The empty path alone has a
    // first line with no file name in it.
    const Case cases[] = {
        {"missing file", missing, "Shader file '" + literal(missing) + "' is not a regular file that can be read",
         "Failed to open shader file!"},
        {"empty path from a failed look-up", "", "No shader file was found: the look-up gave an empty path", "Failed to open shader file!"},
        {"a directory", dir.path().string(), "Shader file '" + literal(dir.path().string()) + "' is not a regular file that can be read",
         "Failed to open shader file!"},
        {"a FIFO", fifo, "Shader file '" + literal(fifo) + "' is not a regular file that can be read", "Failed to open shader file!"},
        {"text file", text, rejected(text, "not valid SPIR-V for Vulkan 1\\.1: Invalid SPIR-V magic number\\."),
         "Unable to create shader module."},
        {"empty file", empty, rejected(empty, "its 0 bytes are no whole number of 32-bit SPIR-V words"), "Unable to create shader module."},
        {"not a whole number of words", shortFile, rejected(shortFile, "its 6 bytes are no whole number of 32-bit SPIR-V words"),
         "Unable to create shader module."},
    };
    // Each case runs on the same HeadlessVulkan device, so the validation check after the loop
    // covers all seven rejections together.
    for (const Case& c : cases) {
        const std::string printed = fatalLineFor(renderer.vars(), c.path, c.message);
        // The first line's pattern is used as given, while the message is escaped, because "Failed
        // to open shader file!" and the module message hold no pattern syntax of their own.
        const std::regex expected(shaderModulesLine(c.firstLine) + shaderModulesLine(literal(c.message)));
        // regex_match must cover the whole printed text, so any extra line, or the two lines in
        // the other order, fails the case.
        EXPECT_TRUE(std::regex_match(printed, expected)) << c.name << ": " << printed;
    }
    // gtest evaluates the streamed front() only when the expectation fails, that is, when the list
    // is non-empty. Reading the first message is therefore never done on an empty vector.
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

/// A layout changed from `layout` by `change`.
PipelineShaderLayout changed(PipelineShaderLayout layout, const std::function<void(PipelineShaderLayout&)>& change)
{
    // The layout is taken by value, so the shared const layouts (scene, hud, particles) stay as
    // they are. Each case gets its own copy with exactly one field changed.
    change(layout);
    return layout;
}

// Each case lists the stages of one pipeline with its layout. A rejected case names the single
// file whose ERROR line is expected. An accepted case must yield one module per file.
TEST(ShaderModule, AModuleMustFitThePipelineThatRunsIt)
{
    // The game's own shaders against the layouts of their pipelines, each changed in one respect.
    HeadlessVulkan renderer;
    // These are names, not paths: the loop resolves each through appFindShaderFile. The expected
    // message for a rejected case uses the resolved path.
    const std::string sceneVertex = "assets/shaders/sceneobject.spirv.vert";
    const std::string sceneFragment = "assets/shaders/sceneobject.spirv.frag";
    const std::string hudVertex = "assets/shaders/HUD/hud.spirv.vert";
    const std::string hudFragment = "assets/shaders/HUD/hud.spirv.frag";
    const std::string particleGeometry = "assets/shaders/particle/particle.spirv.geom";
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);
    // The push-constant size is passed here. The cases below expect the HUD shaders to read an
    // 84-byte block, and shrink the first range to 80 to fall short of it.
    const PipelineShaderLayout hud = shaderLayoutOf(SHADERI_hud, sizeof(HUDPushConstants));
    // Built field by field rather than from shaderLayoutOf: one uniform buffer at set 0 binding 0,
    // seen by the vertex and geometry stages, and a point list. The particle geometry shader takes
    // points.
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
        // The empty string selects the accepted branch of the loop, where the outcome must carry
        // no message.
        std::string rejectedShader; ///< "" when every module is accepted
        // This is appended after "is rejected: " unescaped, so ".*" can stand for the variable
        // names the case does not pin down.
        std::string reason;         ///< regular expression
    };
    // The two mixed-stage cases copy the other pipeline's push constants or vertex attributes into
    // the layout. The only mismatch left is then between the stages themselves, so the named
    // fragment or geometry file is the one refused.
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
         "its fragment stage reads input location 0 \\('worldPosition'\\) component 2, which the vertex stage does not write"},
        {"the scene vertex shader before the particle geometry shader", {{vertex, sceneVertex}, {geometry, particleGeometry}},
         changed(particles, [&](PipelineShaderLayout& l) { l.vertexAttributes = scene.vertexAttributes; }), particleGeometry,
         "its geometry stage reads input location 0 \\('inColor'\\) component 3, which the vertex stage does not write"},
        {"points taken from triangles", {{geometry, particleGeometry}},
         changed(particles, [](PipelineShaderLayout& l) { l.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; }), particleGeometry,
         "its geometry stage takes points, where its pipeline assembles triangles"},
        {"the particle geometry shader as the game uses it", {{geometry, particleGeometry}}, particles, "", ""},
    };
    // Every case starts from an empty module list, so a module from an earlier case cannot satisfy
    // the size or emptiness checks of this one.
    for (const Case& c : cases) {
        std::vector<PipelineShaderFile> files;
        for (const auto& [stage, name] : c.shaders) {
            // The second field is the name given in the case and the third the path found for it.
            // expectStagesCheckedSo passes the path for both.
            files.push_back({stage, name, appFindShaderFile(name)});
        }
        std::vector<VkShaderModule> modules;
        // modules is assigned only if createPipelineShaderModules returns. When it takes the fatal
        // path, the vector stays empty, which is what the rejected branch checks.
        const FatalOutcome outcome =
            runCatchingFatal([&] { modules = createPipelineShaderModules(renderer.vars(), files, c.layout); });
        if (c.rejectedShader.empty()) {
            EXPECT_EQ(outcome.message, "") << c.name << ": " << outcome.printed;
            // One module per stage file, in the order the files were listed.
            EXPECT_EQ(modules.size(), files.size()) << c.name;
        } else {
            const std::string path = appFindShaderFile(c.rejectedShader);
            // The rejected file's path is looked up again so the expected line names exactly what
            // appFindShaderFile gave the loop above.
            const std::regex expected(shaderModulesLine("Shader file '" + literal(path) + "' is rejected: " + c.reason) +
                                      shaderModulesLine(literal("Unable to create shader module.")));
            EXPECT_TRUE(std::regex_match(outcome.printed, expected)) << c.name << ": " << outcome.printed;
            // A pipeline with one bad stage must hand back no modules at all, not the ones made
            // before the bad stage was reached.
            EXPECT_TRUE(modules.empty()) << c.name << ": a rejected pipeline leaves no module";
        }
        // The modules returned belong to the test, which destroys each before the next case, so
        // none outlive the device.
        for (VkShaderModule module : modules) {
            vkDestroyShaderModule(renderer.vars().device, module, nullptr);
        }
    }
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

/// A vertex shader declaring `declarations` whose main runs `body` (which writes what it declares:
/// only what the entry point uses is part of its interface).
std::string vertexShader(const std::string& declarations, const std::string& body)
{
    // The body runs first and gl_Position is written last, so every generated vertex shader writes
    // the position built-in whatever the case declares. Empty declarations and body give a shader
    // with no user outputs.
    return "#version 450\n" + declarations + "\nvoid main() {\n" + body + "\ngl_Position = vec4(0.0);\n}\n";
}

/// A fragment shader declaring `declarations` whose main writes `color` to its one output.
std::string fragmentShader(const std::string& declarations, const std::string& color)
{
    // Every generated fragment shader adds its own output at location 0. Declarations passed in
    // must therefore not put another fragment output there.
    return "#version 450\n" + declarations + "\nlayout(location = 0) out vec4 outColor;\nvoid main() {\noutColor = " + color + ";\n}\n";
}

/// Stages a modder could write, compiled now, and what the checks say of them in one pipeline.
struct StageCase {
    const char* name;
    std::string vertex;
    // An empty string leaves the fragment stage out of the pipeline. A value starting with
    // kAssembly is assembled rather than compiled.
    std::string fragment; ///< "" for a pipeline without one; SPIR-V assembly for what GLSL cannot say (see below)
    PipelineShaderLayout layout;
    // VK_SHADER_STAGE_ALL is no single stage of the three, so it cannot match any file and stands
    // for "every stage accepted".
    VkShaderStageFlagBits rejected; ///< VK_SHADER_STAGE_ALL when every stage is accepted
    std::string reason;             ///< regular expression
    // Placed last with a default so cases of six values leave it out. Only geometry cases give a
    // seventh value.
    std::string geometry = "";      ///< between the two; "" for none
};

/// The first line of a StageCase's shader given as SPIR-V assembly rather than GLSL.
const std::string kAssembly = "; SPIR-V assembly\n";

/// Writes the case's shaders as files, makes the pipeline's modules from them and compares what
/// the checks print with the case.
void expectStagesCheckedSo(HeadlessVulkan& renderer, TempDir& dir, const StageCase& c)
{
    // Every failure inside this helper is reported with the case's name, since one TEST runs many
    // cases through it.
    SCOPED_TRACE(c.name);
    // These four arrays are parallel and in pipeline order (vertex, geometry, fragment). Files are
    // therefore pushed in that order whichever sources the case gives.
    const VkShaderStageFlagBits stages[] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_GEOMETRY_BIT, VK_SHADER_STAGE_FRAGMENT_BIT};
    const glslang_stage_t glslStages[] = {GLSLANG_STAGE_VERTEX, GLSLANG_STAGE_GEOMETRY, GLSLANG_STAGE_FRAGMENT};
    const char* fileNames[] = {"test.spirv.vert", "test.spirv.geom", "test.spirv.frag"};
    const std::string* sources[] = {&c.vertex, &c.geometry, &c.fragment};
    std::vector<PipelineShaderFile> files;
    std::string rejectedPath;
    for (size_t i = 0; i < 3; ++i) {
        const std::string& source = *sources[i];
        // Stages with no source are not part of this pipeline. For example, a case with only a
        // vertex shader builds a one-stage pipeline.
        if (source.empty()) {
            continue;
        }
        // rfind with position 0 looks only at the start of the string, so this is a "starts with"
        // test for the assembly marker line.
        const bool assembly = source.rfind(kAssembly, 0) == 0;
        // The marker line is cut off before assembling. GLSL is compiled for the stage of this
        // slot, and the file name is passed along with the source.
        const std::vector<uint32_t> words =
            assembly ? spirvFromAssembly(source.substr(kAssembly.size())) : spirvFromGlsl(source, glslStages[i], fileNames[i]);
        // ASSERT in this void helper returns from the helper only. The calling test's loop goes on
        // to the next case with the failure recorded.
        ASSERT_FALSE(words.empty()) << source;
        // The file names are the same in every case, so each case overwrites the files of the case
        // before it in the same TempDir.
        const std::string path = dir.write(fileNames[i], spirvFileContent(words)).string();
        files.push_back({stages[i], path, path});
        // Only a stage the case has a source for can become rejectedPath. This is what the
        // ASSERT_NE below relies on.
        if (stages[i] == c.rejected) {
            rejectedPath = path;
        }
    }
    std::vector<VkShaderModule> modules;
    // The same call the game's pipelines would make, with the case's layout. Its fatal path is
    // caught as in fatalLineFor.
    const FatalOutcome outcome = runCatchingFatal([&] { modules = createPipelineShaderModules(renderer.vars(), files, c.layout); });
    if (c.rejected == VK_SHADER_STAGE_ALL) {
        EXPECT_EQ(outcome.message, "") << outcome.printed;
        EXPECT_EQ(modules.size(), files.size());
    } else {
        // A case that expects a stage to be refused but gives no shader for it would otherwise
        // build a pattern with an empty path.
        ASSERT_NE(rejectedPath, "") << "the case has no shader of the stage it expects refused";
        const std::regex expected(shaderModulesLine("Shader file '" + literal(rejectedPath) + "' is rejected: " + c.reason) +
                                  shaderModulesLine(literal("Unable to create shader module.")));
        EXPECT_TRUE(std::regex_match(outcome.printed, expected)) << outcome.printed;
        EXPECT_TRUE(modules.empty());
    }
    for (VkShaderModule module : modules) {
        vkDestroyShaderModule(renderer.vars().device, module, nullptr);
    }
}

// All cases share one renderer and one TempDir. The device's own limits set the boundary cases, so
// the expected texts follow whatever device the test runs on.
TEST(ShaderModule, StagesMeetPerLocationAndComponent)
{
    // Shaders a modder could write, compiled now, against the scene pipeline's layout: Vulkan matches
    // each component an input reads with the component the stage before writes at the same location,
    // whatever the variables that hold them. A changed check must still take the first group.
    HeadlessVulkan renderer;
    TempDir dir;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(renderer.vars().physicalDevice, &properties);
    // The last output component beside the built-ins, and the location past the device's last.
    const uint32_t lastComponent = properties.limits.maxVertexOutputComponents - kPerVertexComponents - 1;
    // With 128 components, this is "30", the location that both boundary cases use.
    const std::string lastOutput = std::to_string(lastComponent / 4);
    // With 128 components, this is "32". Locations 0 to 31 exist, so a vec4 at 32 lies just past
    // the end.
    const std::string pastLastOutput = std::to_string(properties.limits.maxVertexOutputComponents / 4);
    // Splits a component index into location and component. For example, 121 gives
    // "layout(location = 30, component = 1) out float far;".
    const auto outputAt = [](uint32_t component) {
        return "layout(location = " + std::to_string(component / 4) + ", component = " + std::to_string(component % 4) + ") out float far;";
    };
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);

    // VK_SHADER_STAGE_ALL marks a case where every stage must be accepted.
    const VkShaderStageFlagBits none = VK_SHADER_STAGE_ALL;
    const VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;
    const VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    // One vec4 at location 0. Several cases below read part of it, or a location it leaves
    // unwritten.
    const std::string writeVec4 = vertexShader("layout(location = 0) out vec4 v;", "v = vec4(1.0);");
    // An array of two vec4 fills locations 0 and 1, so an input at location 1 lies inside it and
    // one at 2 lies past it.
    const std::string writeArray = vertexShader("layout(location = 0) out vec4 v[2];", "v[0] = vec4(0.0); v[1] = vec4(1.0);");
    // The accepted cases come first, then the refused ones. The last two refused cases put an
    // output just past the device's components and just past its locations.
    const StageCase cases[] = {
        // Accepted: what Vulkan allows.
        {"an input of fewer components than its output", writeVec4, fragmentShader("layout(location = 0) in vec3 v;", "vec4(v, 1.0)"),
         scene, none, ""},
        {"an input at a later location inside an output array", writeArray,
         fragmentShader("layout(location = 1) in vec4 second;", "second"), scene, none, ""},
        {"an input array over two outputs",
         vertexShader("layout(location = 0) out vec2 a;\nlayout(location = 1) out vec2 b;", "a = vec2(0.0); b = vec2(1.0);"),
         fragmentShader("layout(location = 0) in vec2 both[2];", "vec4(both[0], both[1])"), scene, none, ""},
        {"a matrix output read one column at a time", vertexShader("layout(location = 1) out mat3 m;", "m = mat3(2.0);"),
         fragmentShader("layout(location = 3) in vec3 lastColumn;", "vec4(lastColumn, 1.0)"), scene, none, ""},
        {"outputs packed into one location",
         vertexShader("layout(location = 0, component = 0) out vec2 xy;\nlayout(location = 0, component = 2) out float z;\n"
                      "layout(location = 0, component = 3) out float w;",
                      "xy = vec2(0.0); z = 1.0; w = 1.0;"),
         fragmentShader("layout(location = 0) in vec4 xyzw;", "xyzw"), scene, none, ""},
        {"an input of the last components of a location", writeVec4,
         fragmentShader("layout(location = 0, component = 2) in vec2 zw;", "vec4(zw, zw)"), scene, none, ""},
        {"a separate image and sampler on the combined image sampler binding", vertexShader("", ""),
         fragmentShader("layout(set = 0, binding = 1) uniform texture2D image;\nlayout(set = 0, binding = 1) uniform sampler imageSampler;",
                        "texture(sampler2D(image, imageSampler), vec2(0.5))"),
         scene, none, ""},
        {"a matrix vertex input over three attributes", vertexShader("layout(location = 0) in mat3 m;", "const vec3 unused = m[2];"),
         "", scene, none, ""},
        {"an output at the device's last component beside the built-ins", vertexShader(outputAt(lastComponent), "far = 1.0;"), "", scene,
         none, ""},

        // Refused: what Vulkan does not allow.
        {"an input of more components than its output", vertexShader("layout(location = 0) out vec2 v;", "v = vec2(1.0);"),
         fragmentShader("layout(location = 0) in vec3 v;", "vec4(v, 1.0)"), scene, fragment,
         "its fragment stage reads input location 0 \\('v'\\) component 2, which the vertex stage does not write"},
        {"an integer output read as float", vertexShader("layout(location = 0) flat out ivec4 i;", "i = ivec4(1);"),
         fragmentShader("layout(location = 0) in vec4 f;", "f"), scene, fragment,
         "its fragment stage reads input location 0 \\('f'\\) component 0 as float, where the vertex stage writes signed integer \\('i'\\)"},
        {"an unsigned output read as signed", vertexShader("layout(location = 2) flat out uint u;", "u = 1u;"),
         fragmentShader("layout(location = 2) flat in int s;", "vec4(s)"), scene, fragment,
         "its fragment stage reads input location 2 \\('s'\\) component 0 as signed integer, where the vertex stage writes unsigned "
         "integer \\('u'\\)"},
        {"a location the vertex stage does not write", writeVec4, fragmentShader("layout(location = 1) in vec4 w;", "w"), scene, fragment,
         "its fragment stage reads input location 1 \\('w'\\), which the vertex stage does not write"},
        {"an input past the end of an output array", writeArray, fragmentShader("layout(location = 2) in vec4 third;", "third"), scene,
         fragment, "its fragment stage reads input location 2 \\('third'\\), which the vertex stage does not write"},
        {"a component the packed outputs leave out",
         vertexShader("layout(location = 0, component = 0) out vec2 xy;\nlayout(location = 0, component = 3) out float w;",
                      "xy = vec2(0.0); w = 1.0;"),
         fragmentShader("layout(location = 0) in vec4 xyzw;", "xyzw"), scene, fragment,
         "its fragment stage reads input location 0 \\('xyzw'\\) component 2, which the vertex stage does not write"},
        {"a matrix column read wider than it is", vertexShader("layout(location = 0) out mat2 m;", "m = mat2(1.0);"),
         fragmentShader("layout(location = 1) in vec3 column;", "vec4(column, 1.0)"), scene, fragment,
         "its fragment stage reads input location 1 \\('column'\\) component 2, which the vertex stage does not write"},
        {"a separate image on a uniform buffer binding", vertexShader("", ""),
         fragmentShader("layout(set = 0, binding = 0) uniform texture2D image;\nlayout(set = 0, binding = 1) uniform sampler imageSampler;",
                        "texture(sampler2D(image, imageSampler), vec2(0.5))"),
         scene, fragment, "its fragment stage reads sampled image set 0 binding 0 \\('image'\\), where its pipeline has a uniform buffer"},
        {"a combined image sampler on a sampled image binding", vertexShader("", ""),
         fragmentShader("layout(set = 0, binding = 1) uniform sampler2D image;", "texture(image, vec2(0.5))"),
         changed(scene, [](PipelineShaderLayout& l) { l.setZeroBindings[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE; }), fragment,
         "its fragment stage reads combined image sampler set 0 binding 1 \\('image'\\), where its pipeline has a sampled image"},
        {"a matrix vertex input past the attributes", vertexShader("layout(location = 0) in mat3 m;", "const vec3 unused = m[2];"), "",
         changed(scene, [](PipelineShaderLayout& l) { l.vertexAttributes.pop_back(); }), vertex,
         "its vertex stage reads input location 2 \\('m'\\), which its pipeline gives no vertex attribute"},
        // The device keeps arrays of its locations: a valid module beyond them made lavapipe write
        // past their end.
        // The validation layer counts the built-ins' components with the last one an output takes.
        {"an output one component past the last beside the built-ins", vertexShader(outputAt(lastComponent + 1), "far = 1.0;"), "",
         scene, vertex,
         "its vertex stage uses output location " + lastOutput + " \\('far'\\) component " + std::to_string((lastComponent + 1) % 4) +
             ", which with the 7 components of its built-ins takes " + std::to_string(properties.limits.maxVertexOutputComponents + 1) +
             " of the " + std::to_string(properties.limits.maxVertexOutputComponents) + " components the device has for its outputs"},
        {"an output past the device's last location",
         vertexShader("layout(location = " + pastLastOutput + ") out vec4 far;", "far = vec4(1.0);"), "", scene, vertex,
         "its vertex stage uses output location " + pastLastOutput + " \\('far'\\) over 1 location\\(s\\), beyond the " + pastLastOutput +
             " the device has for its outputs"},
    };
    // The cases run in order through one helper that shares the device and the directory.
    for (const StageCase& c : cases) {
        expectStagesCheckedSo(renderer, dir, c);
    }
    // None of the cases may reach the validation layer with a module it would complain of,
    // accepted or refused.
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

/// A fragment shader writing one struct of two colours at `location`, which GLSL cannot declare
/// (its fragment outputs are no structs) but Vulkan takes: each member is an attachment's output.
std::string fragmentStructOutput(uint32_t location)
{
    // The struct's two vec4 members take the given location and the next. With 8 fragment output
    // attachments, location 6 fills 6 and 7 and is accepted, while location 7 puts its second
    // member at 8 and is refused.
    return kAssembly + R"(               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %colors
               OpExecutionMode %main OriginUpperLeft
               OpName %main "main"
               OpName %Colors "Colors"
               OpMemberName %Colors 0 "first"
               OpMemberName %Colors 1 "second"
               OpName %colors "colors"
               OpDecorate %colors Location )" +
           std::to_string(location) + R"(
       %void = OpTypeVoid
   %mainType = OpTypeFunction %void
      %float = OpTypeFloat 32
    %v4float = OpTypeVector %float 4
     %Colors = OpTypeStruct %v4float %v4float
%outputColors = OpTypePointer Output %Colors
     %colors = OpVariable %outputColors Output
        %one = OpConstant %float 1
      %white = OpConstantComposite %v4float %one %one %one %one
       %both = OpConstantComposite %Colors %white %white
       %main = OpFunction %void None %mainType
      %entry = OpLabel
               OpStore %colors %both
               OpReturn
               OpFunctionEnd
)";
}

// The device's output locations and fragment attachments set the boundaries. The cases check that
// each member's location is counted, not just the variable's first.
TEST(ShaderModule, BlocksAndStructsTakeTheLocationsOfTheirMembers)
{
    // Each member of a block or struct takes locations of its own: one after the other from the
    // variable's, unless it names its own, and each element of an array of them alike. Vulkan meets
    // the stages per location and component whatever holds them on either side, so the checks lay
    // the members out as loose variables. Left out, a block past the device's last location reached
    // lavapipe (which writes past the end of its arrays of locations), and loose inputs reading a
    // block's members were refused.
    HeadlessVulkan renderer;
    TempDir dir;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(renderer.vars().physicalDevice, &properties);
    // Whole locations of vertex output. For example, a limit of 128 components gives 32.
    const uint32_t outputs = properties.limits.maxVertexOutputComponents / 4;
    const uint32_t attachments = properties.limits.maxFragmentOutputAttachments;
    // The first of two whole locations that end before the built-ins' components.
    const std::string beforeLast = std::to_string((outputs * 4 - kPerVertexComponents) / 4 - 2);
    // The last location, with 32 locations 31. A two-vec4 block starting there puts its second
    // member at 32, the first location past the end.
    const std::string last = std::to_string(outputs - 1);
    const std::string past = std::to_string(outputs);
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);
    const VkShaderStageFlagBits none = VK_SHADER_STAGE_ALL;
    const VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;
    const VkShaderStageFlagBits geometry = VK_SHADER_STAGE_GEOMETRY_BIT;
    const VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;

    // The block's vec3 takes location 0 and its vec2 location 1, the same slots writeLoose and
    // writeStruct fill.
    const std::string writeBlock = vertexShader("layout(location = 0) out VertexData { vec3 normal; vec2 uv; } vOut;",
                                                "vOut.normal = vec3(0.0); vOut.uv = vec2(1.0);");
    const std::string surface = "struct Surface { vec3 normal; vec2 uv; };\n";
    const std::string writeStruct =
        vertexShader(surface + "layout(location = 0) out Surface surface;", "surface.normal = vec3(0.0); surface.uv = vec2(1.0);");
    // Loose outputs laid out as the block's members, for the case that reads them with an input
    // block.
    const std::string writeLoose = vertexShader("layout(location = 0) out vec3 normal;\nlayout(location = 1) out vec2 uv;",
                                                "normal = vec3(0.0); uv = vec2(1.0);");
    const std::string readLoose =
        fragmentShader("layout(location = 0) in vec3 normal;\nlayout(location = 1) in vec2 uv;", "vec4(normal + uv.xyy, 1.0)");
    const std::string writeColor = vertexShader("layout(location = 0) out vec4 color;", "color = vec4(1.0);");
    const std::string readColor = fragmentShader("layout(location = 0) in vec4 color;", "color");
    // A block of two vec4 at `location` and `location` + 1. This lets one shader test both the
    // last fitting start and the first start that overflows.
    const auto pair = [](const std::string& location) {
        return vertexShader("layout(location = " + location + ") out Pair { vec4 first; vec4 second; } pair;",
                            "pair.first = vec4(0.0); pair.second = vec4(1.0);");
    };
    // A geometry stage reading one block per vertex: the outer array takes no locations.
    const auto geometryReading = [](const std::string& members, const std::string& color) {
        // The outer gIn[] array has one entry per input vertex (three for triangles) and adds no
        // locations. Its members take 0, 1 and so on. The stage's own output is a vec4 at 0, so
        // readColor links after it.
        return "#version 450\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
               "layout(location = 0) in VertexData { " + members + " } gIn[];\nlayout(location = 0) out vec4 color;\n"
               "void main() {\nfor (int i = 0; i < 3; ++i) {\ncolor = " + color + ";\ngl_Position = gl_in[i].gl_Position;\n"
               "EmitVertex();\n}\nEndPrimitive();\n}\n";
    };

    // Accepted and refused cases mix loose variables, blocks and structs on either side. Members
    // past the device's last location are reported by their qualified names, such as
    // 'pair.second'.
    const StageCase cases[] = {
        // Accepted: what Vulkan allows.
        {"loose inputs reading an output block's members", writeBlock, readLoose, scene, none, ""},
        {"loose inputs reading an output struct's members", writeStruct, readLoose, scene, none, ""},
        {"an input block reading loose outputs", writeLoose,
         fragmentShader("layout(location = 0) in VertexData { vec3 normal; vec2 uv; } vIn;", "vec4(vIn.normal + vIn.uv.xyy, 1.0)"), scene,
         none, ""},
        {"a struct input matching a struct output", writeStruct,
         fragmentShader(surface + "layout(location = 0) in Surface surface;", "vec4(surface.normal + surface.uv.xyy, 1.0)"), scene, none,
         ""},
        {"a block whose member names its own location, the next going on from there",
         vertexShader("layout(location = 0) out Spread { vec4 first; layout(location = 3) vec4 far; vec2 next; } spread;",
                      "spread.first = vec4(0.0); spread.far = vec4(1.0); spread.next = vec2(2.0);"),
         fragmentShader("layout(location = 0) in vec4 first;\nlayout(location = 3) in vec4 far;\nlayout(location = 4) in vec2 next;",
                        "first + far + next.xyxy"),
         scene, none, ""},
        {"block members packed into one location read as one vector",
         vertexShader("out Halves { layout(location = 0, component = 0) vec2 xy; layout(location = 0, component = 2) vec2 zw; } halves;",
                      "halves.xy = vec2(0.0); halves.zw = vec2(1.0);"),
         readColor, scene, none, ""},
        {"an array of structs read one member at a time",
         vertexShader("struct Light { vec3 color; float intensity; };\nlayout(location = 0) out Light lights[2];",
                      "lights[0] = Light(vec3(1.0), 1.0); lights[1] = Light(vec3(0.5), 0.5);"),
         fragmentShader("layout(location = 3) in float secondIntensity;", "vec4(secondIntensity)"), scene, none, ""},
        {"a geometry input block per vertex reading loose outputs", writeColor, readColor, scene, none, "",
         geometryReading("vec4 color;", "gIn[i].color")},
        {"an output block ending at the last whole location beside the built-ins", pair(beforeLast), "", scene, none, ""},
        {"a struct fragment output ending at the last attachment", vertexShader("", ""), fragmentStructOutput(attachments - 2), scene,
         none, ""},

        // Refused: past the device's locations, or not what the other stage writes.
        {"an output block past the device's last location", pair(last), "", scene, vertex,
         "its vertex stage uses output location " + past + " \\('pair\\.second'\\) over 1 location\\(s\\), beyond the " + past +
             " the device has for its outputs"},
        {"an output struct past the device's last location",
         vertexShader("struct Pair { vec4 first; mat2 second; };\nlayout(location = " + last + ") out Pair pair;",
                      "pair.first = vec4(0.0); pair.second = mat2(1.0);"),
         "", scene, vertex, "its vertex stage uses output location " + past + " \\('pair\\.second'\\) over 2 location\\(s\\), .*"},
        {"a block member naming a location past the last",
         vertexShader("out Far { layout(location = " + past + ") vec4 beyond; } far;", "far.beyond = vec4(1.0);"), "", scene, vertex,
         "its vertex stage uses output location " + past + " \\('far\\.beyond'\\) over 1 location\\(s\\), .*"},
        {"an array of structs past the last location",
         vertexShader("struct Light { vec4 color; };\nlayout(location = " + last + ") out Light lights[2];",
                      "lights[0].color = vec4(1.0); lights[1].color = vec4(0.0);"),
         "", scene, vertex, "its vertex stage uses output location " + past + " \\('lights\\[1\\]\\.color'\\) over 1 location\\(s\\), .*"},
        {"a struct fragment output past the last attachment", vertexShader("", ""), fragmentStructOutput(attachments - 1), scene, fragment,
         "its fragment stage uses output location " + std::to_string(attachments) + " \\('colors\\.second'\\) over 1 location\\(s\\), "
         "beyond the " + std::to_string(attachments) + " the device has for its outputs"},
        {"a block member read as another kind of number",
         vertexShader("layout(location = 0) out VertexData { vec4 color; flat int id; } vOut;", "vOut.color = vec4(1.0); vOut.id = 1;"),
         fragmentShader("layout(location = 0) in VertexData { vec4 color; flat float id; } vIn;", "vIn.color * vIn.id"), scene, fragment,
         "its fragment stage reads input location 1 \\('vIn\\.id'\\) component 0 as float, where the vertex stage writes signed integer "
         "\\('vOut\\.id'\\)"},
        {"an input block member the vertex stage does not write", writeColor,
         fragmentShader("layout(location = 0) in VertexData { vec4 color; vec4 extra; } vIn;", "vIn.color + vIn.extra"), scene, fragment,
         "its fragment stage reads input location 1 \\('vIn\\.extra'\\), which the vertex stage does not write"},
        {"a loose input after the members of a struct output", writeStruct,
         fragmentShader("layout(location = 2) in vec4 after;", "after"), scene, fragment,
         "its fragment stage reads input location 2 \\('after'\\), which the vertex stage does not write"},
        {"a geometry input block member the vertex stage does not write", writeColor, readColor, scene, geometry,
         "its geometry stage reads input location 1 \\('gIn\\.normal'\\), which the vertex stage does not write",
         geometryReading("vec4 color; vec4 normal;", "gIn[i].color + gIn[i].normal")},
    };
    // The same helper as the other stage tests, so the message patterns and the file names are
    // built identically.
    for (const StageCase& c : cases) {
        expectStagesCheckedSo(renderer, dir, c);
    }
    // Even the cases past the device's locations must be refused before the driver and the layer
    // see them.
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

TEST(ShaderModule, ArraysOfSpecialisationConstantSizeCountAtTheirDefaults)
{
    // Neither the game nor the framework passes specialisation data, so the driver sizes such an
    // array by its constant's default. Counted as one element, a texture array of four read at
    // t[N - 1] crashed lavapipe in pipeline creation, an output array of 5 000 elements made it write
    // over its own stack, and one of two elements was said to write only its first location.
    HeadlessVulkan renderer;
    TempDir dir;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(renderer.vars().physicalDevice, &properties);
    // The device's whole output locations as text, for the 5 000-element case's expected message.
    const std::string outputs = std::to_string(properties.limits.maxVertexOutputComponents / 4);
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);
    const VkShaderStageFlagBits none = VK_SHADER_STAGE_ALL;
    const VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;
    const VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    // N is a specialisation constant whose default is `size`. Binding 1 of the scene layout holds
    // one sampler, per the refused messages below, so a default of 1 fits and 4 does not.
    const auto textures = [](const std::string& size) {
        return fragmentShader("layout(constant_id = 0) const int N = " + size + ";\nlayout(set = 0, binding = 1) uniform sampler2D t[N];",
                              "texture(t[N - 1], vec2(0.5))");
    };
    // N vec4 outputs from location 0, each written in the loop, so all N locations belong to the
    // interface. With a default of 2, locations 0 and 1 are written and 2 is not.
    const auto outputArray = [](const std::string& size) {
        return vertexShader("layout(constant_id = 0) const int N = " + size + ";\nlayout(location = 0) out vec4 v[N];",
                            "for (int i = 0; i < N; ++i) { v[i] = vec4(i); }");
    };
    // Each specialised case is paired with what a literal array of the same size gives, and the
    // expected messages are the same.
    const StageCase cases[] = {
        // Accepted: within the pipeline and the device.
        {"a texture array of a specialisation constant's size its binding holds", vertexShader("", ""), textures("1"), scene, none, ""},
        {"an output array of a specialisation constant's size read whole", outputArray("2"),
         fragmentShader("layout(location = 0) in vec4 v[2];", "v[0] + v[1]"), scene, none, ""},
        {"an input at the last location of such an output array", outputArray("2"),
         fragmentShader("layout(location = 1) in vec4 second;", "second"), scene, none, ""},

        // Refused by name, as the literal arrays are.
        {"a texture array of a specialisation constant's size beyond its binding", vertexShader("", ""), textures("4"), scene, fragment,
         "its fragment stage reads combined image sampler set 0 binding 1 \\('t'\\), as an array of 4 where its pipeline has 1"},
        {"the literal texture array of that size", vertexShader("", ""),
         fragmentShader("layout(set = 0, binding = 1) uniform sampler2D t[4];", "texture(t[3], vec2(0.5))"), scene, fragment,
         "its fragment stage reads combined image sampler set 0 binding 1 \\('t'\\), as an array of 4 where its pipeline has 1"},
        {"an output array of 5 000 elements of a specialisation constant's size", outputArray("5000"), "", scene, vertex,
         "its vertex stage uses output location 0 \\('v'\\) over 5000 location\\(s\\), beyond the " + outputs +
             " the device has for its outputs"},
        {"an input past the end of such an output array", outputArray("2"), fragmentShader("layout(location = 2) in vec4 third;", "third"),
         scene, fragment, "its fragment stage reads input location 2 \\('third'\\), which the vertex stage does not write"},
    };
    // These run like the other stage tests, through expectStagesCheckedSo.
    for (const StageCase& c : cases) {
        expectStagesCheckedSo(renderer, dir, c);
    }
    // The accepted cases go through to module creation, and the refused ones must stop before it.
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

TEST(ShaderModule, AResourceOrStageVariableDecoratedTwiceIsRefused)
{
    // The validator takes two DescriptorSet, Binding or Location decorations on one variable; the
    // checks read the last and lavapipe the first, which crashed it. GLSL's spirv_decorate adds one.
    HeadlessVulkan renderer;
    TempDir dir;
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);
    // The extension is switched on in every shader here, so the once-decorated cases show that
    // enabling it alone causes no refusal.
    const std::string intrinsics = "#extension GL_EXT_spirv_intrinsics : require\n";
    // An empty decoration gives a plain sampler at set 0 binding 1. Otherwise the spirv_decorate
    // call is placed before the layout, giving the variable one more decoration.
    const auto texture = [&](const std::string& decoration) {
        return "#version 450\n" + intrinsics + "layout(location = 0) out vec4 outColor;\n" + decoration +
               " layout(set = 0, binding = 1) uniform sampler2D t;\nvoid main() { outColor = texture(t, vec2(0.5)); }\n";
    };
    // A vertex shader writing one vec4 at location 0 with an extra decoration in front. readV
    // reads it back in the fragment stage.
    const auto output = [&](const std::string& decoration) {
        return "#version 450\n" + intrinsics + decoration + " layout(location = 0) out vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n";
    };
    const std::string readV = fragmentShader("layout(location = 0) in vec4 v;", "v");
    const VkShaderStageFlagBits none = VK_SHADER_STAGE_ALL;
    const VkShaderStageFlagBits vertex = VK_SHADER_STAGE_VERTEX_BIT;
    const VkShaderStageFlagBits fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The two once-decorated cases are accepted. Each refused case adds one decoration of the kind
    // its name gives. Even a second decoration with the value already there is refused.
    const StageCase cases[] = {
        {"a texture decorated once, with the extension on", vertexShader("", ""), texture(""), scene, none, ""},
        {"an output decorated once, with the extension on", output(""), readV, scene, none, ""},
        {"a texture given a second descriptor set", vertexShader("", ""), texture("spirv_decorate(34, 1)"), scene, fragment,
         "it decorates 't' twice with DescriptorSet"},
        {"a texture given the same descriptor set twice", vertexShader("", ""), texture("spirv_decorate(34, 0)"), scene, fragment,
         "it decorates 't' twice with DescriptorSet"},
        {"a texture given a second binding", vertexShader("", ""), texture("spirv_decorate(33, 2)"), scene, fragment,
         "it decorates 't' twice with Binding"},
        // The validator turns down two different locations itself.
        {"an output given its location twice", output("spirv_decorate(30, 0)"), readV, scene, vertex, "it decorates 'v' twice with Location"},
    };
    // Each shader is compiled from GLSL with the intrinsics extension and then checked in a
    // vertex-plus-fragment pipeline.
    for (const StageCase& c : cases) {
        expectStagesCheckedSo(renderer, dir, c);
    }
    // No decorated-twice module may reach the validation layer.
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

/// A vertex shader of SPIR-V assembly with `entryPoints` entry points (the first named "main") and
/// a sampler array of `length`, a 64-bit number, at set 0 binding 1.
std::vector<uint32_t> vertexModule(size_t entryPoints, uint64_t length)
{
    // Int64 is declared because the array length below is a 64-bit constant. This lets lengths
    // beyond 32 bits be written at all.
    std::string assembly = "OpCapability Shader\nOpCapability Int64\nOpMemoryModel Logical GLSL450\n";
    // Every OpEntryPoint names the same %main function under a different name: "main", then
    // "main1", "main2" and so on. Only the count changes from case to case.
    for (size_t i = 0; i < entryPoints; ++i) {
        assembly += "OpEntryPoint Vertex %main \"main" + (i == 0 ? std::string() : std::to_string(i)) + "\"\n";
    }
    // One variable at set 0 binding 1: an array of `length` combined image samplers, its length a
    // 64-bit unsigned constant.
    assembly += "OpName %textures \"textures\"\nOpDecorate %textures DescriptorSet 0\nOpDecorate %textures Binding 1\n"
                "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%ulong = OpTypeInt 64 0\n"
                "%image = OpTypeImage %float 2D 0 0 0 1 Unknown\n%sampled = OpTypeSampledImage %image\n"
                "%length = OpConstant %ulong " + std::to_string(length) + "\n%array = OpTypeArray %sampled %length\n"
                "%pointer = OpTypePointer UniformConstant %array\n%textures = OpVariable %pointer UniformConstant\n"
                "%main = OpFunction %void None %fn\n%entry = OpLabel\nOpReturn\nOpFunctionEnd\n";
    // An assembly failure would give an empty vector, and checkSpirvModule is then handed that.
    return spirvFromAssembly(assembly);
}

/// `words` with debug strings (OpSourceExtension) put in before its OpSource until the module has
/// `bytes` bytes (a multiple of four, at least eight more than it has).
std::vector<uint32_t> paddedTo(std::vector<uint32_t> words, uint64_t bytes)
{
    // The SPIR-V header is five words (magic, version, generator, bound, schema), so the first
    // instruction starts at word 5.
    size_t at = 5;
    // Each instruction's first word holds its opcode in the low 16 bits and its word count in the
    // high 16. Adding the count steps to the next instruction.
    while ((words[at] & 0xFFFF) != 3) { // OpSource, which glslang writes
        at += words[at] >> 16;
    }
    std::vector<uint32_t> padding;
    // The words still needed. For example, a 100-word module padded to 1 048 576 bytes needs 262
    // 144 - 100 = 262 044.
    size_t missing = bytes / 4 - words.size();
    while (missing > 0) {
        // Each instruction holds at most 65535 words; none may be left with fewer than two.
        size_t count = std::min<size_t>(missing, 65535);
        // A leftover of one word could not form an instruction, which needs its opcode word and a
        // string terminator. For 65536 missing, this takes 65534 now and leaves 2 for the next
        // one.
        if (missing - count == 1) {
            count -= 1;
        }
        // The instruction's first word: its word count in the high half and opcode 4 in the low
        // half.
        padding.push_back(static_cast<uint32_t>(count << 16) | 4); // OpSourceExtension
        // Opcode word and terminator aside, the rest of the words are filled with the text.
        padding.insert(padding.end(), count - 2, 0x61616161);       // "aaaa"
        // A zero word ends the literal string, so each instruction's string is well formed.
        padding.push_back(0);                                       // the string's end
        missing -= count;
    }
    // The padding goes before OpSource, leaving every instruction after it in place and only
    // adding bytes to the module.
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), padding.begin(), padding.end());
    return words;
}

// Each limit is probed at its edge with checkSpirvModule alone: accepted at the limit, refused
// just past it with a message giving both numbers.
TEST(ShaderModule, ShadersAreBoundedInSizeEntryPointsAndArrayLengths)
{
    // A 19 MB shader of 100 000 dependent statements made lavapipe recurse until it died and a
    // module of 20 000 entry points kept the validator busy for five minutes; both are refused
    // before the validator sees them. Array lengths are 64-bit numbers: 2^32 + 1 once wrapped to 1.
    const std::vector<uint32_t> small = spirvFromGlsl(fragmentShader("", "vec4(1.0)"), GLSLANG_STAGE_FRAGMENT);
    ASSERT_FALSE(small.empty());
    // The limit as text, for the expected message below.
    const std::string limit = std::to_string(kMostShaderBytes);
    // Exactly kMostShaderBytes is allowed, so a limit compared with ">=" instead of ">" would fail
    // here.
    EXPECT_EQ(checkSpirvModule(paddedTo(small, kMostShaderBytes), VK_SHADER_STAGE_FRAGMENT_BIT), "") << "a shader at the limit";
    // Four bytes, one word, past the limit is the smallest module size that can exceed it.
    EXPECT_EQ(checkSpirvModule(paddedTo(small, kMostShaderBytes + 4), VK_SHADER_STAGE_FRAGMENT_BIT),
              "its " + std::to_string(kMostShaderBytes + 4) + " bytes are more than the " + limit + " a shader may have");

    // Shows that a second entry point and the Int64 length declaration are not refused in
    // themselves.
    EXPECT_EQ(checkSpirvModule(vertexModule(2, 1), VK_SHADER_STAGE_VERTEX_BIT), "") << "two entry points, a 64-bit array length";
    // kMostEntryPoints itself is allowed. The message below puts it at 8.
    EXPECT_EQ(checkSpirvModule(vertexModule(kMostEntryPoints, 1), VK_SHADER_STAGE_VERTEX_BIT), "");
    EXPECT_EQ(checkSpirvModule(vertexModule(kMostEntryPoints + 1, 1), VK_SHADER_STAGE_VERTEX_BIT),
              "it has 9 entry points, more than the 8 a shader may have");
    // The clock starts here so the time covers only the 20 000-entry-point check.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(checkSpirvModule(vertexModule(20000, 1), VK_SHADER_STAGE_VERTEX_BIT),
              "it has 20000 entry points, more than the 8 a shader may have");
    // Refusing a module of this many entry points must take under five seconds, which holds only
    // if the count is checked before heavier work on the module.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // UINT32_MAX is the largest value a 32-bit Vulkan count holds, so an array of that many
    // elements is still accepted.
    EXPECT_EQ(checkSpirvModule(vertexModule(1, UINT32_MAX), VK_SHADER_STAGE_VERTEX_BIT), "") << "the longest a Vulkan count holds";
    // UINT32_MAX + 2 is 4294967297, which is 2^32 + 1. Its low 32 bits alone would read as 1, so
    // the check must compare the full 64-bit value.
    EXPECT_EQ(checkSpirvModule(vertexModule(1, uint64_t(UINT32_MAX) + 2), VK_SHADER_STAGE_VERTEX_BIT),
              "it declares an array of 4294967297 elements, more than the 4294967295 a Vulkan count holds");
}

// One file exactly at the size limit must become a module. One of 1 GiB must be refused quickly,
// with its size in the message.
TEST(ShaderModule, AFileLargerThanAShaderIsRefusedBeforeItIsRead)
{
    // A 1 GiB file was read whole (two minutes, 2.2 GB) before its first word was looked at. Its
    // size is looked at first; a file at the limit is read and becomes a module.
    HeadlessVulkan renderer;
    TempDir dir;
    const std::vector<uint32_t> small = spirvFromGlsl(fragmentShader("", "vec4(1.0)"), GLSLANG_STAGE_FRAGMENT);
    ASSERT_FALSE(small.empty());
    // The padded module is written through spirvFileContent into a SPIR-V file of exactly
    // kMostShaderBytes bytes.
    const std::string atLimit = dir.write("limit.spirv.frag", spirvFileContent(paddedTo(small, kMostShaderBytes))).string();
    // A module at the limit goes through the whole path, from size check to module creation.
    const VkShaderModule module = createShaderModule(renderer.vars(), atLimit);
    EXPECT_NE(module, VK_NULL_HANDLE);
    vkDestroyShaderModule(renderer.vars().device, module, nullptr);

    const std::filesystem::path huge = dir.path() / "huge.spirv.frag";
    // Opening and closing an ofstream creates the file empty, so resize_file has something to
    // extend.
    std::ofstream(huge).close();
    // 2^30 is 1073741824 bytes. Extending the file leaves it sparse, so the test writes nothing
    // and the size check sees the full length.
    std::filesystem::resize_file(huge, uint64_t(1) << 30); // sparse: nothing is written
    // The clock starts here, so reading the file whole would show up in the time below.
    const auto started = std::chrono::steady_clock::now();
    const std::string printed = fatalLineFor(renderer.vars(), huge.string(), "Unable to create shader module.");
    // Five seconds is far less than reading 1 GiB takes, so passing shows the size was checked
    // before the contents were read.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const std::regex expected(shaderModulesLine("Shader file '" + literal(huge.string()) +
                                                "' is rejected: its 1073741824 bytes are more than the 1048576 a shader may have") +
                              shaderModulesLine(literal("Unable to create shader module.")));
    EXPECT_TRUE(std::regex_match(printed, expected)) << printed;
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

/// A compute shader of SPIR-V assembly with a work group of `size` and `sharedFloats` floats of
/// shared memory; `size` written "x y z" for its LocalSize mode, or "builtin x" for the
/// WorkgroupSize built-in of a specialisation constant whose default is x (as glslang makes it).
std::vector<uint32_t> computeModule(const std::string& size, uint32_t sharedFloats)
{
    // rfind at position 0 tests whether `size` starts with "builtin ".
    const bool builtIn = size.rfind("builtin ", 0) == 0;
    std::string assembly = "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\"\n";
    // The built-in form still declares LocalSize 1 1 1, but decorates %size as WorkgroupSize. In
    // SPIR-V the built-in takes precedence, so the check must read the specialisation constant's
    // default instead.
    assembly += builtIn ? "OpExecutionMode %main LocalSize 1 1 1\nOpDecorate %size BuiltIn WorkgroupSize\nOpDecorate %x SpecId 0\n"
                        : "OpExecutionMode %main LocalSize " + size + "\n";
    // The shared array holds `sharedFloats` 32-bit floats, 4 bytes each. For example, a 32768-byte
    // limit gives 8192 floats, and one more is 32772 bytes.
    assembly += "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%uint = OpTypeInt 32 0\n"
                "%v3uint = OpTypeVector %uint 3\n%uint_1 = OpConstant %uint 1\n%length = OpConstant %uint " +
                std::to_string(sharedFloats) + "\n%array = OpTypeArray %float %length\n%pointer = OpTypePointer Workgroup %array\n"
                "%shared = OpVariable %pointer Workgroup\n%zero = OpConstant %uint 0\n%one = OpConstant %float 1\n"
                "%element = OpTypePointer Workgroup %float\n";
    if (builtIn) {
        // substr(8) skips the eight characters of "builtin ", so "builtin 64" gives a constant
        // whose default is 64. The composite makes the work group 64 x 1 x 1.
        assembly += "%x = OpSpecConstant %uint " + size.substr(8) + "\n%size = OpSpecConstantComposite %v3uint %x %uint_1 %uint_1\n";
    }
    // Storing 1.0 into the first shared float makes the entry point use the Workgroup variable, so
    // it counts as shared memory.
    assembly += "%main = OpFunction %void None %fn\n%entry = OpLabel\n%first = OpAccessChain %element %shared %zero\n"
                "OpStore %first %one\nOpReturn\nOpFunctionEnd\n";
    return spirvFromAssembly(assembly);
}

// Every module passes checkSpirvModule first, so each refusal comes from checkPipelineStage's
// comparison with the device's compute limits.
TEST(ShaderModule, AComputeStageFitsTheDevicesWorkGroupAndSharedMemory)
{
    // Not checked before, such a shader reached the driver.
    HeadlessVulkan renderer;
    // The ShaderDevice gets this device's real limits, so the boundary cases follow the device
    // under test.
    ShaderDevice device;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(renderer.vars().physicalDevice, &properties);
    device.limits = properties.limits;
    const VkPhysicalDeviceLimits& limits = device.limits;
    // The device's three maxima formatted as "x x y x z", as every refused message quotes them.
    const std::string sizes = std::to_string(limits.maxComputeWorkGroupSize[0]) + " x " + std::to_string(limits.maxComputeWorkGroupSize[1]) +
                              " x " + std::to_string(limits.maxComputeWorkGroupSize[2]);
    // All of the shared memory, in floats. For example, 32768 bytes gives 8192.
    const uint32_t sharedFloats = limits.maxComputeSharedMemorySize / 4;
    const uint32_t invocations = limits.maxComputeWorkGroupInvocations;
    struct Case {
        const char* name;
        std::string size;
        uint32_t sharedFloats;
        std::string reason; ///< "" when accepted
    };
    // The accepted cases sit exactly on a limit. Each refused case passes one limit by the
    // smallest step the module's form allows: one invocation per dimension, a doubled row, or one
    // more float.
    const Case cases[] = {
        {"the most invocations in one row", std::to_string(invocations) + " 1 1", 1, ""},
        {"all the shared memory", "1 1 1", sharedFloats, ""},
        {"a specialised work group within the limits", "builtin 64", 1, ""},
        {"a row wider than the device's", std::to_string(limits.maxComputeWorkGroupSize[0] + 1) + " 1 1", 1,
         "its compute stage has a work group of " + std::to_string(limits.maxComputeWorkGroupSize[0] + 1) +
             " x 1 x 1, beyond the device's maxComputeWorkGroupSize of " + sizes},
        {"a group deeper than the device's", "1 1 " + std::to_string(limits.maxComputeWorkGroupSize[2] + 1), 1,
         "its compute stage has a work group of 1 x 1 x " + std::to_string(limits.maxComputeWorkGroupSize[2] + 1) +
             ", beyond the device's maxComputeWorkGroupSize of " + sizes},
        {"more invocations than the device's", std::to_string(invocations) + " 2 1", 1,
         "its compute stage has a work group of " + std::to_string(invocations) + " x 2 x 1 (" + std::to_string(2 * invocations) +
             " invocations), beyond the device's maxComputeWorkGroupInvocations of " + std::to_string(invocations)},
        {"a specialised work group wider than the device's", "builtin " + std::to_string(limits.maxComputeWorkGroupSize[0] * 2), 1,
         "its compute stage has a work group of " + std::to_string(limits.maxComputeWorkGroupSize[0] * 2) +
             " x 1 x 1, beyond the device's maxComputeWorkGroupSize of " + sizes},
        {"a float more shared memory than the device's", "1 1 1", sharedFloats + 1,
         "its compute stage shares " + std::to_string(limits.maxComputeSharedMemorySize + 4) +
             " bytes of memory in a work group, beyond the device's maxComputeSharedMemorySize of " +
             std::to_string(limits.maxComputeSharedMemorySize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's size text goes straight into LocalSize, or into the specialisation constant.
        const std::vector<uint32_t> words = computeModule(c.size, c.sharedFloats);
        ASSERT_FALSE(words.empty());
        // The module must be valid on its own, so a failure below is the work group or the shared
        // memory and not the module.
        ASSERT_EQ(checkSpirvModule(words, VK_SHADER_STAGE_COMPUTE_BIT), "");
        ShaderModuleInterface interface;
        // An empty layout, since the compute modules here use no descriptors or push constants.
        // The interface filled by the call is not examined.
        EXPECT_EQ(checkPipelineStage(words, VK_SHADER_STAGE_COMPUTE_BIT, PipelineShaderLayout{}, device, nullptr, interface), c.reason);
    }
}

TEST(ShaderModule, AStageNeedsWhatTheDeviceEnabled)
{
    // Task and mesh shaders need their extension, a geometry shader its feature; on a device without
    // them a module would still be made, and used.
    const std::vector<uint32_t> task = spirvFromGlsl("#version 450\n#extension GL_NV_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
                                                     "void main() { gl_TaskCountNV = 1; }\n",
                                                     GLSLANG_STAGE_TASK, "task");
    const std::vector<uint32_t> geometry = spirvFromGlsl(
        "#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n", GLSLANG_STAGE_GEOMETRY,
        "geometry");
    ASSERT_FALSE(task.empty());
    ASSERT_FALSE(geometry.empty());
    // bare is left as constructed, with no extension or feature set, for the refused cases.
    ShaderDevice bare;
    ShaderDevice meshAndGeometry;
    // The device extension that the task shader's SPV_NV_mesh_shader needs, per the refused
    // message below.
    meshAndGeometry.extensions = {"VK_NV_mesh_shader"};
    // The feature that the geometry shader's Geometry capability needs.
    meshAndGeometry.features.geometryShader = VK_TRUE;
    EXPECT_EQ(checkDeviceSupport(task, meshAndGeometry), "");
    EXPECT_EQ(checkDeviceSupport(geometry, meshAndGeometry), "");
    // On bare, the task shader is refused for its SPIR-V extension, and the message names both the
    // SPIR-V extension and the device extension.
    EXPECT_EQ(checkDeviceSupport(task, bare),
              "it uses the SPIR-V extension SPV_NV_mesh_shader, which needs the device extension VK_NV_mesh_shader that the device did "
              "not enable");
    // On bare, the geometry shader is refused for its capability, and the message names the
    // capability and the feature.
    EXPECT_EQ(checkDeviceSupport(geometry, bare),
              "it uses the capability Geometry, which needs the device feature geometryShader that the device did not enable");
    // A plain fragment shader needs nothing beyond core, so even bare accepts it.
    EXPECT_EQ(checkDeviceSupport(spirvFromGlsl(fragmentShader("", "vec4(1.0)"), GLSLANG_STAGE_FRAGMENT), bare), "");
}

// The flag on the renderer's vars decides the case. A vec4 read as vec2 is accepted with it and
// refused without it, while a full read and a read of packed outputs pass either way.
TEST(ShaderModule, AVectorReadAsFewerComponentsNeedsMaintenance4)
{
    // Vulkan lets an input read fewer components of a vector output only with maintenance4, which
    // the game enables where the device has it (lavapipe has).
    HeadlessVulkan renderer;
    TempDir dir;
    // The accepted first case depends on the flag being on, so the test stops when the device did
    // not enable it.
    ASSERT_TRUE(renderer.vars().maintenance4Enabled) << "the game's device enables maintenance4 where it has it";
    const PipelineShaderLayout scene = shaderLayoutOf(SHADERI_standard);
    const std::string writeVec4 = vertexShader("layout(location = 0) out vec4 v;", "v = vec4(1.0);");
    // The vertex stage writes four components at location 0, and the fragment stage reads the
    // first two.
    const StageCase fewer = {"a vec4 read as a vec2", writeVec4, fragmentShader("layout(location = 0) in vec2 v;", "vec4(v, v)"), scene,
                             VK_SHADER_STAGE_ALL, ""};
    expectStagesCheckedSo(renderer, dir, fewer);

    // The flag is turned off on this renderer only, for the three cases that follow, and it is set
    // back before the test ends.
    renderer.vars().maintenance4Enabled = false;
    // A copy of the accepted case, differing only in name, expected stage and reason, so the
    // shaders are the same as in the accepted run.
    StageCase refused = fewer;
    refused.name = "a vec4 read as a vec2 without maintenance4";
    refused.rejected = VK_SHADER_STAGE_FRAGMENT_BIT;
    refused.reason = "its fragment stage reads input location 0 \\('v'\\) as 2 of the 4 components the vertex stage writes \\('v'\\), "
                     "which needs the device feature maintenance4 that the device did not enable";
    expectStagesCheckedSo(renderer, dir, refused);
    // Reading all four written components needs no feature, so this case passes with the flag off.
    const StageCase whole = {"a vec4 read whole without maintenance4", writeVec4, fragmentShader("layout(location = 0) in vec4 v;", "v"),
                             scene, VK_SHADER_STAGE_ALL, ""};
    expectStagesCheckedSo(renderer, dir, whole);
    // Two vec2 outputs fill components 0 to 3 of location 0, and the vec4 input reads them all. No
    // component written is left unread, so this is accepted without the feature.
    const StageCase packed = {"packed outputs read as one vec4 without maintenance4",
                              vertexShader("layout(location = 0, component = 0) out vec2 xy;\nlayout(location = 0, component = 2) out vec2 zw;",
                                           "xy = vec2(0.0); zw = vec2(1.0);"),
                              fragmentShader("layout(location = 0) in vec4 xyzw;", "xyzw"), scene, VK_SHADER_STAGE_ALL, ""};
    expectStagesCheckedSo(renderer, dir, packed);
    // Restored so the renderer ends as the game's device would set it.
    renderer.vars().maintenance4Enabled = true;
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

// The interfaces are built by hand, since no module is compiled: a vertex output, and one fragment
// input per case.
TEST(ShaderModule, WideNumbersTakeTwoComponentsAndTheirWidthMustMatch)
{
    // Interfaces as reflection gives them (a device without 64-bit floats cannot take such modules):
    // a dvec3 fills one location and half the next.
    using Variable = ShaderModuleInterface::Variable;
    // Fills only stage, outputs and inputs. The rest of the interface keeps its defaults.
    const auto interfaceOf = [](VkShaderStageFlagBits stage, std::vector<Variable> outputs, std::vector<Variable> inputs) {
        ShaderModuleInterface shader;
        shader.stage = stage;
        shader.outputs = std::move(outputs);
        shader.inputs = std::move(inputs);
        return shader;
    };
    // Three 64-bit floats are six 32-bit components: all four at location 0, and components 0 and
    // 1 at location 1. Hence a double at location 1 component 0 is written, while component 2 is
    // not.
    const Variable dvec3Out{0, 0, ShaderNumberKind::FLOAT, 64, 3, 2, "d"};
    struct Case {
        const char* name;
        Variable input;
        const char* reason; ///< regular expression; "" when accepted
    };
    // Two cases read what the dvec3 holds, one reads a slot it leaves empty, and one reads its
    // location at 32-bit width.
    const Case cases[] = {
        {"its third double at the next location", {1, 0, ShaderNumberKind::FLOAT, 64, 1, 1, "z"}, ""},
        {"its first two doubles", {0, 0, ShaderNumberKind::FLOAT, 64, 2, 1, "xy"}, ""},
        {"a fourth double it does not hold", {1, 2, ShaderNumberKind::FLOAT, 64, 1, 1, "w"},
         "its fragment stage reads input location 1 \\('w'\\) component 2, which the vertex stage does not write"},
        {"its halves read as floats", {0, 0, ShaderNumberKind::FLOAT, 32, 4, 1, "f"},
         "its fragment stage reads input location 0 \\('f'\\) component 0 as float, where the vertex stage writes 64-bit float \\('d'\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vertex interface has only outputs and the fragment interface only inputs, so each
        // case checks just this one link.
        const std::string reason = checkStageLink(interfaceOf(VK_SHADER_STAGE_VERTEX_BIT, {dvec3Out}, {}),
                                                  interfaceOf(VK_SHADER_STAGE_FRAGMENT_BIT, {}, {c.input}), true);
        // c.reason is a const char*, so it is wrapped in a std::string to test for the empty text
        // that marks an accepted case.
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_TRUE(std::regex_match(reason, std::regex(c.reason))) << reason;
        }
    }
}

// Each source is compiled for one stage, then checked against its own stage, against
// VK_SHADER_STAGE_ALL and against a stage it is not.
TEST(ShaderModule, EveryStageTheFrameworkCompilesIsKnownByItsStage)
{
    // The framework's GLSL path compiles for all fourteen glslang stages and checks the words for the
    // stage it was asked for. With SPIR-V 1.3, task, mesh and ray tracing shaders come in their NV
    // forms (the EXT forms need SPIR-V 1.4, which glslang says itself).
    const std::string task = "#version 450\n#extension GL_NV_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
                             "void main() { gl_TaskCountNV = 1; }\n";
    const std::string mesh = "#version 450\n#extension GL_NV_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
                             "layout(triangles, max_vertices = 3, max_primitives = 1) out;\n"
                             "void main() { gl_PrimitiveCountNV = 0; }\n";
    const std::string raygen = "#version 460\n#extension GL_NV_ray_tracing : require\n"
                               "layout(location = 0) rayPayloadNV vec4 payload;\nvoid main() { payload = vec4(1.0); }\n";
    const std::string miss = "#version 460\n#extension GL_NV_ray_tracing : require\n"
                             "layout(location = 0) rayPayloadInNV vec4 payload;\nvoid main() { payload = vec4(0.0); }\n";
    struct Case {
        const char* name;
        std::string source;
        glslang_stage_t compiledAs;
        VkShaderStageFlagBits stage;
        VkShaderStageFlagBits otherStage; ///< a stage it is not
        const char* otherReason;
    };
    // Each case names an other stage whose entry point the module lacks, and the expected message
    // names that stage.
    const Case cases[] = {
        {"a task shader", task, GLSLANG_STAGE_TASK, VK_SHADER_STAGE_TASK_BIT_EXT, VK_SHADER_STAGE_MESH_BIT_EXT,
         "it has no mesh entry point 'main'"},
        {"a mesh shader", mesh, GLSLANG_STAGE_MESH, VK_SHADER_STAGE_MESH_BIT_EXT, VK_SHADER_STAGE_TASK_BIT_EXT,
         "it has no task entry point 'main'"},
        {"a ray generation shader", raygen, GLSLANG_STAGE_RAYGEN, VK_SHADER_STAGE_RAYGEN_BIT_KHR, VK_SHADER_STAGE_COMPUTE_BIT,
         "it has no compute entry point 'main'"},
        {"a miss shader", miss, GLSLANG_STAGE_MISS, VK_SHADER_STAGE_MISS_BIT_KHR, VK_SHADER_STAGE_CALLABLE_BIT_KHR,
         "it has no callable entry point 'main'"},
        {"a fragment shader", fragmentShader("", "vec4(1.0)"), GLSLANG_STAGE_FRAGMENT, VK_SHADER_STAGE_FRAGMENT_BIT,
         VK_SHADER_STAGE_TASK_BIT_EXT, "it has no task entry point 'main'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> words = spirvFromGlsl(c.source, c.compiledAs, c.name);
        ASSERT_FALSE(words.empty());
        // The module is accepted for the stage it was compiled for.
        EXPECT_EQ(checkSpirvModule(words, c.stage), "");
        // VK_SHADER_STAGE_ALL is also accepted, so no stage is required of the module.
        EXPECT_EQ(checkSpirvModule(words, VK_SHADER_STAGE_ALL), "");
        // A stage the module has no entry point for is refused, with that stage named in the
        // message.
        EXPECT_EQ(checkSpirvModule(words, c.otherStage), c.otherReason);
        ShaderModuleInterface interface;
        std::string reason;
        // Reflection must succeed, and it must report the stage the module was made for.
        EXPECT_TRUE(reflectShaderModule(words, c.stage, interface, reason)) << reason;
        EXPECT_EQ(interface.stage, c.stage);
    }
    const std::vector<uint32_t> extMesh =
        spirvFromGlsl("#version 450\n#extension GL_EXT_mesh_shader : require\nvoid main() {}\n", GLSLANG_STAGE_MESH, "EXT mesh shader");
    // An empty result means glslang refused the EXT mesh shader at this SPIR-V version. A
    // non-empty one tells the maintainer to add EXT cases.
    EXPECT_TRUE(extMesh.empty()) << "glslang now makes EXT mesh shaders for SPIR-V 1.3: add them to the cases";
}

// checkLocationLimits is tested directly on a hand-built interface of one variable, with every
// limit at its smallest, so the numbers are fixed and not the device's.
TEST(ShaderModule, EveryInputAndOutputLiesWithinTheLocationsOfItsStage)
{
    // The smallest limits a device may have. A driver keeps arrays of its stages' locations: a
    // valid module with an output at location 16386 made lavapipe write far past one.
    VkPhysicalDeviceLimits limits{};
    // Sixteen vertex input attributes: locations 0 to 15.
    limits.maxVertexInputAttributes = 16;
    // 64 components are 16 output locations. The built-ins are not part of the interface here, so
    // all 16 are usable.
    limits.maxVertexOutputComponents = 64;
    limits.maxGeometryInputComponents = 64;
    limits.maxGeometryOutputComponents = 64;
    limits.maxFragmentInputComponents = 64;
    // Four fragment outputs: locations 0 to 3.
    limits.maxFragmentOutputAttachments = 4;

    struct Case {
        VkShaderStageFlagBits stage;
        bool output;
        uint32_t location;
        uint32_t locations;
        const char* reason; ///< regular expression; "" when accepted
    };
    // Location plus count is checked against each limit. For example, 12 over 4 ends at 15 and
    // fits, while 13 over 4 reaches 16 and does not. A compute stage has no locations, so 16386
    // passes there.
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
    // A fresh interface per case holds just the one variable, as input or output as the case says.
    for (const Case& c : cases) {
        ShaderModuleInterface shader;
        shader.stage = c.stage;
        ShaderModuleInterface::Variable variable;
        variable.location = c.location;
        variable.locations = c.locations;
        (c.output ? shader.outputs : shader.inputs).push_back(variable);
        // Only the location and count are set, so the kind and width of the variable play no part
        // in this check.
        const std::string reason = checkLocationLimits(shader, limits);
        // The trace names the stage, direction and location, since the cases have no names of
        // their own.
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
    // These are the files the game loads, resolved the same way it finds them.
    const char* shaders[] = {
        "assets/shaders/sceneobject.spirv.vert",          "assets/shaders/sceneobject.spirv.frag",
        "assets/shaders/sceneobject_shadow.spirv.vert",   "assets/shaders/HUD/hud.spirv.vert",
        "assets/shaders/HUD/hud.spirv.frag",              "assets/shaders/particle/particle.spirv.vert",
        "assets/shaders/particle/particle.spirv.geom",    "assets/shaders/particle/particle.spirv.frag",
        "assets/shaders/particle/particle.spirv.comp",
    };
    for (const char* shader : shaders) {
        // The path found by appFindShaderFile goes straight to createShaderModule, so a missing or
        // rejected file takes the fatal path and fails the test.
        const VkShaderModule module = createShaderModule(renderer.vars(), appFindShaderFile(shader));
        EXPECT_NE(module, VK_NULL_HANDLE) << shader;
        // Each module is destroyed at once, so the final check sees only what creation itself
        // caused.
        vkDestroyShaderModule(renderer.vars().device, module, nullptr);
    }
    EXPECT_TRUE(renderer.validationMessages().empty()) << renderer.validationMessages().front();
}

} // namespace
