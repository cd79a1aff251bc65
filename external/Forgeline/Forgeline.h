#pragma once
// Forgeline: a small Vulkan teaching framework (prefix gfx). This header is its manual.
//
// The framework creates no instance, device or swapchain. A program that has made them hands them
// over once with gfxInitFramework, together with a GfxSwapchainConfig that describes, per swapchain
// image, the colour image and the optional depth image of its framebuffer. From these the framework
// builds one render pass, the framebuffers, the synchronisation of one frame in flight, a built-in
// pipeline and a command pool; gfxDestroyFramework releases them again. In between, every frame
// follows the frame protocol below and draws with pipelines made by gfxCreateGraphicsPipeline (a
// key press can rebuild them from edited shader files) and with buffers and images whose memory the
// framework keeps track of.
//
// The example program Vulkan/Library/example/TeapotExample.cpp is a whole course exercise: it makes
// every object the hand-over needs, starts the framework through the course utility library
// (Utils.h), draws a teapot in every frame and tears everything down again. Start reading there.
//
// Building an exercise: link the CMake target `forgeline` (external/Forgeline/CMakeLists.txt), for
// example target_link_libraries(exercise PRIVATE forgeline), and add no include directories of
// your own. The target adds external/Forgeline (this header, GfxDdsImage.h,
// GfxInstanceExtensions.h and ForgelineState.h) and passes on, publicly, every library this
// header needs with its include directories: Vulkan (vulkan.h, vulkan.hpp), GLFW, glm, glslang
// (its C interface), gli (the project's stand-in, target gli_compat), tinyobjloader and the
// project's own skidmire_diagnostics (the diagnostic lines and to_string(VkResult)) and
// skidmire_shader_check (the pipeline stages' check). With the course utility library,
// link `app_utils` (Vulkan/Library/CMakeLists.txt) instead: it adds Vulkan/Library/src (Utils.h,
// Teapot.h) and links forgeline itself. Include GLFW/glfw3.h yourself where you call GLFW; this
// header only declares GLFWwindow.
//
// Ground rules for every function in this header:
// - The instance must have been created with the extensions that gfxGetRequiredInstanceExtensions
//   lists (GfxInstanceExtensions.h, included below); the queue must belong to queue family 0.
// - What must outlive what: the caller's instance, devices, queue, surface, swapchain, its images
//   and its depth images all outlive gfxDestroyFramework (the window need not: the tear-down makes
//   no call on it). What may be destroyed after the tear-down, and what not:
//   - pipelines made by gfxCreateGraphicsPipeline: before gfxDestroyFramework, never after (their
//     render pass goes with it, and gfxDestroyGraphicsPipeline is fatal then). The tear-down names
//     every one still alive in a WARNING.
//   - buffers made through this header: while the framework is initialised, so before
//     gfxDestroyFramework or after the next gfxInitFramework on the same device (they may outlive a
//     tear-down that a new hand-over follows, see "Re-creating the swapchain"). Their destroyers
//     are fatal without an initialised framework, naming the destroyer called.
//   - images made by gfxCreateDeviceLocalImageWithBackingMemory: before or after
//     gfxDestroyFramework, as long as their device lives (the image knows its device). A depth
//     image handed over goes after the last frame that draws into it, normally together with its
//     swapchain after gfxDestroyFramework; its destroyer waits for the device.
//   - the validation messenger that gfxInitFramework makes stays through gfxDestroyFramework, so
//     that what the validation layer reports at vkDestroyDevice (objects still alive) is printed in
//     the framework's form. gfxDestroyValidationMessenger removes it, after vkDestroyDevice and
//     before vkDestroyInstance, and names in a WARNING each buffer and image that the framework
//     still tracked on the destroyed device.
//   The shut-down, then: your pipelines and buffers, gfxDestroyFramework, the depth images and the
//   swapchain, vkDestroyDevice, gfxDestroyValidationMessenger, the surface, vkDestroyInstance.
// - The framework never re-creates the swapchain. An out-of-date swapchain surfaces as the
//   exception of the acquire or of the present; give the window a fixed size, or re-create the
//   swapchain yourself as "Re-creating the swapchain" below describes. A new window size does not
//   always throw: on X11 (lavapipe among others) the acquire and the present return
//   VK_SUBOPTIMAL_KHR, which counts as success, and the frames go on, stretched to the window, for
//   as long as the old swapchain is used. The framework prints one WARNING the first time an
//   acquire or a present of a handed-over swapchain is suboptimal; to react, let GLFW tell you of
//   the new size (glfwSetFramebufferSizeCallback, or glfwGetFramebufferSize compared with
//   GfxSwapchainConfig::imageExtent in every frame) and re-create the swapchain after that frame.
// - A fatal error prints its "ERROR:   " line (naming the framework's source file and line),
//   terminates GLFW and throws std::runtime_error carrying the bare message. Calls made through
//   Vulkan-Hpp throw its result exception (vk::SystemError, text beginning with the call's name)
//   when Vulkan fails; a failing direct Vulkan call prints an error line and execution goes on. The
//   framework catches none of these (only gfxDestroyFramework's own present, see there).
// - One thread: call every function of this header from the thread that owns the caller's Vulkan
//   objects and makes its GLFW calls. Nothing locks, and the queue handed over must not be used by
//   another thread while a framework call runs. Hot reloading runs on that thread too, inside
//   glfwPollEvents; only the validation callback may run elsewhere, on whichever thread made the
//   Vulkan call it reports.
// - File paths (shaders, OBJ models, DDS images) are used as given: a relative path counts from
//   the working directory, and nothing is searched for. Only regular files are read: a missing or
//   unreadable file, a directory, a FIFO or a device is fatal ("Unable to load file[<path>]."),
//   the latter three after an ERROR line saying what the path is.
//
// The last section lists the framework's internals. They are declared for the framework's own
// tests; course exercises do not call them.

