// Run-time GLSL compilation through glslang, and shader modules from it.

#include "FrameworkTestDevice.h"

#include "Forgeline.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
constexpr const char* kGoodFragment = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1); }\n";
constexpr const char* kSyntaxError = "#version 450\nvoid main() { this is not glsl }\n";
// Parses, but has no entry point: only linking finds that out.
constexpr const char* kNoEntryPoint = "#version 450\nlayout(location = 0) out vec4 color;\nvoid helper() { color = vec4(1); }\n";

class GlslCompilation : public testing::Test {
protected:
    static void SetUpTestSuite() { glslang_initialize_process(); }
    static void TearDownTestSuite() { glslang_finalize_process(); }
};

// stdout of `call`.
template <typename Call>
std::string printedBy(Call call)
{
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}
} // namespace

TEST_F(GlslCompilation, AGoodShaderBecomesSpirv13)
{
    std::vector<uint32_t> words;
    EXPECT_EQ(printedBy([&] { words = compileShaderSourceToSpirv(kGoodFragment, "good.frag", GLSLANG_STAGE_FRAGMENT); }), "");
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[0], 0x07230203u); // SPIR-V magic number
    EXPECT_EQ(words[1], 0x00010300u); // version 1.3
}

TEST_F(GlslCompilation, ASyntaxErrorPrintsTheParseBlock)
{
    std::vector<uint32_t> words{1};
    const std::string printed = printedBy([&] { words = compileShaderSourceToSpirv(kSyntaxError, "broken.frag", GLSLANG_STAGE_FRAGMENT); });
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(printed.rfind("\nERROR:   Failed to parse shader[broken.frag] of kind[GLSLANG_STAGE_FRAGMENT]\n         Log[ERROR: ", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("]\n         Debug-Log["), std::string::npos) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), "]\n");
}

TEST_F(GlslCompilation, ALinkErrorPrintsTheLinkBlockWithTheShaderLogs)
{
    std::vector<uint32_t> words{1};
    const std::string printed = printedBy([&] { words = compileShaderSourceToSpirv(kNoEntryPoint, "nomain.frag", GLSLANG_STAGE_FRAGMENT); });
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(printed.rfind("\nERROR:   Failed to link shader[nomain.frag] of kind[GLSLANG_STAGE_FRAGMENT]\n         Log[", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("\n         Debug-Log["), std::string::npos);
    // The reason is in the program's log, which follows the shader's own two.
    const size_t programLog = printed.find("]\n         Program-Log[");
    ASSERT_NE(programLog, std::string::npos) << printed;
    EXPECT_NE(printed.find("Missing entry point", programLog), std::string::npos) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), "]\n");
}

