// The generator is deterministic: two runs write the same files, byte for byte, as the build did.

#include "SceneContent.h"
#include "TempDir.h"
#include "TextureSlots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// Keys are paths relative to `root`, so trees written to different temporary directories compare
// entry by entry; each value is the whole file read in binary mode.
std::map<std::string, std::string> readTree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), root).string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

int runGenerator(const std::filesystem::path& output)
{
    // Both paths are quoted for the shell, so a directory containing spaces still reaches the
    // generator as one argument.
    const std::string command = std::string("\"") + SKIDMIRE_ASSET_GENERATOR + "\" \"" + output.string() + "\" \"" +
                                SKIDMIRE_ASSET_FONT + "\"";
    return std::system(command.c_str());
}

TEST(Generator, TwoRunsWriteIdenticalFiles)
{
    const TempDir first, second;
    ASSERT_EQ(runGenerator(first.path()), 0);
    ASSERT_EQ(runGenerator(second.path()), 0);
    const std::map<std::string, std::string> a = readTree(first.path());
    const std::map<std::string, std::string> b = readTree(second.path());
    // An OBJ and an MTL file per model, and a DDS file per texture slot, each named as the game loads it.
    for (const char* model : kModelPaths) {
        // Model paths begin with an assets directory that the generated tree does not have;
        // lexically_relative drops it, so a path such as assets/models/ring.obj is looked up as
        // models/ring.obj.
        const std::filesystem::path path = std::filesystem::path(model).lexically_relative("assets");
        EXPECT_TRUE(a.count(path.string())) << "no model file " << path;
        EXPECT_TRUE(a.count(std::filesystem::path(path).replace_extension(".mtl").string())) << "no material file for " << path;
    }
    for (const TextureFile& texture : kTextureFiles) {
        EXPECT_TRUE(a.count("textures/" + std::string(texture.name) + ".dds")) << "no texture file " << texture.name;
    }
    // Two files per model plus one per texture slot: any file beyond these raises the count.
    EXPECT_EQ(a.size(), std::size(kModelPaths) * 2 + kTextureSlotCount) << "files the game does not load";
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, content] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        // Comparing as a boolean means a mismatch reports only the file name, not both contents.
        EXPECT_TRUE(content == b.at(name)) << name << " differs between runs";
    }
    // And the build's own asset tree holds the same models and textures.
    for (const auto& [name, content] : a) {
        const std::filesystem::path built = std::filesystem::path(SKIDMIRE_ASSET_DIR) / name;
        std::ifstream in(built, std::ios::binary);
        ASSERT_TRUE(in) << built;
        // The build's tree may hold other files; only those the generator writes are checked
        // against it.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == content) << name;
    }
}

TEST(Generator, FailsCleanlyWithoutItsFont)
{
    const TempDir output;
    // Standard error is sent to /dev/null through the shell; any non-zero status passes, whatever
    // its value.
    const std::string command = std::string("\"") + SKIDMIRE_ASSET_GENERATOR + "\" \"" + output.path().string() +
                                "\" /nonexistent/font.ttf 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
}

} // namespace