#include "GfxDdsImage.h"
#include "GfxInstanceExtensions.h"

#include <vulkan/vulkan.hpp>

#include <glslang/Include/glslang_c_interface.h>

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

struct GLFWwindow;

// ================================================================================================
// Hand-over records
// ================================================================================================

/// One attachment image of one framebuffer; the caller owns the image.
struct GfxSwapchainImageDetails {
    VkImage imageHandle = VK_NULL_HANDLE;     ///< the image; null means there is no such image
    VkFormat imageFormat = VK_FORMAT_UNDEFINED; ///< the format the image was created with; for the swapchain, B8G8R8A8_SRGB when sampling DDS textures (see "DDS images")
    VkImageUsageFlags imageUsage = 0;         ///< its usage; the depth-stencil-attachment bit makes it a depth attachment
    VkClearValue clearValue = {};             ///< what the attachment is cleared to when the render pass begins; clear a depth image to 1.0 (the depth test is "less", so the default 0 hides everything)
};

/// The images of the framebuffer of one swapchain image.
struct GfxSwapchainFramebufferComposition {
    GfxSwapchainImageDetails colorAttachmentImageDetails; ///< required; normally the swapchain image itself
    GfxSwapchainImageDetails depthAttachmentImageDetails; ///< optional; a null imageHandle means no depth image
};

/// The whole hand-over: the swapchain, its image size and one composition per swapchain image.
/// Every composition must have the same images, formats and usages as the first one.
struct GfxSwapchainConfig {
    VkSwapchainKHR swapchainHandle = VK_NULL_HANDLE; ///< acquired from and presented to by the frame protocol
    VkExtent2D imageExtent = {0, 0};                 ///< pixels, at least 128 x 128; size of the framebuffers, render area, viewport and scissor
    /// one entry per swapchain image, in the order of vkGetSwapchainImagesKHR: entry k belongs to
    /// acquired image index k (fewer entries than images is fatal)
    std::vector<GfxSwapchainFramebufferComposition> swapchainImages;
};

/// Shaders, vertex input, rasterisation and descriptor bindings of one framework pipeline. The rest
/// of the pipeline is fixed (see "Graphics pipelines and hot reloading" below): a vertex and a
/// fragment stage only, triangle lists, front face counter-clockwise, no push constants.
struct GfxGraphicsPipelineConfig {
    const char* vertexShader = nullptr;   ///< path of the GLSL vertex shader (relative to the working directory, no search), or its source text when built from memory; read during the call only
    const char* fragmentShader = nullptr; ///< the same for the fragment shader
    std::vector<VkVertexInputBindingDescription> vertexBindings;     ///< passed through unchanged
    std::vector<VkVertexInputAttributeDescription> vertexAttributes; ///< passed through unchanged
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;                ///< 0 is fill; line and point need the device feature fillModeNonSolid
    VkCullModeFlags cullMode = VK_CULL_MODE_NONE;                    ///< 0 is no culling; VK_CULL_MODE_BACK_BIT drops triangles that are clockwise on screen
    std::vector<VkDescriptorSetLayoutBinding> descriptorBindings;    ///< bindings of descriptor set 0, passed through unchanged (immutable samplers included)
    bool alphaBlending = false;                                      ///< colour and alpha become src * src.a + dst * (1 - src.a); false writes the fragment's colour unchanged
};

// ================================================================================================
// Initialisation and tear-down
// ================================================================================================

// The render pass's first dependency (from before the render pass into its subpass) makes earlier
// transfers into the attachments, and the previous frame's depth tests, finish before the frame
// writes them. With a depth image its source stages are TRANSFER and both fragment-test stages
// (access TRANSFER_WRITE and DEPTH_STENCIL_ATTACHMENT_WRITE); without one, TRANSFER and
// COLOR_ATTACHMENT_OUTPUT (0x1400, access TRANSFER_WRITE). COLOR_ATTACHMENT_OUTPUT is the stage at
// which every frame waits for its acquired image, and only a source stage that meets that wait
// makes the image's layout change wait until the presentation engine has let go of the image.
// Its destination stages are COLOR_ATTACHMENT_OUTPUT and FRAGMENT_SHADER, with a depth image both
// fragment-test stages as well.

/// Takes over the caller's instance, surface, physical device, device, queue and swapchain
/// configuration (copied) and builds the framework around them: validation messenger (validation
/// reports of severity INFO and above are printed), image views, one render pass (attachments
/// following the images' formats and usages), one framebuffer per composition, the
/// synchronisation of one frame in flight, the built-in pipeline and a transient command pool.
/// Returns true. Everything handed over is tested first: a null handle, an extent below 128 x 128
/// (the message names the extent and the limit), a composition without a colour image, an image
/// without format or usage, fewer compositions than the swapchain has images (the message names
/// both counts), or compositions that differ from the first one are fatal, with a message naming
/// the faulty input. Every handed-over
/// object must outlive gfxDestroyFramework. Calling it on an initialised framework is fatal: tear
/// down first.
bool gfxInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue,
                      const GfxSwapchainConfig& swapchainConfig);

