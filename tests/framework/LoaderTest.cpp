// The framework's OBJ reader, DDS level buffers and projection matrix.

#include "FrameworkTestDevice.h"

#include "BoundedCall.h"
#include "DdsWriter.h"
#include "FatalError.h"
#include "Forgeline.h"
#include "ForgelineState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {
// A cube: 8 positions, 6 normals, 4 texture coordinates, 6 quads with full corners.
constexpr const char* kCube = R"(o cube
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vn 0 0 -1
vn 0 0 1
vn -1 0 0
vn 1 0 0
vn 0 -1 0
vn 0 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 1/1/1 4/4/1 3/3/1 2/2/1
f 5/1/2 6/2/2 7/3/2 8/4/2
f 1/1/3 5/2/3 8/3/3 4/4/3
f 2/1/4 3/4/4 7/3/4 6/2/4
f 1/1/5 2/2/5 6/3/5 5/4/5
f 4/1/6 8/2/6 7/3/6 3/4/6
)";

// Four positions at the corners of a unit square in the z = 0 plane, one normal and four texture
// coordinates, to which each case appends its face lines. The first coordinate's v of 0.1 makes a
// flip to 0.9 visible. The counts it gives (4, 4 and 1) are the ones the fatal messages below must
// name.
constexpr const char* kTwoTrianglesHeader = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvt 0.25 0.1\nvt 1 0\nvt 1 1\nvt 0 1\n";

// Runs the call under runCatchingFatal and returns the fatal error's message, which the tests here
// compare with "" for a call that goes through. When printed is given, it also receives everything
// the call wrote, so the ERROR line can be checked next to the message.
std::string fatalMessageOf(const std::function<void()>& call, std::string* printed = nullptr)
{
    FatalOutcome outcome = runCatchingFatal(call);
    if (printed) *printed = outcome.printed;
    return outcome.message;
}
} // namespace

TEST(ModelLoader, SharesCornersWithinAShapeOnly)
{
    TempDir dir;
    struct Case {
        const char* label;
        std::string obj;
        size_t vertices, indices;
    };
    // Vertices are shared only where position, texture coordinate and normal all match inside one
    // shape. The cube's 6 quads give 24 distinct corners, as each face has its own normal, and 12
    // triangles, so 36 indices. The two triangles share corners 1 and 3, so 4 vertices and 6
    // indices. Split into two objects, nothing is shared across them, so 3 + 3 = 6 vertices for
    // the same 6 indices.
    const Case cases[] = {
        {"cube: each face corner has its own normal", kCube, 24, 36},
        {"two triangles sharing an edge", std::string(kTwoTrianglesHeader) + "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n", 4, 6},
        {"the same two triangles in two objects",
         std::string(kTwoTrianglesHeader) + "o first\nf 1/1/1 2/2/1 3/3/1\no second\nf 1/1/1 3/3/1 4/4/1\n", 6, 6},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("model.obj", c.obj).string();
        // The loader logs a line on stdout. Capturing it keeps it out of the test output, and the
        // rfind at position 0 checks that it is the first thing printed.
        testing::internal::CaptureStdout();
        const GfxModelGeometry model = gfxLoadModelGeometry(path);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("LOG:     Loading 3D model file from path[" + path + "]... (in Forgeline.cpp at line #", 0), 0u);
        EXPECT_EQ(model.positions.size(), c.vertices) << c.label;
        EXPECT_EQ(model.normals.size(), c.vertices) << c.label;
        EXPECT_EQ(model.textureCoordinates.size(), c.vertices) << c.label;
        EXPECT_EQ(model.indices.size(), c.indices) << c.label;
        // Every index must point inside the vertex lists, which all have the same length.
        for (uint32_t index : model.indices) EXPECT_LT(index, c.vertices) << c.label;
    }

    // The texture coordinate's v is flipped; the corner's position and normal are the file's.
    const GfxModelGeometry model = [&] {
        const std::string path = dir.write("one.obj", std::string(kTwoTrianglesHeader) + "f 1/1/1 2/2/1 3/3/1\n").string();
        testing::internal::CaptureStdout();
        GfxModelGeometry loaded = gfxLoadModelGeometry(path);
        testing::internal::GetCapturedStdout();
        return loaded;
    }();
    // The first corner is 1/1/1, whose coordinate is (0.25, 0.1). Its v comes back as 1 - 0.1 =
    // 0.9, while u is unchanged.
    EXPECT_FLOAT_EQ(model.textureCoordinates[0].x, 0.25f);
    EXPECT_FLOAT_EQ(model.textureCoordinates[0].y, 0.9f);
    // The file's position 2 lands at index 1 and the one normal at index 2, so the vertices of the
    // first face keep the order of its corners.
    EXPECT_EQ(model.positions[1], glm::vec3(1, 0, 0));
    EXPECT_EQ(model.normals[2], glm::vec3(0, 0, 1));
}

