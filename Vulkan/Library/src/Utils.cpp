#include "Utils.h"

#include "Teapot.h"
#include "UtilsState.h"

#include "Vulkan/Diagnostics.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

// The teapot's GPU state, valid between createTeapotGeometry and destroyTeapotGeometry.
VkDeviceMemory mTeapotIndicesMemory = VK_NULL_HANDLE;
VkBuffer mTeapotIndices = VK_NULL_HANDLE;
VkDeviceMemory mTeapotPositionsMemory = VK_NULL_HANDLE;
VkBuffer mTeapotPositions = VK_NULL_HANDLE;
uint32_t mNumTeapotIndices = 0;

namespace {

/// True from a destroyTeapotGeometry that released the teapot to the next createTeapotGeometry,
/// so that a draw in between can name the destroyed teapot.
bool mTeapotDestroyed = false;

/// The colour images and the image extent of the swapchain handed over to appInitFramework, kept
/// until appDestroyFramework: a screenshot of one of them is checked against its size.
std::vector<VkImage> mHandedOverColorImages;
VkExtent2D mHandedOverExtent = {0, 0};

/// The edition of the course this library belongs to, as the banner names it.
constexpr const char* kCourseEdition = "Skidmire 2026";
/// The course step the library is at.
constexpr const char* kCourseStep = "6";

constexpr VkDeviceSize kTeapotPositionsSize = kTeapotPositionCount * sizeof(TeapotPosition);
constexpr VkDeviceSize kTeapotIndicesSize = kTeapotIndexCount * sizeof(uint32_t);
static_assert(sizeof(TeapotPosition) == 12, "the vertex stride of the teapot is three packed floats");

/// Stores the argument after a value option, or warns that there is none.
bool takeValue(int argc, char** argv, int i, std::string& value)
{
    if (i + 1 >= argc) {
        REPORT_WARNING("Option " << argv[i] << " expects a value after it; it is ignored");
        return false;
    }
    value = argv[i + 1];
    return true;
}

/// Which of the teapot's two buffers createHostCoherentTeapotBuffer makes: the texts of its fatal errors.
struct TeapotBufferTexts {
    const char* createFailed;
    const char* bindFailed;
    const char* mapFailed;
};

/// A buffer of `size` bytes in host-visible, host-coherent memory on the framework's device, filled
/// with `data`. Any failure is fatal.
void createHostCoherentTeapotBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data, const TeapotBufferTexts& texts,
                                    VkBuffer& buffer, VkDeviceMemory& memory)
{
    const VkDevice device = gfxGetDevice();

    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const VkResult created = vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
    if (created != VK_SUCCESS) FATAL_ERROR(texts.createFailed << to_string(created));

    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    memory = gfxAllocateMemoryForGivenRequirements(size, requirements,
                                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const VkResult bound = vkBindBufferMemory(device, buffer, memory, 0);
    if (bound != VK_SUCCESS) FATAL_ERROR(texts.bindFailed << to_string(bound));

    // Host-coherent memory: the copy is visible to the device without a flush.
    void* mapped = nullptr;
    const VkResult mappedResult = vkMapMemory(device, memory, 0, size, 0, &mapped);
    if (mappedResult != VK_SUCCESS) FATAL_ERROR(texts.mapFailed << to_string(mappedResult));
    std::memcpy(mapped, data, static_cast<size_t>(size));
    vkUnmapMemory(device, memory);
}

/// One layout transition of the single colour layer of `image`, from the transfer stage to
/// `dstStage` (the transfer stage unless given).
void recordImageBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                        VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags dstStage = VK_PIPELINE_STAGE_TRANSFER_BIT)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

/// True for the swapchain formats that store blue first; their pixels are swapped into RGB order.
bool storesBlueFirst(VkFormat format)
{
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SNORM;
}