/// Waits for the device, then releases what gfxInitFramework built, so that the framework can be
/// initialised again. The caller's objects stay, and so do the buffers, images and pipelines made
/// through this header: destroy your pipelines beforehand (gfxDestroyGraphicsPipeline is fatal
/// afterwards; each one still alive is named in a WARNING), your buffers and images before the
/// device (see the ground rules for which may go after this call). The validation messenger stays
/// too, until gfxDestroyValidationMessenger. Pipelines retired by hot reloading that
/// still wait for their delayed destruction are destroyed here, except the first-built objects of
/// pipelines still registered, which go with gfxDestroyGraphicsPipeline.
///
/// A swapchain image that the last gfxWaitForNextSwapchainImage acquired and that has not been
/// presented is presented first: the swapchain lends out only a few images, and one kept for good
/// would make a later hand-over of the same swapchain wait for ever. A frame whose commands were
/// submitted (gfxEndRecordingCommands) shows what it drew; otherwise an empty frame, cleared to
/// the clear values, is drawn for it, and commands begun and not ended are dropped unsubmitted. A
/// present that finds the swapchain out of date or its surface lost is no error here. After a
/// fatal error (GLFW terminated, the window gone with it) nothing is presented: such a swapchain
/// can only be destroyed.
///
/// The hot-reload key is switched off without a call to GLFW, so the window may already be
/// destroyed: the framework's key callback stays installed on a window that still exists and only
/// forwards every key event to the callback installed before it. Enable hot reloading again after
/// the next gfxInitFramework. Without an initialised framework it only warns.
void gfxDestroyFramework();

/// Destroys the validation messenger that gfxInitFramework made and gfxDestroyFramework kept, on
/// the instance handed over. Call it after gfxDestroyFramework and vkDestroyDevice, just before
/// vkDestroyInstance: the validation layer's reports of objects left alive at vkDestroyDevice
/// arrive through the messenger. Each buffer and image that the framework still tracks on that
/// destroyed device is named in a WARNING with the destroyer it needed, and forgotten (its memory
/// went with the device). Fatal while the framework is initialised; without a messenger (never
/// initialised, or called twice) it only reports. A messenger not destroyed stays with its
/// instance: a later gfxInitFramework on the same instance uses it again, one on another instance
/// makes its own.
void gfxDestroyValidationMessenger();

// ================================================================================================
// Framework state (no initialisation test: before gfxInitFramework these return null handles and
// zero counts)
// ================================================================================================

/// True from the successful end of gfxInitFramework to the start of gfxDestroyFramework.
bool gfxFrameworkInitialized();
/// Index of the swapchain image acquired last (0 before the first frame).
uint32_t gfxGetCurrentSwapChainImageIndex();
/// Number of framebuffers, one per composition handed over.
uint32_t gfxGetNumFramebuffers();
/// Number of clear-value lists, one per swapchain image (not the values within one list).
uint32_t gfxGetNumClearValues();
/// The framework's one render pass, or null.
VkRenderPass gfxGetRenderpass();
/// The built-in pipeline (tightly packed three-float positions at binding 0, opaque red), or null.
VkPipeline gfxGetBasicPipeline();
/// The device handed over to gfxInitFramework, or null.
VkDevice gfxGetDevice();

// ================================================================================================
// Frame protocol
// ================================================================================================
// One frame in flight. Per frame, in this order: gfxWaitForNextSwapchainImage,
// gfxStartRecordingCommands, recording into gfxGetCurrentCommandBuffer() (inside the framework's
// render pass, inline contents), gfxEndRecordingCommands, gfxPresentCurrentSwapchainImage. Each
// frame gets a fresh one-time command buffer that already holds the render pass begin, so it takes
// no transfer commands (buffer or image copies, blits): record those into a command buffer of your
// own, submit it to the queue and wait for it (or synchronise it yourself) before a frame reads
// what it wrote. The framework's render pass has one subpass; the colour image ends in
// VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, and the depth image's contents are not kept after the frame.
// Start and end the recording in every frame, also in one that draws nothing: the render pass is
// what brings the acquired image into the layout that the present needs.
// The calls that need an initialised framework are fatal without one, and every frame must be
// presented before the next wait: a loop that skips the present (an early `continue`) ends with a
// fatal error at its next wait.
//
// The command buffer takes commands from gfxStartRecordingCommands to gfxEndRecordingCommands only.
// Recording after the end is invalid: the framework's own recording calls (gfxCmdBindPipeline on
// the frame's command buffer, gfxBindDescriptorSetToPipeline, and so appDrawTeapot) refuse it with
// a fatal error, but a vkCmd* call of your own on the ended buffer is not checked; without the
// validation layer it passes without a word, and the driver may crash or draw nothing.
//
// When the acquire throws (vk::OutOfDateKHRError for a swapchain out of date, for instance after
// a resize), no image is acquired and this swapchain gives no more frames: every frame call that
// follows is fatal, naming the error, until the swapchain has been re-created and handed over anew.
//
// Re-creating the swapchain (when the window has a new size, see the ground rules, or the acquire
// or the present has thrown vk::OutOfDateKHRError), with everything else kept:
//  1. Leave the frame where it is: after the throwing acquire, call no other frame function;
//     after a throwing present, the frame is over. Without an exception, present the frame first.
//  2. gfxDestroyGraphicsPipeline for each of your pipelines: they are built for the framework's
//     render pass, with the old extent as their fixed viewport. It waits for the device first.
//  3. gfxDestroyFramework (appDestroyFramework with the course library). It waits for the device
//     and presents an image still acquired.
//  4. While either side of the surface's current extent (vkGetPhysicalDeviceSurfaceCapabilitiesKHR)
//     is below 128 pixels, wait for events (glfwWaitEvents) and look again: gfxInitFramework is
//     fatal below 128 x 128, and a minimised window is 0 x 0. glfwSetWindowSizeLimits(window, 128,
//     128, GLFW_DONT_CARE, GLFW_DONT_CARE) keeps the user from making the window smaller, where a
//     window manager enforces it (an X server without one, such as Xvfb, does not), but not from
//     minimising it.
//  5. Create the new swapchain at the surface's current extent with oldSwapchain set to the old
//     one, then destroy the old swapchain and the old depth images
//     (gfxDestroyDeviceLocalImageAndItsBackingMemory for those made by the framework; it works
//     after gfxDestroyFramework, as the device lives on).
//  6. New depth images of the new size, and a new GfxSwapchainConfig with one composition per
//     image of the new swapchain (vkGetSwapchainImagesKHR; their number may differ).
//  7. gfxInitFramework (appInitFramework), gfxCreateGraphicsPipeline for each pipeline, and
//     gfxEnablePipelineHotReloading again if you use it.
// Kept throughout: instance, surface, devices, queue and window; buffers and images made through
// this header (they belong to the device, not to the swapchain) and your descriptor pools, set
// layouts and sets, which stay valid for the rebuilt pipelines with the same descriptorBindings.

