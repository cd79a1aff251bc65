#pragma once
// The course utility library (prefix app): conveniences for exercises written on top of the
// Forgeline framework. Command-line options, the version banner, starting and stopping the
// framework together with a built-in teapot mesh, drawing that teapot, a memory-type finder, and
// screenshots of swapchain images as PPM files.
//
// The library keeps state of its own in file-scope globals: the teapot's buffers, and the colour
// images and extent of the swapchain handed over to appInitFramework. Call every function from
// the one thread that owns the caller's Vulkan objects and the framework; nothing here takes a
// lock.

#include "Forgeline.h"

#include <vulkan/vulkan.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <string>

// ================================================================================================
// Command line
// ================================================================================================

/// The parsed command line. The library only stores what it finds: every value is the verbatim
/// text of the argument after its option, and the program decides what it means (and reports a
/// value it cannot use). Fields of options that do not occur keep their values.
struct CMDLineArgs {
    bool run_headless = false;  ///< "--run_headless", a flag without a value: run without waiting for a person
    bool init_camera = false;   ///< "--init_camera <value>" was given
    bool init_renderer = false; ///< "--init_renderer <value>" was given
    bool set_filename = false;  ///< "--filename <value>" was given
    /// e.g. "shot" or "out/frame": a name for appSaveScreenshot, which appends ".ppm"; relative to
    /// the working directory.
    std::string filename;
    /// e.g. "0,1,5": a camera set-up in whatever form the program reads; the library does not parse it.
    std::string init_camera_value;
    /// e.g. "forward": a renderer choice in whatever form the program reads; the library does not parse it.
    std::string init_renderer_value;
};

/// Examines argv[1] to argv[argc - 1] once each, in order, by exact comparison with the four
/// options (so "--filename=shot" and "-run_headless" are not options). A value option copies the
/// next argument, which is then examined as an argument of its own as well ("--filename
/// --run_headless" names the file "--run_headless" and sets run_headless); a repeated option keeps
/// the last value. A value option that is the last argument has no value: it is ignored with a
/// warning. Any other argument is ignored. With fewer than two arguments nothing happens.
void appParseArgs(CMDLineArgs& args, int argc, char** argv);

/// The banner: "APP Framework; Version APP <edition>; Step 6".
std::string getVersion();

// ================================================================================================
// Framework start and stop
// ================================================================================================

/// gfxInitFramework with the same arguments (its preconditions apply: the instance has
/// VK_EXT_debug_utils, the queue is of family 0, the handed-over objects outlive
/// appDestroyFramework), then createTeapotGeometry. Returns gfxInitFramework's result. The library
/// remembers the handed-over colour images and imageExtent until appDestroyFramework, to check
/// the size of a screenshot of one of them (appSaveScreenshot).
bool appInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue,
                      const GfxSwapchainConfig& swapchainConfig);

/// Waits until the device is idle, so that frames still in flight draw the teapot to the end, then
/// releases the teapot (destroyTeapotGeometry) and the framework (gfxDestroyFramework) and forgets
/// the handed-over images: call it straight after the frame loop, before destroying the swapchain,
/// device or instance, and after destroying your own pipelines and buffers made through
/// Forgeline.h (its images, depth images among them, may go after it while the device lives). The
/// framework's validation messenger stays: call gfxDestroyValidationMessenger after vkDestroyDevice,
/// before vkDestroyInstance. A second call only warns.
void appDestroyFramework();

// ================================================================================================
// The teapot
//
// Its lifetime: appInitFramework makes it (createTeapotGeometry) and appDestroyFramework releases
// it (destroyTeapotGeometry); in between it can be released and made again by hand. It can be
// drawn only while it exists and the framework runs: a draw after destroyTeapotGeometry is fatal
// ("The teapot's geometry was destroyed by destroyTeapotGeometry. Ensure to invoke
// createTeapotGeometry before drawing the teapot again!"), and so is one before appInitFramework,
// after appDestroyFramework or on a framework started by gfxInitFramework alone, which makes no
// teapot ("Framework not initialized. Ensure to invoke appInitFramework beforehand!").
//
// The uploaded positions are the table of Teapot.h with z mirrored (appGetTeapotModelMatrix), and
// a mirror turns the winding round: the uploaded triangles are clockwise seen from outside. The
// framework's pipelines take counter-clockwise triangles as front faces, so which face to cull
// depends on whether your own transform mirrors once more:
//  - a camera that does not mirror (a right-handed look-at view and a projection that keeps the
//    picture upright, y flipped for Vulkan): the outside faces the viewer clockwise; cull
//    VK_CULL_MODE_FRONT_BIT;
//  - positions passed to clip space as the built-in pipeline passes them (x, -y, z): that views
//    the teapot from -z, a second mirror, so the outside faces the viewer counter-clockwise; cull
//    VK_CULL_MODE_BACK_BIT.
// The wrong choice shows the inside of the far wall instead of the near one (with a depth
// attachment), or the same silhouette (with one flat colour and none).
// ================================================================================================