/// Writes the P6 file from the mapped linear image. Returns "" when the file is written, else the
/// system's reason for the first open, write or close that failed.
std::string writePpm(const std::string& path, const uint8_t* texels, VkDeviceSize rowPitch, int width, int height, bool swapRedAndBlue)
{
    // C stdio rather than a stream: each of its calls leaves the system's reason in errno.
    const auto reasonOf = [](int error) { return std::string(std::strerror(error != 0 ? error : EIO)); };
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return reasonOf(errno);

    int failure = 0;
    const auto put = [&](const char* bytes, size_t count) {
        if (failure == 0 && std::fwrite(bytes, 1, count, file) != count) failure = errno != 0 ? errno : EIO;
    };
    const std::string header = "P6\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n" + "255" + "\n";
    put(header.data(), header.size());

    const int red = swapRedAndBlue ? 2 : 0;
    const int blue = swapRedAndBlue ? 0 : 2;
    std::vector<char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height && failure == 0; ++y) {
        const uint8_t* texel = texels + static_cast<VkDeviceSize>(y) * rowPitch;
        for (int x = 0; x < width; ++x, texel += 4) {
            row[x * 3 + 0] = static_cast<char>(texel[red]);
            row[x * 3 + 1] = static_cast<char>(texel[1]);
            row[x * 3 + 2] = static_cast<char>(texel[blue]);
        }
        put(row.data(), row.size());
    }
    // Buffered bytes reach the file only here, so a full disk often shows first at the close.
    errno = 0;
    if (std::fclose(file) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    return failure == 0 ? std::string() : reasonOf(failure);
}

/// Ends the program unless the framework runs and the teapot exists, naming which of the two is missing.
void requireTeapot()
{
    if (gfxFrameworkInitialized() && mTeapotPositions != VK_NULL_HANDLE) return;
    if (gfxFrameworkInitialized() && mTeapotDestroyed) {
        FATAL_ERROR("The teapot's geometry was destroyed by destroyTeapotGeometry. Ensure to invoke createTeapotGeometry before drawing "
                    "the teapot again!");
    }
    // Also for a framework started with gfxInitFramework alone, which makes no teapot: appInitFramework
    // starts both.
    FATAL_ERROR("Framework not initialized. Ensure to invoke appInitFramework beforehand!");
}

/// The extent of `image` when it is a colour image of the swapchain handed over to
/// appInitFramework and the framework still runs; nothing for any other image.
std::optional<VkExtent2D> handedOverExtentOf(VkImage image)
{
    if (!gfxFrameworkInitialized() || image == VK_NULL_HANDLE) return std::nullopt;
    if (std::find(mHandedOverColorImages.begin(), mHandedOverColorImages.end(), image) == mHandedOverColorImages.end()) {
        return std::nullopt;
    }
    return mHandedOverExtent;
}

/// What one screenshot makes on the device. Released together when it goes out of scope, which
/// is sound only while nothing submitted can still use it (see leaveToTheDevice).
struct ScreenshotObjects {
    explicit ScreenshotObjects(VkDevice device) : device(device) {}
    ~ScreenshotObjects()
    {
        // Null handles are ignored by every one of these calls.
        vkDestroyFence(device, fence, nullptr);
        if (commandBuffer != VK_NULL_HANDLE) vkFreeCommandBuffers(device, commandPool, 1, &commandBuffer);
        vkFreeMemory(device, copyMemory, nullptr);
        vkDestroyImage(device, copyImage, nullptr);
        vkDestroyCommandPool(device, commandPool, nullptr);
    }
    ScreenshotObjects(const ScreenshotObjects&) = delete;
    ScreenshotObjects& operator=(const ScreenshotObjects&) = delete;

    /// After a failed wait the device may still run the copy: the objects are forgotten, never
    /// freed, so that nothing the copy uses goes away under it.
    void leaveToTheDevice()
    {
        fence = VK_NULL_HANDLE;
        commandBuffer = VK_NULL_HANDLE;
        copyMemory = VK_NULL_HANDLE;
        copyImage = VK_NULL_HANDLE;
        commandPool = VK_NULL_HANDLE;
    }

    const VkDevice device;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkImage copyImage = VK_NULL_HANDLE;
    VkDeviceMemory copyMemory = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
};

/// Records bind and draw of the teapot with `pipeline` into the framework's current command buffer.
void recordTeapotDraw(VkPipeline pipeline)
{
    const VkCommandBuffer commandBuffer = gfxGetCurrentCommandBuffer();
    gfxCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commandBuffer, 0, 1, &mTeapotPositions, &offset);
    vkCmdBindIndexBuffer(commandBuffer, mTeapotIndices, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(commandBuffer, mNumTeapotIndices, 1, 0, 0, 0);
}

} // namespace

// ================================================================================================
// Command line
// ================================================================================================