/// Retires pipelines replaced by hot reloading two frames ago, waits for the previous frame and
/// acquires the next swapchain image. Returns the seconds spent waiting and acquiring. Fatal when
/// the image of the previous wait has not been presented (its fence would never be signalled), or
/// when the previous wait's acquire threw (the message names its error).
double gfxWaitForNextSwapchainImage();
/// Starts the frame's command buffer with the render pass begun on the acquired image's framebuffer.
void gfxStartRecordingCommands();
/// The newest frame command buffer (still that of the last frame after its end, when it takes no
/// more commands). Fatal when there is none.
VkCommandBuffer gfxGetCurrentCommandBuffer();
/// The framebuffer at `index`; fatal when out of range.
VkFramebuffer gfxGetFramebuffer(uint32_t index);
/// The framebuffer of the acquired image.
VkFramebuffer gfxGetCurrentFramebuffer();
/// Ends the render pass and the command buffer and submits it; record nothing into it afterwards.
/// Fatal unless gfxStartRecordingCommands has begun it in this frame (an end without a start, or a
/// second end, in any frame).
void gfxEndRecordingCommands();
/// Signals the end of the frame's work and presents the acquired image. Fatal when no image has been
/// acquired since the last present.
void gfxPresentCurrentSwapchainImage();

// ================================================================================================
// Graphics pipelines and hot reloading
// ================================================================================================
// Pipelines for the framework's render pass from GLSL files or source text. Every pipeline made by
// gfxCreateGraphicsPipeline can be rebuilt in place by a hot reload; callers keep the handle they
// were first given, and binds, layout look-ups and the destroyer resolve it to the newest rebuild.
// A replaced pipeline is destroyed at the third frame start after its replacement.
//
// What every pipeline has, whatever its configuration:
// - a vertex and a fragment stage, each with entry point "main"; no tessellation or geometry stage;
// - triangle lists without primitive restart;
// - one viewport and scissor over the whole swapchain image (depth range 0 to 1), fixed: there is
//   no dynamic state, so vkCmdSetViewport and the like are not allowed;
// - front face counter-clockwise, in framebuffer coordinates (x right, y down, as on screen); no
//   depth bias, no depth clamp, line width 1, one sample per pixel;
// - with a depth attachment in the render pass: depth test "less" and depth write, always; without
//   one, neither; no stencil test;
// - one colour attachment, written in all four channels;
// - a pipeline layout of one descriptor set (set 0, from descriptorBindings) and no push-constant
//   ranges, so vkCmdPushConstants cannot be used.
// The built-in pipeline (gfxGetBasicPipeline) negates y in its vertex shader: positions given with
// y up appear upright, since Vulkan's clip space has y down. gfxCreatePerspectiveProjectionMatrix
// has that turn built in; a shader that uses it must not negate y again.
//
// Descriptor sets: each pipeline's descriptor-set layout belongs to the framework and is not handed
// out. To allocate sets for a pipeline, create a VkDescriptorSetLayout of your own from the same
// descriptorBindings (no flags): Vulkan treats set layouts made from identical create infos as
// identically defined, and a set allocated with one of them may be bound wherever the other is
// expected (pipeline layout compatibility). Such sets also fit every rebuild by hot reloading,
// which makes its layouts from the same bindings.
//
// GLSL: the sources are compiled for Vulkan 1.1 (SPIR-V 1.3). Begin each source with a #version
// line (450 is usual): without one it is read as version 100 (OpenGL ES), which is not GLSL for
// Vulkan, and fails to compile. The compiled words are checked by the SPIR-V validator before a
// module is made; a rejected shader counts as one that does not compile.
//
// Before the driver sees them, the two compiled stages are also checked against the configuration
// (what the game checks its own shaders for): every vertex input needs a vertex attribute at each
// of its locations, delivering the same kind of number (float, signed or unsigned integer); every
// descriptor a stage reads needs a binding of set 0 in descriptorBindings, of the same type (a
// combined image sampler may also be read as a separate image or sampler), with that stage in its
// stageFlags and at least as many descriptors as the shader reads; no stage may read a
// push-constant block; each fragment input must be written by the vertex stage at its location
// and components, as the same kind and width of number; locations stay within the device's
// limits. Reading less than the configuration offers is fine: attributes, outputs or bindings
// that a shader does not use are no misfit. A misfit prints
// "ERROR:   Shader[<path, or "vertex shader from memory" / "fragment shader from memory">] is
// rejected: <what does not fit>" and counts as a shader that does not compile: fatal when
// creating, the running pipeline kept when hot reloading.

