#pragma once
// The course utility library (prefix app): conveniences for exercises written on top of the
// Forgeline framework. Command-line options, the version banner, starting and stopping the
// framework together with a built-in teapot mesh, drawing that teapot, a memory-type finder, and
// screenshots of swapchain images as PPM files. Everything runs on the thread that owns the
// caller's Vulkan objects; nothing here takes a lock.

#include "Forgeline.h"

#include <vulkan/vulkan.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <string>

// ================================================================================================
// Command line
// ================================================================================================

/// The parsed command line. Fields of options that do not occur keep their values.
struct CMDLineArgs {
    bool run_headless = false;       ///< "--run_headless": run without waiting for a person
    bool init_camera = false;        ///< "--init_camera <value>" was given
    bool init_renderer = false;      ///< "--init_renderer <value>" was given
    bool set_filename = false;       ///< "--filename <value>" was given
    std::string filename;            ///< the argument after "--filename"
    std::string init_camera_value;   ///< the argument after "--init_camera"
    std::string init_renderer_value; ///< the argument after "--init_renderer"
};

/// Examines argv[1] to argv[argc - 1] once each, in order, by exact comparison with the four
/// options. A value option copies the next argument, which is then examined as an argument of its
/// own as well ("--filename --run_headless" names the file "--run_headless" and sets run_headless).
/// A value option that is the last argument has no value: it is ignored with a warning. Any other
/// argument is ignored. With fewer than two arguments nothing happens.
void appParseArgs(CMDLineArgs& args, int argc, char** argv);

/// The banner: "APP Framework; Version APP <edition>; Step 6".
std::string getVersion();

// ================================================================================================
// Framework start and stop, teapot
// ================================================================================================

/// gfxInitFramework with the same arguments (its preconditions apply: the instance has
/// VK_EXT_debug_utils, the queue is of family 0, the handed-over objects outlive
/// appDestroyFramework), then createTeapotGeometry. Returns gfxInitFramework's result.
bool appInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue,
                      const GfxSwapchainConfig& swapchainConfig);

/// destroyTeapotGeometry, then gfxDestroyFramework. The teapot's buffers go before the framework
/// waits for the device: no submitted work may still read them.
void appDestroyFramework();

/// Uploads the teapot (positions transformed by the model matrix's upper-left 3 x 3) into a vertex
/// buffer and a 32-bit index buffer in host-visible, host-coherent memory on the framework's
/// device. Failures are fatal.
void createTeapotGeometry();

/// Releases the teapot's buffers and memory and nulls the handles; harmless when there are none.
void destroyTeapotGeometry();

/// The teapot's vertex buffer: 512 positions of three floats (12 bytes each), or null.
VkBuffer appGetTeapotPositionsBuffer();
/// The teapot's index buffer: 1728 unsigned 32-bit indices of a triangle list, or null.
VkBuffer appGetTeapotIndicesBuffer();
/// 1728 while the teapot exists, else 0.
uint32_t appGetNumTeapotIndices();
/// The transform already applied to the uploaded positions: scale by 0.8 and mirror z.
glm::mat4 appGetTeapotModelMatrix();

/// Records the teapot's draw with `pipeline` (bound through gfxCmdBindPipeline, so a hot-reloaded
/// replacement is used) into the framework's current command buffer. The pipeline takes tightly
/// packed three-float positions at binding 0. Fatal before appInitFramework.
void appDrawTeapot(VkPipeline pipeline);
/// The same after binding `set` as descriptor set 0 of `pipeline` (gfxBindDescriptorSetToPipeline).
void appDrawTeapot(VkPipeline pipeline, VkDescriptorSet set);
/// The same with the framework's built-in pipeline (opaque red).
void appDrawTeapot();

// ================================================================================================
// Memory and screenshots
// ================================================================================================

/// The lowest memory type index whose bit is set in `typeFilter` and whose property flags contain
/// all of `properties`. Fatal when there is none.
uint32_t findMemoryType(uint32_t typeFilter, VkPhysicalDevice physicalDevice, VkMemoryPropertyFlags properties);

/// Writes `image` (a swapchain image of width x height texels, 4 bytes each, in
/// VK_IMAGE_LAYOUT_PRESENT_SRC_KHR and made with transfer-source usage) to "<filename>.ppm" as a
/// binary PPM (P6): rows top to bottom, bytes red, green, blue as stored (an sRGB image gives
/// sRGB-encoded bytes). B8G8R8A8 formats are swapped into RGB order. Submits to `queue` (of family
/// `queueFamilyIndex`), which no other thread may use meanwhile, and blocks until the copy is done;
/// the image is in VK_IMAGE_LAYOUT_PRESENT_SRC_KHR again afterwards. Each Vulkan step prints its
/// result ("CHECK:   " or "ERROR:   "); "Screenshot saved to disk" follows a written file.
void appSaveScreenshot(std::string filename, VkImage image, int width, int height, VkFormat format, VkDevice device,
                       VkPhysicalDevice physicalDevice, VkQueue queue, uint32_t queueFamilyIndex);