void appParseArgs(CMDLineArgs& args, int argc, char** argv)
{
    if (argc < 2) return;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A value is not skipped: the next round examines it as an argument of its own.
        if (argument == "--run_headless") {
            args.run_headless = true;
        } else if (argument == "--filename") {
            if (takeValue(argc, argv, i, args.filename)) args.set_filename = true;
        } else if (argument == "--init_camera") {
            if (takeValue(argc, argv, i, args.init_camera_value)) args.init_camera = true;
        } else if (argument == "--init_renderer") {
            if (takeValue(argc, argv, i, args.init_renderer_value)) args.init_renderer = true;
        }
    }
}

std::string getVersion()
{
    return std::string("APP Framework; Version APP ") + kCourseEdition + "; Step " + kCourseStep;
}

// ================================================================================================
// Framework start and stop, teapot
// ================================================================================================

bool appInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue,
                      const GfxSwapchainConfig& swapchainConfig)
{
    const bool initialized = gfxInitFramework(instance, surface, physicalDevice, device, queue, swapchainConfig);
    mHandedOverColorImages.clear();
    for (const GfxSwapchainFramebufferComposition& composition : swapchainConfig.swapchainImages) {
        mHandedOverColorImages.push_back(composition.colorAttachmentImageDetails.imageHandle);
    }
    mHandedOverExtent = swapchainConfig.imageExtent;
    createTeapotGeometry();
    return initialized;
}

void appDestroyFramework()
{
    destroyTeapotGeometry();
    // Stopped with the framework, the teapot is not one destroyed on its own: a later draw on a
    // framework started without the library is told to start it through the library.
    mTeapotDestroyed = false;
    mHandedOverColorImages.clear();
    mHandedOverExtent = {0, 0};
    gfxDestroyFramework();
}

void createTeapotGeometry()
{
    // Without the framework there is no device to make the buffers on (or only one that is gone).
    if (!gfxFrameworkInitialized()) FATAL_ERROR("Framework not initialized. Ensure to invoke appInitFramework beforehand!");

    // The model matrix's translation is zero; its upper-left 3 x 3 is applied once, here, so a
    // pipeline can draw the uploaded positions without a transform of its own.
    const glm::mat3 transform(appGetTeapotModelMatrix());
    std::array<TeapotPosition, kTeapotPositionCount> positions{};
    const auto& table = appGetTeapotTablePositions();
    for (size_t i = 0; i < positions.size(); ++i) {
        const glm::vec3 p = transform * glm::vec3(table[i].x, table[i].y, table[i].z);
        positions[i] = {p.x, p.y, p.z};
    }
    mNumTeapotIndices = kTeapotIndexCount;

    createHostCoherentTeapotBuffer(kTeapotPositionsSize, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, positions.data(),
                                   {"Failed to create buffer for teapot positions with error: ",
                                    "Failed to bind the buffer memory for the teapot positions with error: ",
                                    "Failed to map the buffer memory for the teapot positions with error: "},
                                   mTeapotPositions, mTeapotPositionsMemory);
    createHostCoherentTeapotBuffer(kTeapotIndicesSize, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, appGetTeapotTableIndices().data(),
                                   {"Failed to create buffer for teapot indices with error: ",
                                    "Failed to bind the buffer memory for the teapot indices with error: ",
                                    "Failed to map the buffer memory for the teapot indices with error: "},
                                   mTeapotIndices, mTeapotIndicesMemory);
    mTeapotDestroyed = false;
}

void destroyTeapotGeometry()
{
    // Nothing to release: the device is not touched, as the caller may have destroyed it already.
    if (mTeapotPositions == VK_NULL_HANDLE && mTeapotIndices == VK_NULL_HANDLE) return;
    const VkDevice device = gfxGetDevice();
    if (device == VK_NULL_HANDLE) return;
    // The last frames submitted may still draw the teapot; its buffers go once the device is idle.
    VK_CHECK(vkDeviceWaitIdle(device));
    vkFreeMemory(device, mTeapotIndicesMemory, nullptr);
    vkDestroyBuffer(device, mTeapotIndices, nullptr);
    vkFreeMemory(device, mTeapotPositionsMemory, nullptr);
    vkDestroyBuffer(device, mTeapotPositions, nullptr);
    mTeapotIndicesMemory = VK_NULL_HANDLE;
    mTeapotIndices = VK_NULL_HANDLE;
    mTeapotPositionsMemory = VK_NULL_HANDLE;
    mTeapotPositions = VK_NULL_HANDLE;
    mNumTeapotIndices = 0;
    mTeapotDestroyed = true;
}