/// Builds a pipeline (from files, or from source text when `fromMemory`) and registers it for hot
/// reloading. A shader that does not compile, or a shader file that cannot be read, is fatal (the
/// compiler's messages come first). The handle stays valid, and stands for this pipeline alone,
/// until gfxDestroyGraphicsPipeline, which must come before gfxDestroyFramework.
VkPipeline gfxCreateGraphicsPipeline(const GfxGraphicsPipelineConfig& config, bool fromMemory);
/// Waits until the device is idle (vkDeviceWaitIdle), so that no submitted frame still draws with
/// the pipeline, then destroys its newest version and forgets it. That wait stalls the frame loop
/// until the GPU has finished everything submitted: destroy pipelines outside its hot path (when
/// re-creating the swapchain, at shut-down). Older versions still waiting are destroyed by later
/// frame starts.
/// Only a pipeline that gfxCreateGraphicsPipeline made and that is not destroyed yet is destroyed:
/// a handle destroyed already, the built-in pipeline (gfxGetBasicPipeline(), which
/// gfxDestroyFramework destroys) and any other handle each get a WARNING line naming the mistake
/// and are left alone.
void gfxDestroyGraphicsPipeline(VkPipeline pipeline);
/// Records the bind of the pipeline's newest version, into the frame's command buffer or one of your
/// own. Fatal for the frame's command buffer when it is not recording (after gfxEndRecordingCommands,
/// or before gfxStartRecordingCommands in a new frame), for a null handle and for a handle that
/// gfxDestroyGraphicsPipeline has destroyed (until a new pipeline happens to get the same value);
/// any other handle is bound as given, so a pipeline of your own for gfxGetRenderpass() binds too.
void gfxCmdBindPipeline(VkCommandBuffer commandBuffer, VkPipelineBindPoint bindPoint, VkPipeline pipeline);
/// The pipeline layout of the pipeline's newest version; fatal for unknown pipelines. A hot reload
/// gives the pipeline a new layout, so look it up again rather than keeping it.
VkPipelineLayout gfxGetLayoutForPipeline(VkPipeline pipeline);
/// Records the bind of `descriptorSet` as set 0 of the pipeline into the current command buffer
/// (gfxGetCurrentCommandBuffer()) only; fatal when it is not recording. To bind into a command buffer
/// of your own, record vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
/// gfxGetLayoutForPipeline(pipeline), 0, 1, &descriptorSet, 0, nullptr) after
/// gfxCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline) on it: the same
/// layout this call uses. Look the layout up while recording, as a hot reload replaces it.
void gfxBindDescriptorSetToPipeline(VkDescriptorSet descriptorSet, VkPipeline pipeline);
/// Installs the framework's key callback on `window` (null is fatal): releasing `key` (a GLFW key
/// code) with exactly the modifier bits `mods` hot-reloads every registered pipeline. The callback
/// installed before keeps receiving every key event, after the reload. The reload runs inside
/// glfwPollEvents. Install your own key callback first: one installed afterwards (glfwSetKeyCallback)
/// replaces the framework's, which switches hot reloading off without a word, as GLFW tells no one;
/// calling this again then puts the framework's callback in front of yours. gfxDestroyFramework
/// switches the key off without touching the window, which may be destroyed before it.
void gfxEnablePipelineHotReloading(GLFWwindow* window, int32_t key, int32_t mods);
/// Rebuilds every registered pipeline now, changed or not (files are read again). One that fails
/// to compile keeps its last good version; a shader file that cannot be read any more (deleted,
/// renamed, or half-saved as something other than a regular file) is fatal, as it is at creation.
/// After gfxDestroyFramework, any pipeline still registered makes it fatal.
void gfxHotReloadPipelines();

// ================================================================================================
// Memory, buffers and images
// ================================================================================================
// Buffers and images whose memory the framework allocates, binds and remembers: the user keeps the
// handle and later destroys handle and memory with one call. The memory type is always the one on
// the largest heap among the types allowed by the requirements that share at least one requested
// property bit (so a request for host-visible and host-coherent memory may get memory that is
// host-visible only). Destroy them all before the device: buffers while the framework is
// initialised, images also after gfxDestroyFramework (see the ground rules). Destroy each handle
// once: a second destroy of the
// same handle is invalid use, which the destroyer cannot tell from an untracked handle (it warns,
// then destroys the handle, already destroyed, once more).
//
// The three destroyers wait until the device is idle (vkDeviceWaitIdle) before anything is freed,
// so a frame still in flight that uses the buffer or image does no harm. That wait stalls the
// frame loop until the GPU has finished everything submitted: destroy outside its hot path (at
// shut-down, or between levels), not in every frame. Sizes of 0 are fatal, with the size named:
// Vulkan has no empty buffer or image (an empty vector, such as the indices of an OBJ file without
// faces, has size 0).