TEST(ModelLoader, MissingFilesAndIncompleteCornersAreFatal)
{
    TempDir dir;
    const std::string missing = (dir.path() / "missing.obj").string();
    std::string printed;
    // The message has no prefix or location. The printed line puts "ERROR:   " in front of it and
    // the source location after it, and that line must come first.
    EXPECT_EQ(fatalMessageOf([&] { gfxLoadModelGeometry(missing); }, &printed), "Unable to load file[" + missing + "].");
    EXPECT_EQ(printed.rfind("ERROR:   Unable to load file[" + missing + "]. (in Forgeline.cpp at line #", 0), 0u) << printed;

    // Corners written as bare position indices have neither a texture coordinate nor a normal, and
    // the loader refuses them with a fatal error.
    const std::string noNormals = dir.write("flat.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n").string();
    EXPECT_NE(fatalMessageOf([&] { gfxLoadModelGeometry(noNormals); }).find("Every face corner needs"), std::string::npos);
}

// A corner naming an attribute the file does not have (tinyobjloader only warns) would be read
// from past the end of its list: the loader's fatal error instead, naming the counts.
TEST(ModelLoader, CornersPastTheEndOfTheirListsAreFatal)
{
    TempDir dir;
    struct Case {
        const char* label;
        const char* faces;
        const char* corner; ///< what the message says of the offending corner
    };
    // The header gives 4 positions, 4 texture coordinates and 1 normal, so 5, 7 and 2 are each out
    // of range for their own list. The message names all three indices of the offending corner. In
    // the last case, corners 1/1/1 and 3/3/1 were already seen in the first face, and the check
    // still reaches the new corner 4/4/9 of the second face.
    const Case cases[] = {
        {"position", "f 1/1/1 2/2/1 5/3/1\n", "position 5, texture coordinate 3 and normal 1"},
        {"texture coordinate", "f 1/1/1 2/2/1 3/7/1\n", "position 3, texture coordinate 7 and normal 1"},
        {"normal", "f 1/1/1 2/2/1 3/3/2\n", "position 3, texture coordinate 3 and normal 2"},
        {"a later corner of a shared vertex", "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/9\n",
         "position 4, texture coordinate 4 and normal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("broken.obj", std::string(kTwoTrianglesHeader) + c.faces).string();
        const std::string message = fatalMessageOf([&] { gfxLoadModelGeometry(path); });
        // The message starts with the file path and the tinyobjloader warning, and the loader's
        // own error follows inside Error[...].
        EXPECT_EQ(message.rfind("Failed attempt to load model in OBJ format from [" + path + "]. Warning[", 0), 0u) << message;
        EXPECT_NE(message.find(std::string("Error[A face corner names ") + c.corner +
                               ", but the file has 4 position(s), 4 texture coordinate(s) and 1 normal(s).]"),
                  std::string::npos)
            << message;
    }

    // No texture coordinates at all: the corner's index points into an empty list.
    const std::string noCoordinates = dir.write("bare.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n").string();
    // Each corner names texture coordinate 1 in a file with none, so the message names a count of
    // 0 for that list.
    EXPECT_NE(fatalMessageOf([&] { gfxLoadModelGeometry(noCoordinates); })
                  .find("but the file has 3 position(s), 0 texture coordinate(s) and 1 normal(s).]"),
              std::string::npos);
}

// tinyobjloader triangulates a face of four corners only when all its positions exist, and drops
// it silently otherwise; the loader refuses such a face as it refuses a triangle.
TEST(ModelLoader, FacesOfMoreThanThreeCornersAreCheckedAsTrianglesAre)
{
    TempDir dir;
    // Five positions, so that a pentagon can be written, with 4 texture coordinates and 1 normal.
    // The fatal messages below name these counts.
    const std::string fivePositions = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0.5 1.5 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    struct Case {
        const char* label;
        const char* faces;
        const char* corner;  ///< what the message says of the offending corner; nullptr: the model loads
        size_t vertices, indices; ///< of a model that loads
    };
    // A quad becomes 2 triangles (6 indices) over its 4 corners, and a pentagon 3 triangles (9
    // indices) over its 5. The relative quad counts back from the end of each list and resolves to
    // positions 1, 2, 3 and 5, coordinates 1 to 4 and normal 1, the same corners as the first
    // quad. In the failing cases the message names the first out-of-range corner, whether it comes
    // last or first in its face. A valid triangle before a bad quad does not keep the file from
    // being refused.
    const Case cases[] = {
        {"a quad", "f 1/1/1 2/2/1 3/3/1 5/4/1\n", nullptr, 4, 6},
        {"a pentagon", "f 1/1/1 2/2/1 3/3/1 4/4/1 5/4/1\n", nullptr, 5, 9},
        {"a quad with relative indices", "f -5/-4/-1 -4/-3/-1 -3/-2/-1 -1/-1/-1\n", nullptr, 4, 6},
        {"a quad naming position 9", "f 1/1/1 2/2/1 3/3/1 9/4/1\n", "position 9, texture coordinate 4 and normal 1", 0, 0},
        {"a quad naming position 9 first", "f 9/1/1 2/2/1 3/3/1 5/4/1\n", "position 9, texture coordinate 1 and normal 1", 0, 0},
        {"a pentagon naming position 6", "f 1/1/1 2/2/1 3/3/1 6/4/1 5/4/1\n", "position 6, texture coordinate 4 and normal 1", 0, 0},
        {"a quad naming normal 2", "f 1/1/1 2/2/1 3/3/2 5/4/1\n", "position 3, texture coordinate 3 and normal 2", 0, 0},
        {"a bad quad after a good triangle", "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1 7/4/1\n",
         "position 7, texture coordinate 4 and normal 1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("faces.obj", fivePositions + c.faces).string();
        // A null corner marks a file that must load, and only its counts are checked.
        if (c.corner == nullptr) {
            testing::internal::CaptureStdout();
            const GfxModelGeometry model = gfxLoadModelGeometry(path);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(model.positions.size(), c.vertices);
            EXPECT_EQ(model.indices.size(), c.indices);
            continue;
        }
        std::string printed;
        const std::string message = fatalMessageOf([&] { gfxLoadModelGeometry(path); }, &printed);
        EXPECT_EQ(message.rfind("Failed attempt to load model in OBJ format from [" + path + "]. Warning[", 0), 0u) << message;
        EXPECT_NE(message.find(std::string("Error[A face corner names ") + c.corner +
                               ", but the file has 5 position(s), 4 texture coordinate(s) and 1 normal(s).]"),
                  std::string::npos)
            << message;
        // The fatal message also appears on stdout as an ERROR line, with the source location
        // appended.
        EXPECT_NE(printed.find("ERROR:   " + message + " (in Forgeline.cpp at line #"), std::string::npos) << printed;
    }
}

// A directory, a FIFO or a device given as a model, shader or DDS path: each is refused with a line
// saying why, then the loaders' fatal error, and none is opened in a way that waits (a FIFO that
// nothing writes to would block the open for good, so each case runs in a child with a time limit).
TEST(FileReading, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    TempDir dir;
    const std::filesystem::path directory = dir.path() / "directory.obj";
    std::filesystem::create_directory(directory);
    const std::filesystem::path fifo = dir.path() / "fifo.frag";
    // mkfifo returns 0 on success; the FIFO cases below depend on it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::filesystem::path ddsFifo = dir.path() / "fifo.dds";
    ASSERT_EQ(mkfifo(ddsFifo.c_str(), 0644), 0);
    const std::filesystem::path zero = dir.path() / "zero.obj";
    // A link to /dev/zero, so the reader must look at what the link points to: a character device,
    // which never runs out of bytes to read.
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::filesystem::path shaderDirectory = dir.path() / "shaders";
    std::filesystem::create_directory(shaderDirectory);

    // The three loaders are wrapped to one signature, so each case can name the reader that gets
    // the path.
    const auto model = [](const std::string& path) { gfxLoadModelGeometry(path); };
    const auto shader = [](const std::string& path) {
        loadShaderFromFileAndCreateShaderModuleAndStageInfo(path, vk::ShaderStageFlagBits::eFragment);
    };
    const auto dds = [](const std::string& path) { gfxLoadDdsImageIntoHostCoherentBuffer(path.c_str()); };
    struct Case {
        std::filesystem::path path;
        std::function<void(const std::string&)> load;
        const char* what;
        const char* kind;
    };
    // The same FIFO and directory are offered to more than one loader, and each loader has to
    // refuse them on its own.
    const Case cases[] = {
        {directory, model, "model file", "a directory"},
        {zero, model, "model file", "a character device"},
        {fifo, model, "model file", "a FIFO"},
        {shaderDirectory, shader, "shader file", "a directory"},
        {fifo, shader, "shader file", "a FIFO"},
        {zero, shader, "shader file", "a character device"},
        {ddsFifo, dds, "DDS image file", "a FIFO"},
        {directory, dds, "DDS image file", "a directory"},
    };
    for (const Case& c : cases) {
        const std::string path = c.path.string();
        SCOPED_TRACE(std::string(c.what) + " " + path);
        // If the child does not return within 30 seconds, for example because an open blocks, the
        // outcome is empty. The child sends the message and the printed text back in one string,
        // which is split here at the first newline.
        const std::optional<std::string> outcome = callInChildWithin(std::chrono::seconds(30), [&] {
            const FatalOutcome fatal = runCatchingFatal([&] { c.load(path); });
            return fatal.message + "\n" + fatal.printed;
        });
        ASSERT_TRUE(outcome.has_value()) << "the loader did not come back";
        const std::string message = outcome->substr(0, outcome->find('\n'));
        const std::string printed = outcome->substr(outcome->find('\n') + 1);
        EXPECT_EQ(message, "Unable to load file[" + path + "].");
        // The refusal reason must be the very first line printed, ahead of the fatal line.
        const std::string reason = std::string("ERROR:   Refusing to read the ") + c.what + " '" + path + "': it is " + c.kind +
                                   ", not a regular file. (in Forgeline.cpp at line #";
        EXPECT_EQ(printed.rfind(reason, 0), 0u) << printed;
        EXPECT_NE(printed.find("\nERROR:   Unable to load file[" + path + "]. (in Forgeline.cpp at line #"), std::string::npos)
            << printed;
        // Exactly two newlines, for the reason and the fatal line, so nothing else is printed, not
        // even a loading log.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << "the reason and the fatal line only:\n" << printed;
    }
}

// What the readers do take: regular files, also behind a symbolic link, and files without read
// permission stay as missing as before (a fatal error of one line).
TEST(FileReading, RegularFilesAndLinksToThemAreRead)
{
    FrameworkTestDevice gpu;
    // The shader and DDS readers create Vulkan objects, so a device is handed over to the
    // framework first.
    gpu.handOverToFramework();
    TempDir dir;
    // One quad face, which is read back as 2 triangles with 6 indices, both from the file and from
    // the link to it.
    const std::filesystem::path obj = dir.write("model.obj", std::string(kTwoTrianglesHeader) + "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    const std::filesystem::path objLink = dir.path() / "linked.obj";
    std::filesystem::create_symlink(obj, objLink);
    const std::filesystem::path frag =
        dir.write("shader.frag", "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1); }\n");
    const std::filesystem::path fragLink = dir.path() / "linked.frag";
    std::filesystem::create_symlink(frag, fragLink);
    DdsDescription dxt1;
    const std::filesystem::path dds = dir.write("texture.dds", makeDds(dxt1));
    const std::filesystem::path ddsLink = dir.path() / "linked.dds";
    std::filesystem::create_symlink(dds, ddsLink);

    for (const std::filesystem::path& path : {obj, objLink}) {
        testing::internal::CaptureStdout();
        const GfxModelGeometry model = gfxLoadModelGeometry(path.string());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(model.indices.size(), 6u) << path;
        EXPECT_EQ(printed.rfind("LOG:     Loading 3D model file from path[" + path.string() + "]...", 0), 0u) << printed;
    }
    // The shader loader compiles GLSL with glslang, and its process-wide setup is done here by
    // hand. It is finalised once both shaders are built.
    glslang_initialize_process(); // gfxInitFramework's part for the compiler
    for (const std::filesystem::path& path : {frag, fragLink}) {
        testing::internal::CaptureStdout();
        const auto [stage, module] = loadShaderFromFileAndCreateShaderModuleAndStageInfo(path.string(), vk::ShaderStageFlagBits::eFragment);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(module) << path << printed;
        // The module is not tracked by the framework, so it is destroyed directly on the test
        // device.
        vkDestroyShaderModule(gpu.device(), module, nullptr);
    }
    glslang_finalize_process();
    for (const std::filesystem::path& path : {dds, ddsLink}) {
        testing::internal::CaptureStdout();
        const VkBuffer buffer = gfxLoadDdsImageIntoHostCoherentBuffer(path.c_str());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(buffer, VK_NULL_HANDLE) << path << printed;
        // Each tracked buffer is destroyed before the withdrawal, so the validation findings can
        // stay empty.
        gfxDestroyHostCoherentBufferAndItsBackingMemory(buffer);
    }

    // No read permission: missing as far as the reader can tell (run as "nobody", since root reads
    // everything).
    const std::filesystem::path secret = dir.write("secret.obj", std::string(kTwoTrianglesHeader) + "f 1/1/1 2/2/1 3/3/1\n");
    // Mode 0 takes every permission off the file, while the directory stays traversable with 0755,
    // so the open fails on the file alone.
    chmod(secret.c_str(), 0);
    chmod(dir.path().c_str(), 0755);
    const std::optional<std::string> outcome = callInChildWithin(std::chrono::seconds(30), [&] {
        // root ignores the mode bits, so the child drops to user 65534 before reading. A failed
        // setuid returns a string that fails the check below. The change of user ends with the
        // child.
        if (geteuid() == 0 && setuid(65534) != 0) return std::string("setuid failed");
        const FatalOutcome fatal = runCatchingFatal([&] { gfxLoadModelGeometry(secret.string()); });
        return fatal.message + "\n" + fatal.printed;
    });
    ASSERT_TRUE(outcome.has_value());
    // The outcome holds only the message and the fatal ERROR line, with no refusal reason, because
    // a regular file without permission counts as missing.
    EXPECT_EQ(outcome->rfind("Unable to load file[" + secret.string() + "].\nERROR:   Unable to load file[", 0), 0u) << *outcome;
    EXPECT_EQ(std::count(outcome->begin(), outcome->end(), '\n'), 2) << *outcome;

    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << joined(gpu.validationFindings());
}

TEST(DdsBuffers, HoldExactlyTheRequestedLevel)
{
    FrameworkTestDevice gpu;
    gpu.handOverToFramework();
    TempDir dir;
    DdsDescription dxt1;
    // The expected sizes below are half a byte per texel: level 0 of 256 × 256 is 256 × 256 / 2 =
    // 32768 bytes, and level 1 of 128 × 128 is a quarter of that, 8192.
    dxt1.width = 256;
    dxt1.height = 256;
    const std::string path = dir.write("texture.dds", makeDds(dxt1)).string();

    struct Case {
        uint32_t level;
        VkDeviceSize size;
    };
    for (const Case& c : {Case{0, 32768}, Case{1, 8192}}) {
        testing::internal::CaptureStdout();
        const VkBuffer buffer = gfxLoadDdsImageLevelIntoHostCoherentBuffer(path.c_str(), c.level);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind("LOG:     Loading DDS image file from path[" + path + "]...", 0), 0u) << printed;
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(gpu.device(), buffer, &requirements);
        // The driver may round the buffer up, so only a lower bound is checked on its size.
        EXPECT_GE(requirements.size, c.size);
        // The bytes are the level's own.
        const std::string expected = ddsLevelBytes(dxt1, 0, 0, c.level);
        // The buffer must hold just that level, so the writer's bytes for the level have the
        // expected size and must match byte for byte.
        ASSERT_EQ(expected.size(), c.size);
        // The buffer's memory is looked up in the framework's tracking map and mapped directly, to
        // read what the loader wrote.
        VkDeviceMemory memory = mHostCoherentBuffersWithBackingMemory.at(buffer).get();
        void* mapped = nullptr;
        vkMapMemory(gpu.device(), memory, 0, c.size, 0, &mapped);
        EXPECT_EQ(std::string(static_cast<const char*>(mapped), c.size), expected) << "level " << c.level;
        vkUnmapMemory(gpu.device(), memory);
        testing::internal::CaptureStdout();
        gfxDestroyHostCoherentBufferAndItsBackingMemory(buffer);
        // A buffer the loader made is tracked, so its destroyer prints nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // tracked: no warning
    }

    // Faces of a cube map, and one that is not there.
    DdsDescription cube;
    cube.width = 8;
    cube.height = 8;
    cube.cube = true;
    const std::string cubePath = dir.write("cube.dds", makeDds(cube)).string();
    testing::internal::CaptureStdout();
    // Face 3 at level 0 of an 8 × 8 cube map.
    const VkBuffer face3 = gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(cubePath.c_str(), 3, 0);
    testing::internal::GetCapturedStdout();
    {
        // Face 3's own bytes, not face 0's (the writer's pattern differs per face).
        const std::string expected = ddsLevelBytes(cube, 0, 3, 0);
        ASSERT_NE(expected, ddsLevelBytes(cube, 0, 0, 0));
        VkDeviceMemory memory = mHostCoherentBuffersWithBackingMemory.at(face3).get();
        void* mapped = nullptr;
        vkMapMemory(gpu.device(), memory, 0, expected.size(), 0, &mapped);
        EXPECT_EQ(std::string(static_cast<const char*>(mapped), expected.size()), expected);
        vkUnmapMemory(gpu.device(), memory);
    }
    gfxDestroyHostCoherentBufferAndItsBackingMemory(face3);
    // A cube map has faces 0 to 5, so face 6 is fatal, and the message names it.
    EXPECT_NE(fatalMessageOf([&] { gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(cubePath.c_str(), 6, 0); }).find("face[6]"),
              std::string::npos);

    const std::string missing = (dir.path() / "none.dds").string();
    EXPECT_EQ(fatalMessageOf([&] { gfxLoadDdsImageIntoHostCoherentBuffer(missing.c_str()); }), "Unable to load file[" + missing + "].");
    gpu.withdrawFromFramework();
    EXPECT_TRUE(gpu.validationFindings().empty()) << gpu.validationFindings().front();
}

// The header's way to learn how many mip levels a DDS file holds: the texture that
// loadDdsImageWithGli returns counts them, and the last of them is the last level a loader takes.
TEST(DdsLevels, TheTextureOfLevelZeroCountsTheFilesLevels)
{
    TempDir dir;
    struct Case {
        uint32_t width, height, stored, expected;
    };
    // A stored count of 0 is expected to read as 9 levels, the full chain 256, 128, …, 1, while
    // stored counts of 3 and 1 read as themselves. Level expected - 1 is the last one
    // gfxGetDdsImageLevelInfo accepts. The next level is fatal, with the level named in the
    // message.
    for (const Case& c : {Case{256, 256, 0, 9}, Case{256, 64, 3, 3}, Case{4, 4, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.stored) + " stored");
        DdsDescription description;
        description.width = c.width;
        description.height = c.height;
        description.levels = c.stored;
        const std::string path = dir.write("levels.dds", makeDds(description)).string();
        EXPECT_EQ(loadDdsImageWithGli(path.c_str(), 0).texture.levels(), c.expected);
        EXPECT_EQ(fatalMessageOf([&] { gfxGetDdsImageLevelInfo(path.c_str(), c.expected - 1); }), "");
        EXPECT_NE(fatalMessageOf([&] { gfxGetDdsImageLevelInfo(path.c_str(), c.expected); }).find("level[" + std::to_string(c.expected) + "]"),
                  std::string::npos);
    }
}

TEST(Projection, MapsViewSpaceToVulkanClipSpace)
{
    // A 90° field of view gives a focal factor of 1 / tan(45°) = 1, and aspect 1 keeps x at 1. y
    // is negated for Vulkan. Near 1 and far 2 give depth terms of far / (near - far) = -2 and
    // -(far × near) / (far - near) = -2, and the -1 moves -z into w.
    const glm::mat4 p = gfxCreatePerspectiveProjectionMatrix(static_cast<float>(M_PI / 2), 1.0f, 1.0f, 2.0f);
    const float expected[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -2, -1}, {0, 0, -2, 0}};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // glm matrices are indexed column first, so expected is written as columns.
            EXPECT_NEAR(p[column][row], expected[column][row], 1e-6f) << column << ", " << row;
        }
    }
    // A point on the near plane lands at depth 0, one on the far plane at depth 1, up is -y.
    const glm::vec4 nearPoint = p * glm::vec4(0, 1, -1, 1);
    const glm::vec4 farPoint = p * glm::vec4(0, 0, -2, 1);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-6f);
    EXPECT_LT(nearPoint.y / nearPoint.w, 0.0f);
}