VkBuffer appGetTeapotPositionsBuffer()
{
    return mTeapotPositions;
}

VkBuffer appGetTeapotIndicesBuffer()
{
    return mTeapotIndices;
}

uint32_t appGetNumTeapotIndices()
{
    return mNumTeapotIndices;
}

glm::mat4 appGetTeapotModelMatrix()
{
    // Scale by 0.8 and mirror z.
    glm::mat4 model(0.0f);
    model[0][0] = 0.8f;
    model[1][1] = 0.8f;
    model[2][2] = -0.8f;
    model[3][3] = 1.0f;
    return model;
}

void appDrawTeapot(VkPipeline pipeline)
{
    requireTeapot();
    recordTeapotDraw(pipeline);
}

void appDrawTeapot(VkPipeline pipeline, VkDescriptorSet set)
{
    requireTeapot();
    gfxBindDescriptorSetToPipeline(set, pipeline);
    recordTeapotDraw(pipeline);
}

void appDrawTeapot()
{
    requireTeapot();
    recordTeapotDraw(gfxGetBasicPipeline());
}

// ================================================================================================
// Memory and screenshots
// ================================================================================================

uint32_t findMemoryType(uint32_t typeFilter, VkPhysicalDevice physicalDevice, VkMemoryPropertyFlags properties)
{
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        if ((typeFilter & (1u << i)) != 0 && (memoryProperties.memoryTypes[i].propertyFlags & properties) == properties) {
            return i;
        }
    }
    FATAL_ERROR("ERROR: Couldn't find suitable memory.");
}