/// Allocation info for the framework's physical device: allocationSize is the larger of `size` and
/// `requirements.size`. Fatal when no memory type qualifies. Needs no initialised framework, but a
/// physical device handed over by gfxInitFramework (it stays known after gfxDestroyFramework):
/// before the first hand-over it is fatal, with a message that says so.
vk::MemoryAllocateInfo gfxCreateMemoryAllocateInfo(VkDeviceSize size, vk::MemoryRequirements requirements, vk::MemoryPropertyFlags flags);
/// The same with plain Vulkan structs.
VkMemoryAllocateInfo gfxCreateMemoryAllocateInfo(VkDeviceSize size, VkMemoryRequirements requirements, VkMemoryPropertyFlags flags);

/// Allocates on the framework's device; the caller owns the result (it frees itself).
vk::UniqueHandle<vk::DeviceMemory, vk::DispatchLoaderStatic> gfxAllocateMemoryForGivenRequirements(
    VkDeviceSize size, vk::MemoryRequirements requirements, vk::MemoryPropertyFlags flags);
/// Allocates with vkAllocateMemory on the framework's device; the caller frees it. A failed
/// allocation is fatal.
VkDeviceMemory gfxAllocateMemoryForGivenRequirements(VkDeviceSize size, VkMemoryRequirements requirements, VkMemoryPropertyFlags flags);

/// A buffer of `size` bytes (at least 1) in device-local memory, tracked; usage used unchanged. Fill
/// it with a copy from a host-coherent buffer (transfer usages on both), recorded outside the
/// frame's command buffer.
VkBuffer gfxCreateDeviceLocalBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage);
/// A buffer of `size` bytes (at least 1) in host-visible, host-coherent memory, tracked; usage used unchanged.
VkBuffer gfxCreateHostCoherentBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage);
/// Copies `size` bytes from `data` into a tracked host-coherent buffer, `offset` bytes in, at once
/// (not through the queue): the device must not be reading those bytes (after
/// gfxWaitForNextSwapchainImage the previous frame is done with them). offset + size beyond the
/// size the buffer was created with is fatal, the message naming the buffer's size, the offset and
/// the size asked for (a member added to a uniform struct but not to its buffer, say); a copy that
/// ends exactly at the buffer's last byte is fine.
void gfxCopyDataIntoHostCoherentBuffer(VkBuffer buffer, VkDeviceSize offset, const void* data, VkDeviceSize size);
/// The same at offset 0.
void gfxCopyDataIntoHostCoherentBuffer(VkBuffer buffer, const void* data, VkDeviceSize size);
/// A tracked host-coherent buffer with usage `usage` plus transfer destination, holding `size` bytes
/// of `data`. A `size` of 0 is fatal.
VkBuffer gfxCreateHostCoherentBufferAndUploadData(const void* data, VkDeviceSize size, VkBufferUsageFlags usage);
/// Destroys a buffer made by gfxCreateDeviceLocalBufferWithBackingMemory and frees its memory. An
/// untracked buffer is destroyed all the same, with a warning.
void gfxDestroyDeviceLocalBufferAndItsBackingMemory(VkBuffer buffer);
/// Destroys a buffer made by gfxCreateHostCoherentBufferWithBackingMemory and frees its memory. An
/// untracked buffer is destroyed all the same, with a warning.
void gfxDestroyHostCoherentBufferAndItsBackingMemory(VkBuffer buffer);

/// A 2D device-local image with the full mip chain (floor(log2(max(width, height))) + 1 levels),
/// optimal tiling, one sample and layout VK_IMAGE_LAYOUT_UNDEFINED, on the given devices; its
/// memory is tracked. No view is made, and every level's contents and layout are the caller's to
/// set. Width, height and array layers are at least 1 (0 is fatal). Needs no initialised
/// framework; the devices must outlive the image. Made before gfxInitFramework, it can serve as a
/// depth image of the hand-over (usage VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, a depth
/// format): see the ground rules above for its way out. A depth image gets the full mip chain as
/// well (an 800 x 600 one has 10 levels), though the framework's view and framebuffer use level 0
/// only; the other levels are memory unused, about a third more than level 0 (a depth image of
/// your own from vkCreateImage with one level serves as well).
VkImage gfxCreateDeviceLocalImageWithBackingMemory(VkPhysicalDevice physicalDevice, VkDevice device, uint32_t width, uint32_t height,
                                                   VkFormat format, VkImageUsageFlags usage, uint32_t arrayLayers, VkImageCreateFlags flags);
/// The same with one array layer and no flags.
VkImage gfxCreateDeviceLocalImageWithBackingMemory(VkPhysicalDevice physicalDevice, VkDevice device, uint32_t width, uint32_t height,
                                                   VkFormat format, VkImageUsageFlags usage);
/// The same on the framework's devices, one layer, no flags.
VkImage gfxCreateDeviceLocalImageWithBackingMemory(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage);
/// The same on the framework's devices.
VkImage gfxCreateDeviceLocalImageWithBackingMemory(uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage,
                                                   uint32_t arrayLayers, VkImageCreateFlags flags);