TEST(GlslStageNames, NameTheKnownStagesAndNumberTheRest)
{
    // The enumeration holds 0 to 15 (its enumerators need four bits): a value outside that, such
    // as -1, is no glslang_stage_t, and converting it is undefined behaviour.
    const std::pair<int, const char*> cases[] = {
        {0, "GLSLANG_STAGE_VERTEX"},   {4, "GLSLANG_STAGE_FRAGMENT"}, {6, "GLSLANG_STAGE_RAYGEN_NV"},
        {13, "GLSLANG_STAGE_MESH_NV"}, {14, "14"},                    {15, "15"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(to_string(static_cast<glslang_stage_t>(value)), name) << value;
    }
}

// Each Vulkan stage compiles as its glslang stage: the stage a failed compilation names.
TEST_F(GlslCompilation, VulkanStagesMapToTheirGlslangStages)
{
    FrameworkTestDevice gpu;
    gpu.handOverToFramework();
    using S = vk::ShaderStageFlagBits;
    const std::pair<S, const char*> cases[] = {
        {S::eVertex, "GLSLANG_STAGE_VERTEX"},
        {S::eTessellationControl, "GLSLANG_STAGE_TESSCONTROL"},
        {S::eTessellationEvaluation, "GLSLANG_STAGE_TESSEVALUATION"},
        {S::eGeometry, "GLSLANG_STAGE_GEOMETRY"},
        {S::eFragment, "GLSLANG_STAGE_FRAGMENT"},
        {S::eCompute, "GLSLANG_STAGE_COMPUTE"},
        {S::eRaygenKHR, "GLSLANG_STAGE_RAYGEN_NV"},
        {S::eIntersectionKHR, "GLSLANG_STAGE_INTERSECT_NV"},
        {S::eAnyHitKHR, "GLSLANG_STAGE_ANYHIT_NV"},
        {S::eClosestHitKHR, "GLSLANG_STAGE_CLOSESTHIT_NV"},
        {S::eMissKHR, "GLSLANG_STAGE_MISS_NV"},
        {S::eCallableKHR, "GLSLANG_STAGE_CALLABLE_NV"},
        {S::eTaskEXT, "GLSLANG_STAGE_TASK_NV"},
        {S::eMeshEXT, "GLSLANG_STAGE_MESH_NV"},
    };
    for (const auto& [caseStage, name] : cases) {
        const auto stage = caseStage; // clang before 16 cannot capture a structured binding
        GfxShaderStageAndModule result;
        const std::string printed =
            printedBy([&] { result = loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(kSyntaxError, "s", stage); });
        EXPECT_NE(printed.find(std::string("of kind[") + name + "]"), std::string::npos) << vk::to_string(stage) << printed;
        // A failed compilation creates nothing and returns the default stage record.
        EXPECT_FALSE(std::get<1>(result));
        EXPECT_EQ(std::get<0>(result).stage, S::eVertex);
        EXPECT_FALSE(std::get<0>(result).module);
        EXPECT_EQ(std::get<0>(result).pName, nullptr);
    }
    gpu.withdrawFromFramework();
}

TEST_F(GlslCompilation, FilesAreAnnouncedAndMissingOnesAreFatal)
{
    FrameworkTestDevice gpu;
    gpu.handOverToFramework();
    TempDir dir;
    const std::string path = dir.write("shader.frag", kGoodFragment).string();

    GfxShaderStageAndModule result;
    const std::string printed =
        printedBy([&] { result = loadShaderFromFileAndCreateShaderModuleAndStageInfo(path, vk::ShaderStageFlagBits::eFragment); });
    EXPECT_EQ(printed.rfind("LOG:     Loading shader file from path[" + path + "]... (in Forgeline.cpp at line #", 0), 0u) << printed;
    const auto& [stageInfo, module] = result;
    ASSERT_TRUE(module);
    EXPECT_EQ(stageInfo.module, module);
    EXPECT_EQ(stageInfo.stage, vk::ShaderStageFlagBits::eFragment);
    EXPECT_STREQ(stageInfo.pName, "main");
    vkDestroyShaderModule(gpu.device(), module, nullptr);

    const std::string missing = (dir.path() / "missing.frag").string();
    std::string message;
    const std::string fatalLine = printedBy([&] {
        try {
            loadShaderFromFileAndCreateShaderModuleAndStageInfo(missing, vk::ShaderStageFlagBits::eFragment);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
    });
    EXPECT_EQ(message, "Unable to load file[" + missing + "].");
    EXPECT_EQ(fatalLine.rfind("ERROR:   Unable to load file[" + missing + "]. (in Forgeline.cpp at line #", 0), 0u) << fatalLine;

    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << gpu.validationFindings().front();
}

TEST_F(GlslCompilation, TaskAndMeshShadersAreRefusedOnADeviceWithoutTheirExtension)
{
    // The compiled words are checked for the stage asked for and against what the device enabled.
    // For SPIR-V 1.3 glslang takes the NV forms of task and mesh shaders, which need
    // VK_NV_mesh_shader: the test device (lavapipe) has neither it nor VK_EXT_mesh_shader, so no
    // module is made and the shader is named with what it lacks. The EXT forms need SPIR-V 1.4, and
    // glslang says so. A fragment shader beside them becomes a module as before.
    FrameworkTestDevice gpu;
    gpu.handOverToFramework();
    const std::string task = "#version 450\n#extension GL_NV_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
                             "void main() { gl_TaskCountNV = 1; }\n";
    const std::string mesh = "#version 450\n#extension GL_NV_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
                             "layout(triangles, max_vertices = 3, max_primitives = 1) out;\n"
                             "void main() { gl_PrimitiveCountNV = 0; }\n";
    using S = vk::ShaderStageFlagBits;
    for (const auto& [caseSource, caseStage] : {std::pair{task, S::eTaskEXT}, std::pair{mesh, S::eMeshEXT}}) {
        const std::string& source = caseSource; // clang before 16 cannot capture a structured binding
        const S stage = caseStage;
        GfxShaderStageAndModule result;
        const std::string printed = printedBy([&] { result = loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(source, "s", stage); });
        EXPECT_EQ(printed.rfind("ERROR:   Shader[s] is rejected: it uses the SPIR-V extension SPV_NV_mesh_shader, which needs the device "
                                "extension VK_NV_mesh_shader that the device did not enable (in Forgeline.cpp at line #",
                                0),
                  0u)
            << vk::to_string(stage) << printed;
        EXPECT_FALSE(std::get<1>(result)) << vk::to_string(stage);
    }
    GfxShaderStageAndModule fragment;
    EXPECT_EQ(printedBy([&] { fragment = loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(kGoodFragment, "f", S::eFragment); }), "");
    ASSERT_TRUE(std::get<1>(fragment));
    vkDestroyShaderModule(gpu.device(), std::get<1>(fragment), nullptr);

    const std::string extMesh = "#version 450\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
                                "layout(triangles, max_vertices = 3, max_primitives = 1) out;\nvoid main() { SetMeshOutputsEXT(0, 0); }\n";
    GfxShaderStageAndModule refused;
    const std::string printed =
        printedBy([&] { refused = loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(extMesh, "ext.mesh", S::eMeshEXT); });
    EXPECT_FALSE(std::get<1>(refused));
    EXPECT_NE(printed.find("shader[ext.mesh] of kind[GLSLANG_STAGE_MESH_NV]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("'GL_EXT_mesh_shader' : not supported for current targeted SPIR-V version"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("entry point"), std::string::npos) << printed;

    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << joined(gpu.validationFindings());
}

// A source without a #version line is read as version 100, the OpenGL ES version, which is no GLSL
// for Vulkan: it fails to compile, as the header says. The same shader with the line compiles.
TEST_F(GlslCompilation, ASourceWithoutAVersionLineFails)
{
    const std::string body = "layout(location = 0) out vec4 color;\nvoid main() { color = vec4(1); }\n";
    std::vector<uint32_t> words{1};
    const std::string printed = printedBy([&] { words = compileShaderSourceToSpirv(body, "versionless.frag", GLSLANG_STAGE_FRAGMENT); });
    EXPECT_TRUE(words.empty());
    // glslang says why: a version-100 (ES) source is too old for SPIR-V.
    EXPECT_EQ(printed.rfind("\nERROR:   Failed to preprocess shader[versionless.frag]", 0), 0u) << printed;
    EXPECT_NE(printed.find("#version"), std::string::npos) << printed;
    EXPECT_FALSE(printedBy([&] { words = compileShaderSourceToSpirv("#version 450\n" + body, "versioned.frag", GLSLANG_STAGE_FRAGMENT); })
                     .size());
    EXPECT_FALSE(words.empty());
}