/// Uploads the teapot (positions transformed by the model matrix's upper-left 3 x 3) into a vertex
/// buffer and a 32-bit index buffer in host-visible, host-coherent memory on the framework's
/// device. appInitFramework calls it: call it yourself only after destroyTeapotGeometry (a second
/// call would leave the first buffers unreleased). Before appInitFramework or after
/// appDestroyFramework it is fatal: "Framework not initialized. Ensure to invoke appInitFramework
/// beforehand!". Other failures are fatal too.
void createTeapotGeometry();

/// Waits until the device is idle, then releases the teapot's buffers and memory and nulls the
/// handles; harmless (and no device call) when there are none. Drawing the teapot is then fatal
/// until createTeapotGeometry makes it again.
void destroyTeapotGeometry();

/// The teapot's vertex buffer: 512 positions of three floats (12 bytes each), or null.
VkBuffer appGetTeapotPositionsBuffer();
/// The teapot's index buffer: 1728 unsigned 32-bit indices of a triangle list (576 triangles,
/// clockwise seen from outside), or null.
VkBuffer appGetTeapotIndicesBuffer();
/// 1728 while the teapot exists, else 0.
uint32_t appGetNumTeapotIndices();
/// The transform already applied to the uploaded positions: scale by 0.8 and mirror z (so the
/// uploaded teapot spans x -0.68 to 0.76, y -0.39 to 0.32, z -0.45 to 0.45). Do not apply it again.
glm::mat4 appGetTeapotModelMatrix();

/// Records the teapot's draw with `pipeline` (bound through gfxCmdBindPipeline, so a hot-reloaded
/// replacement is used) into the framework's current command buffer: between
/// gfxStartRecordingCommands and gfxEndRecordingCommands. The pipeline takes tightly packed
/// three-float positions at binding 0, location 0. Fatal while there is no teapot to draw, with
/// the line naming why (see "The teapot" above).
void appDrawTeapot(VkPipeline pipeline);
/// The same after binding `set` as descriptor set 0 of `pipeline` (gfxBindDescriptorSetToPipeline).
void appDrawTeapot(VkPipeline pipeline, VkDescriptorSet set);
/// The same with the framework's built-in pipeline: opaque red, no culling, positions straight to
/// clip space as (x, -y, z), so the half with z < 0 lies outside the depth range 0 to 1 and is
/// clipped (with one flat colour the silhouette is the whole teapot's all the same).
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
/// the image is in VK_IMAGE_LAYOUT_PRESENT_SRC_KHR again afterwards. Returns true when the file is
/// written, after the plain line "Screenshot saved to disk".
///
/// Width and height are the whole image's: for a colour image handed over to appInitFramework
/// (while the framework runs) any other size is refused before any Vulkan call, with an
/// ERROR line naming both sizes ("Cannot save a screenshot of <w>x<h> pixels of a swapchain image
/// of <W>x<H> pixels: ..."). Of any other image the library cannot learn the size: there the
/// caller's width and height are trusted, and a size larger than the image's makes the copy read
/// outside it. Sizes below 1 are refused as well ("Cannot save a screenshot of <w>x<h> pixels").
///
/// Its Vulkan steps print their result: eight of them always ("CHECK:   " or "ERROR:   "), the
/// command pool's creation and the recording's begin and end only a failure. A failed step ends
/// the screenshot with false and a second line, "ERROR:   Failed to save the screenshot to
/// '<filename>.ppm': " and the step; no file is written. Before the submission everything made so
/// far is released at once. When the wait for the submitted copy fails, the copy may still run on
/// the device: its command pool and buffer, fence, image and memory are then left alive for good
/// (a small leak, never freed under the device) and the line says so. A file that cannot be
/// written gives false and "Failed to write the screenshot to '<filename>.ppm': " with the
/// system's reason.
///
/// In the frame protocol it goes after gfxEndRecordingCommands and before
/// gfxPresentCurrentSwapchainImage, on the image just drawn:
/// `config.swapchainImages[gfxGetCurrentSwapChainImageIndex()].colorAttachmentImageDetails.imageHandle`,
/// which the framework's render pass has left in VK_IMAGE_LAYOUT_PRESENT_SRC_KHR; width and
/// height are the handed-over imageExtent, the queue is the handed-over one (family 0). Wait for
/// the queue first (vkQueueWaitIdle): the render pass does not order its colour writes before a
/// later copy, so without the wait the copy may read a half-drawn image. After the present the
/// image belongs to the presentation engine, and before the first frame it holds nothing: neither
/// may be copied.
bool appSaveScreenshot(std::string filename, VkImage image, int width, int height, VkFormat format, VkDevice device,
                       VkPhysicalDevice physicalDevice, VkQueue queue, uint32_t queueFamilyIndex);