/// Destroys a tracked image and frees its memory, once its device is idle. A tracked image may go
/// after gfxDestroyFramework too, as long as its device lives (a handed-over depth image goes after
/// the last frame, normally with its swapchain after the tear-down). An untracked image is
/// destroyed all the same, with a warning, on the framework's device: that needs an initialised
/// framework (fatal otherwise, naming this call).
void gfxDestroyDeviceLocalImageAndItsBackingMemory(VkImage image);

// ================================================================================================
// GLSL compilation and shader modules
// ================================================================================================
// GLSL is compiled at run time with glslang (for Vulkan 1.1, SPIR-V 1.3); glslang must have been
// initialised for the process, which gfxInitFramework does. Compilation errors are not fatal: they
// are printed as one block and the result is empty (a null module for the loaders). The block's
// Log and Debug-Log are the shader's own logs. A link error (a source without main, say) leaves
// them mostly empty, as glslang puts its reason into the program's log: that log follows on a
// line of its own, "Program-Log[...]", whenever glslang gives one.
//
// glslang runs inside the calling process: a student's GLSL is preprocessed and compiled there, so a
// runaway preprocessor (a macro that expands without end) holds the program in glslang, which is
// glslang's to bound; the framework does not. A source file larger than 1 MiB is refused unread.
// The compiled words go through the game's shader check, and a stage that needs what the device
// was not created with is refused by name: a task or mesh shader without its mesh-shader extension.
// A device does not tell which features it was created with: the framework takes those it has as
// enabled, and maintenance4 (a stage reading fewer components of a vector than the stage before
// writes) as on only when the device was also created with VK_KHR_maintenance4.

/// A shader-stage description for a pipeline together with its module (the same handle); the caller
/// destroys the module. A null module means that the source did not compile.
using GfxShaderStageAndModule = std::tuple<vk::PipelineShaderStageCreateInfo, vk::ShaderModule>;

/// The glslang stage name ("GLSLANG_STAGE_FRAGMENT"), or the decimal value for unknown stages.
std::string to_string(glslang_stage_t stage);

/// A copy of glslang's default resource limits, as every compilation uses them.
glslang_resource_t get_default_resource();

/// SPIR-V words for GLSL source (which must begin with a #version line); `name` is used in messages
/// only. Empty after a failure, which is printed as an error block.
std::vector<uint32_t> compileShaderSourceToSpirv(const std::string& source, const std::string& name, glslang_stage_t stage);

/// A module from SPIR-V words (size in bytes) on the framework's device, entry point "main".
GfxShaderStageAndModule loadShaderFromSpirvAndCreateShaderModuleAndStageInfo(const uint32_t* code, size_t codeSizeInBytes,
                                                                              vk::ShaderStageFlagBits stage);
/// Compiles GLSL source and makes its module; after a failed compilation a default stage
/// description (stage vertex, no module, no entry point) and a null module.
GfxShaderStageAndModule loadShaderFromMemoryAndCreateShaderModuleAndStageInfo(const std::string& source, const std::string& name,
                                                                              vk::ShaderStageFlagBits stage);
/// Reads a GLSL file (fatal unless it is a regular file that opens; the path is used as given) and
/// compiles it under its path as the name.
GfxShaderStageAndModule loadShaderFromFileAndCreateShaderModuleAndStageInfo(const std::string& path, vk::ShaderStageFlagBits stage);

// ================================================================================================
// DDS images
// ================================================================================================
// Block-compressed DDS files (DXT1, DXT3, DXT5) read through gli. GfxDdsImage and GfxDdsImageInfo
// are declared in GfxDdsImage.h. Every call reads and parses the whole file again; nothing is
// cached. Failures are fatal errors naming this framework's source file.
//
// Which swapchain format goes with them: their format is the sRGB variant of the file's block
// format (VK_FORMAT_BC1_RGB_SRGB_BLOCK and so on), so sampling gives linear colours, and a
// swapchain of an sRGB format (VK_FORMAT_B8G8R8A8_SRGB) encodes them back for the screen. With a
// UNORM swapchain the linear values are shown as they are and the picture comes out darker. The
// teapot example picks B8G8R8A8_UNORM because it draws only flat colours given as the bytes the
// screen is to show; a program that samples DDS textures picks B8G8R8A8_SRGB, and then gives its
// clear colours and shader constants as linear values.

/// Reads the DDS file at `path` (used unchanged) and describes mip level `level` (0 = full size).
/// Fatal when the file does not load, lacks the level, or is not DXT1/DXT3/DXT5. How many mip
/// levels a file has: loadDdsImageWithGli(path, 0).texture.levels() (level 0 is always there). An
/// image from gfxCreateDeviceLocalImageWithBackingMemory always has the full chain, which may be
/// more levels than the file holds (and block-compressed levels cannot be made by blitting): copy
/// in each of the file's levels and give the image view only those (its levelCount).
GfxDdsImage loadDdsImageWithGli(const char* path, uint32_t level);

/// loadDdsImageWithGli keeping only the level's info; the texture is released before returning.
GfxDdsImageInfo gfxGetDdsImageLevelInfo(const char* path, uint32_t level);

/// gfxGetDdsImageLevelInfo of level 0.
GfxDdsImageInfo gfxGetDdsImageInfo(const char* path);

