// Shader files that cannot become modules end the run with their own message.
#include "FatalError.h"
#include "HeadlessVulkan.h"

#include "PathUtils.h"
#include "TempDir.h"
#include "Vulkan/Setup.h"

#include <gtest/gtest.h>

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

TEST(ShaderModule, FilesThatAreNotShadersAreFatal)
{
    HeadlessVulkan renderer;
    TempDir dir;
    const std::string magicOnly("\x03\x02\x23\x07\x00\x00", 6); // the magic number, then half a word

    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", (dir.path() / "missing.spirv.vert").string(), "Failed to open shader file!"},
        {"empty path from a failed look-up", "", "Failed to open shader file!"},
        {"a directory", dir.path().string(), "Failed to open shader file!"},
        {"text file", dir.write("text.spirv.frag", "#version 450\nvoid main() {}\n").string(), "Unable to create shader module."},
        {"empty file", dir.write("empty.spirv.frag", "").string(), "Unable to create shader module."},
        {"not a whole number of words", dir.write("short.spirv.frag", magicOnly).string(), "Unable to create shader module."},
    };
    for (const Case& c : cases) {
        const std::string line = fatalLineFor(renderer.vars(), c.path, c.message);
        const std::regex expected("ERROR:   " + std::regex_replace(std::string(c.message), std::regex(R"([.!])"), R"(\$&)") +
                                  R"( \(in Setup\.cpp at line #\d+\)\n)");
        EXPECT_TRUE(std::regex_match(line, expected)) << c.name << ": " << line;
    }
    EXPECT_TRUE(renderer.validationMessages().empty());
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
