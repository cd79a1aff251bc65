// Screenshots of the swapchain images handed over to appInitFramework: the library knows their
// size, so a width or height other than the image's is refused before anything reaches Vulkan.

#include "Utils.h"

#include "LibraryOnAWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Not square, so that width and height swapped are a size of their own.
constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 128;
constexpr VkClearColorValue kBlue = {{0.0f, 0.0f, 1.0f, 1.0f}};
constexpr std::array<uint8_t, 3> kBlueBytes = {0, 0, 255};

class HandedOverScreenshot : public LibraryOnAWindow {
protected:
    HandedOverScreenshot() : LibraryOnAWindow(kWidth, kHeight, false, kBlue) {}
};

} // namespace

TEST_F(HandedOverScreenshot, ASizeOtherThanTheImagesIsRefusedByName)
{
    struct SizeCase {
        int width;
        int height;
        bool accepted;
    };
    const SizeCase cases[] = {
        {static_cast<int>(kWidth) + 1, static_cast<int>(kHeight), false}, // one column past the image
        {static_cast<int>(kWidth), static_cast<int>(kHeight) + 1, false}, // one row past it
        {static_cast<int>(kHeight), static_cast<int>(kWidth), false},     // width and height swapped
        {static_cast<int>(kWidth) - 1, static_cast<int>(kHeight), false}, // a column short
        {static_cast<int>(kWidth), 1, false},                             // one row only
        {1024, 768, false},                                               // the display's size
        {static_cast<int>(kWidth), static_cast<int>(kHeight), true},      // the handed-over imageExtent
    };

    // One frame, drawn and waited for; every case is tried on its image before the present.
    gfxWaitForNextSwapchainImage();
    gfxStartRecordingCommands();
    gfxEndRecordingCommands();
    vkQueueWaitIdle(caller.gpu().queue());
    const VkImage image = caller.config().swapchainImages[gfxGetCurrentSwapChainImageIndex()].colorAttachmentImageDetails.imageHandle;
    const std::filesystem::path file = dir.path() / "frame.ppm";
    for (const SizeCase& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        testing::internal::CaptureStdout();
        const bool saved = appSaveScreenshot((dir.path() / "frame").string(), image, c.width, c.height, VK_FORMAT_B8G8R8A8_UNORM,
                                             caller.gpu().device(), caller.gpu().physicalDevice(), caller.gpu().queue(), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(saved, c.accepted) << printed;
        if (c.accepted) {
            EXPECT_NE(printed.find("\nScreenshot saved to disk\n"), std::string::npos) << printed;
            const Screenshot shot = readPpm(file);
            EXPECT_EQ(shot.width, static_cast<int>(kWidth));
            EXPECT_EQ(shot.height, static_cast<int>(kHeight));
            EXPECT_TRUE(shot.isUniform(kBlueBytes));
            continue;
        }
        // One line naming both sizes, and no Vulkan call (none printed its result).
        const std::string refusal = "ERROR:   Cannot save a screenshot of " + size + " pixels of a swapchain image of " +
                                    std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                    " pixels: width and height must be the imageExtent handed over to appInitFramework (in Utils.cpp "
                                    "at line #";
        EXPECT_EQ(printed.rfind(refusal, 0), 0u) << printed;
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    gfxPresentCurrentSwapchainImage();
    vkQueueWaitIdle(caller.gpu().queue());
    EXPECT_TRUE(caller.gpu().validationFindings().empty()) << joined(caller.gpu().validationFindings());
}