// ================================================================================================
// Asset loaders
// ================================================================================================
// OBJ models into CPU memory, single DDS levels into tracked host-coherent buffers, and a
// perspective projection for Vulkan clip space. Paths are used unchanged; no search.

/// Indexed triangle geometry: the three vertex vectors always have the same length.
struct GfxModelGeometry {
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;           ///< triangle list into the vertex vectors
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> textureCoordinates; ///< v already flipped (1 - v of the file)
};

/// The whole file as text; fatal unless it is a regular file that opens.
std::string loadModelFromFile(const std::string& path);
/// An OBJ file as indexed triangles, wound as the file winds them; faces of four or more corners
/// are split into triangles (a quad along its shorter diagonal). Face corners repeating the same
/// index triple within one shape share a vertex. Every corner of every face must name a position,
/// a texture coordinate and a normal that the file has: anything else is fatal. Materials,
/// groups, lines and points are not kept.
GfxModelGeometry gfxLoadModelGeometry(const std::string& path);

/// A new tracked host-coherent buffer (transfer source and destination) holding exactly the bytes
/// of layer 0, face `face`, mip level `level` of a DDS file. Release it with
/// gfxDestroyHostCoherentBufferAndItsBackingMemory.
VkBuffer gfxLoadDdsImageFaceLevelIntoHostCoherentBuffer(const char* path, uint32_t face, uint32_t level);
/// The same for face 0.
VkBuffer gfxLoadDdsImageLevelIntoHostCoherentBuffer(const char* path, uint32_t level);
/// The same for face 0, level 0.
VkBuffer gfxLoadDdsImageIntoHostCoherentBuffer(const char* path);

/// Projection from a right-handed, y-up view space looking down -z to Vulkan clip space (y down,
/// depth 0 at `near`, 1 at `far`). `fovy` is the vertical field of view in radians, `aspect` is
/// width / height.
glm::mat4 gfxCreatePerspectiveProjectionMatrix(float fovy, float aspect, float near, float far);

// ================================================================================================
// Framework internals: the framework's own building blocks, declared for its tests. Course
// exercises use the functions above instead.
// ================================================================================================

/// The debug-utils messenger callback that gfxInitFramework installs: prints one report per
/// message, preceded by an empty line, "\n<LEVEL>: messageIdNumber[<n>], messageIdName[<name>],
/// message[<text>]" (the first of the ERROR, WARNING, INFO, VERBOSE bits wins; no bit prints
/// nothing). Always returns VK_FALSE, so the reported call is never aborted. Runs on whichever
/// thread made the reported Vulkan call.
VKAPI_ATTR VkBool32 VKAPI_CALL DebugUtilsMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT messageSeverity,
                                                           VkDebugUtilsMessageTypeFlagsEXT messageTypes,
                                                           const VkDebugUtilsMessengerCallbackDataEXT* callbackData,
                                                           void* userData);

/// The attachments of a composition in attachment order: the colour details, then the depth
/// details when their imageHandle is set.
std::vector<GfxSwapchainImageDetails> gfxGetAttachmentsOfComposition(const GfxSwapchainFramebufferComposition& composition);

/// gfxInitFramework's hand-over tests, run before anything is stored: non-null handles, an extent
/// of at least 128 x 128, at least one composition, a colour image in each, and a format and a
/// usage for every image that is set. The first failing test is fatal.
void testHandOverArguments(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice, VkDevice device,
                           VkQueue queue, const GfxSwapchainConfig& swapchainConfig);

/// Consistency of composition i with composition 0: the same images present and so the same
/// number of attachments (every framebuffer must fit the one render pass built from composition 0).
void testCompositionConsistency(const GfxSwapchainConfig& swapchainConfig, size_t i);

/// Consistency of attachment j of composition i with attachment j of composition 0: the same
/// format, then the same usage.
void testAttachmentConsistency(const GfxSwapchainConfig& swapchainConfig, size_t i, size_t j);

/// The GLFW key callback installed by gfxEnablePipelineHotReloading.
void pipelineHotReloadingCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
/// Builds a pipeline and its layouts without registering it; null when a shader does not compile.
/// The shader modules are released on every path, exceptions included.
VkPipeline createGraphicsPipelineInternal(const GfxGraphicsPipelineConfig& config, bool fromMemory);
/// The newest rebuild of a registered pipeline, or the pipeline itself.
VkPipeline getGraphicsPipelineOrItsSurrogate(VkPipeline pipeline);
/// Destroys a pipeline and forgets it as a pending or current version.
void destroyGraphicsPipelineInternal(VkPipeline pipeline);
/// Destroys the replaced pipelines whose delay has passed (called at every frame start). A
/// registered pipeline's first-built object only leaves the graveyard: it keeps its handle value
/// taken until gfxDestroyGraphicsPipeline.
void destroyOutdatedPipelines();

/// The memory type for the given requirements and flags by the largest-heap rule in a memory
/// property table; UINT32_MAX when no type qualifies (a heap of size 0 never does).
uint32_t gfxChooseMemoryTypeOnLargestHeap(const VkPhysicalDeviceMemoryProperties& memoryProperties, uint32_t memoryTypeBits,
                                          VkMemoryPropertyFlags flags);

/// The glslang stage of a single Vulkan shader stage bit; false when there is none.
bool gfxToGlslangStage(vk::ShaderStageFlagBits stage, glslang_stage_t& glslangStage);