bool appSaveScreenshot(std::string filename, VkImage image, int width, int height, VkFormat format, VkDevice device,
                       VkPhysicalDevice physicalDevice, VkQueue queue, uint32_t queueFamilyIndex)
{
    if (width <= 0 || height <= 0) {
        REPORT_ERROR("Cannot save a screenshot of " << width << "x" << height << " pixels");
        return false;
    }
    // A copy larger than the image reads outside it, a smaller one leaves part of it out; the
    // extent is known for the images handed over to appInitFramework.
    if (const std::optional<VkExtent2D> extent = handedOverExtentOf(image);
        extent.has_value() && (static_cast<uint32_t>(width) != extent->width || static_cast<uint32_t>(height) != extent->height)) {
        REPORT_ERROR("Cannot save a screenshot of " << width << "x" << height << " pixels of a swapchain image of " << extent->width
                                                    << "x" << extent->height << " pixels: width and height must be the imageExtent "
                                                    << "handed over to appInitFramework");
        return false;
    }
    const uint32_t imageWidth = static_cast<uint32_t>(width);
    const uint32_t imageHeight = static_cast<uint32_t>(height);
    const std::string path = filename + ".ppm";
    // Each failed step names itself in a line of its own after its Vulkan result line; nothing of
    // the copy is submitted before the last of them, so what was made so far goes at once.
    const auto failed = [&](const char* step) {
        REPORT_ERROR("Failed to save the screenshot to '" << path << "': " << step);
        return false;
    };
    ScreenshotObjects objects(device);

    // A one-time command buffer of its own, so the caller's recording is left alone.
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = queueFamilyIndex;
    const VkResult poolCreated = vkCreateCommandPool(device, &poolInfo, nullptr, &objects.commandPool);
    VK_CHECK(poolCreated);
    if (poolCreated != VK_SUCCESS) return failed("the command pool of its copy could not be created");

    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = objects.commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    const VkResult allocated = vkAllocateCommandBuffers(device, &allocateInfo, &objects.commandBuffer);
    VK_CHECK_VERBOSE(allocated);
    if (allocated != VK_SUCCESS) return failed("the command buffer of its copy could not be allocated");
    const VkCommandBuffer commandBuffer = objects.commandBuffer;

    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult begun = vkBeginCommandBuffer(commandBuffer, &beginInfo);
    VK_CHECK(begun);
    if (begun != VK_SUCCESS) return failed("its copy could not be recorded");

    // The presentation engine last read the swapchain image; make it a copy source. Its reads are
    // no access of this queue's (a presented image's accesses are 0).
    recordImageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0,
                       VK_ACCESS_TRANSFER_READ_BIT);

    // The destination is linear, so the host can read its rows through a mapping. Its format is
    // always R8G8B8A8: the copy moves bytes unchanged, whatever order the source stores them in.
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {imageWidth, imageHeight, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_LINEAR;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    const VkResult imageCreated = vkCreateImage(device, &imageInfo, nullptr, &objects.copyImage);
    VK_CHECK_VERBOSE(imageCreated);
    if (imageCreated != VK_SUCCESS) return failed("the image to copy into could not be created");

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, objects.copyImage, &requirements);
    VkMemoryAllocateInfo memoryInfo{};
    memoryInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    memoryInfo.allocationSize = requirements.size;
    memoryInfo.memoryTypeIndex = findMemoryType(requirements.memoryTypeBits, physicalDevice,
                                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const VkResult memoryAllocated = vkAllocateMemory(device, &memoryInfo, nullptr, &objects.copyMemory);
    VK_CHECK_VERBOSE(memoryAllocated);
    if (memoryAllocated != VK_SUCCESS) return failed("the memory of the image to copy into could not be allocated");
    const VkResult bound = vkBindImageMemory(device, objects.copyImage, objects.copyMemory, 0);
    VK_CHECK_VERBOSE(bound);
    if (bound != VK_SUCCESS) return failed("the memory of the image to copy into could not be bound");

    recordImageBarrier(commandBuffer, objects.copyImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                       VK_ACCESS_TRANSFER_WRITE_BIT);

    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {imageWidth, imageHeight, 1};
    vkCmdCopyImage(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, objects.copyImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &region);

    // GENERAL is the layout a mapped linear image is read in. The fence wait below makes the copy's
    // writes available to the host, not visible: that takes this dependency on the host's reads.
    recordImageBarrier(commandBuffer, objects.copyImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, VK_PIPELINE_STAGE_HOST_BIT);
    // The swapchain image goes back to the presentation engine's layout, which needs no access.
    recordImageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                       VK_ACCESS_TRANSFER_READ_BIT, 0);
    const VkResult ended = vkEndCommandBuffer(commandBuffer);
    VK_CHECK(ended);
    if (ended != VK_SUCCESS) return failed("its copy could not be recorded");

    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    const VkResult fenceCreated = vkCreateFence(device, &fenceInfo, nullptr, &objects.fence);
    VK_CHECK_VERBOSE(fenceCreated);
    if (fenceCreated != VK_SUCCESS) return failed("the fence of its copy could not be created");
    VkSubmitInfo submitInfo{};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    const VkResult submitted = vkQueueSubmit(queue, 1, &submitInfo, objects.fence);
    VK_CHECK_VERBOSE(submitted);
    // A fence that was never submitted would never signal: waiting for it would block for good.
    if (submitted != VK_SUCCESS) return failed("its copy could not be submitted");
    const VkResult waited = vkWaitForFences(device, 1, &objects.fence, VK_TRUE, UINT64_MAX);
    VK_CHECK_VERBOSE(waited);
    if (waited != VK_SUCCESS) {
        // The copy may still be running: its command buffer, fence and image stay alive for good
        // rather than being freed under the device (waiting for the device instead could fail or
        // block the same way).
        objects.leaveToTheDevice();
        return failed("the wait for its copy failed; the copy's command buffer, fence and image are left to the device");
    }

    // Rows of a linear image start at the layout's offset and lie rowPitch bytes apart.
    VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(device, objects.copyImage, &subresource, &layout);
    void* mapped = nullptr;
    const VkResult mappedResult = vkMapMemory(device, objects.copyMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
    VK_CHECK_VERBOSE(mappedResult);
    if (mappedResult != VK_SUCCESS || mapped == nullptr) return failed("the copied image could not be mapped");

    const uint8_t* texels = static_cast<const uint8_t*>(mapped) + layout.offset;
    const std::string failure = writePpm(path, texels, layout.rowPitch, width, height, storesBlueFirst(format));
    vkUnmapMemory(device, objects.copyMemory);
    if (!failure.empty()) {
        REPORT_ERROR("Failed to write the screenshot to '" << path << "': " << failure);
        return false;
    }
    std::cout << "Screenshot saved to disk" << std::endl;
    return true;
}
