// The device, queue-family, surface-format and extension choices, on hand-made tables.
#include "Vulkan/Setup.h"
#include "Vulkan/ShadowMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Tests the setup's choice functions on hand-built tables instead of a real device: queue family,
// physical device, surface format, device extensions with their feature chain, shadow-map filter
// and swapchain extent. Small helpers turn flag lists and name lists into the Vulkan structs those
// functions read. Each table test loops over its rows and tags a failure with the row index or a
// row label. Output is captured around the extension and extent choices, so the tests also check
// the exact lines those choices print.
constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags T = VK_QUEUE_TRANSFER_BIT;

std::vector<VkQueueFamilyProperties> families(std::initializer_list<VkQueueFlags> flags)
{
    std::vector<VkQueueFamilyProperties> result;
    for (VkQueueFlags f : flags) {
        // Value-initialised, so every field but the flags and the queue count of 1 is zero.
        VkQueueFamilyProperties family{};
        family.queueFlags = f;
        family.queueCount = 1;
        result.push_back(family);
    }
    return result;
}

TEST(QueueFamilyChoice, FirstFamilyWithAllFlagsThatPresents)
{
    struct Case {
        std::vector<VkQueueFamilyProperties> families;
        std::vector<VkBool32> present;
        VkQueueFlags required;
        uint32_t expected;
    };
    // UINT32_MAX is the result when no family qualifies. A family qualifies when its flags include
    // all of required and it presents, so G | C | T satisfies G | C in the fifth row.
    const Case cases[] = {
        // families           presents                           required  expected
        {families({G | C}),    {VK_TRUE},                          G | C,    0},
        {families({T, G | C}), {VK_TRUE, VK_TRUE},                 G | C,    1},
        {families({G, G | C}), {VK_TRUE, VK_TRUE},                 G | C,    1},          // graphics alone is not enough
        {families({G, G | C}), {VK_TRUE, VK_TRUE},                 G,        0},          // the device test asks for graphics only
        {families({G | C, G | C | T}), {VK_FALSE, VK_TRUE},        G | C,    1},          // must present
        {families({G | C}),    {2},                                G | C,    UINT32_MAX}, // only exactly VK_TRUE counts
        {families({G, T}),     {VK_TRUE, VK_TRUE},                 G | C,    UINT32_MAX},
        {families({}),         {},                                 G,        UINT32_MAX},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(chooseQueueFamilyIndex(cases[i].families, cases[i].present, cases[i].required), cases[i].expected) << "case " << i;
    }
}

// present is read alongside flags, one entry per family.
PhysicalDeviceSurvey device(bool fillModeNonSolid, std::initializer_list<VkQueueFlags> flags, std::vector<VkBool32> present)
{
    PhysicalDeviceSurvey survey;
    survey.fillModeNonSolid = fillModeNonSolid;
    survey.queueFamilies = families(flags);
    survey.presentSupport = std::move(present);
    return survey;
}

TEST(PhysicalDeviceChoice, FirstDeviceWithWireframeAndAPresentingGraphicsFamily)
{
    struct Case {
        std::vector<PhysicalDeviceSurvey> devices;
        uint32_t expected;
    };
    // A device qualifies with non-solid fill and a graphics family that presents. In the third row
    // the first device's transfer family presents but its graphics family does not, so the second
    // device is chosen.
    const Case cases[] = {
        // both qualify: enumeration order decides, whatever the type of the second
        {{device(true, {G | C}, {VK_TRUE}), device(true, {G | C}, {VK_TRUE})}, 0},
        // no non-solid fill on the first
        {{device(false, {G | C}, {VK_TRUE}), device(true, {G | C}, {VK_TRUE})}, 1},
        // the first's graphics family cannot present
        {{device(true, {G | C, T}, {VK_FALSE, VK_TRUE}), device(true, {G}, {VK_TRUE})}, 1},
        // graphics without compute passes the device test (the queue choice fails later)
        {{device(true, {G}, {VK_TRUE})}, 0},
        {{device(false, {G | C}, {VK_TRUE})}, UINT32_MAX},
        {{}, UINT32_MAX},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(choosePhysicalDeviceIndex(cases[i].devices), cases[i].expected) << "case " << i;
    }
}

TEST(SurfaceFormatChoice, FirstSrgbEightBitFormatInSrgbSpaceElseFirst)
{
    constexpr VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    constexpr VkColorSpaceKHR other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    struct Case {
        std::vector<VkSurfaceFormatKHR> formats;
        size_t expected; // index into formats
    };
    // The rows read as follows: the first entry with an 8-bit sRGB format in the sRGB nonlinear
    // colour space wins, and with no such entry entry 0 is taken, as in the second and fifth rows.
    const Case cases[] = {
        {{{VK_FORMAT_B8G8R8A8_UNORM, srgb}, {VK_FORMAT_R8G8B8A8_SRGB, srgb}}, 1},
        {{{VK_FORMAT_B8G8R8A8_UNORM, srgb}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}}, 0},
        {{{VK_FORMAT_R8G8B8A8_SRGB, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}}, 0}, // neither preferred: order decides
        {{{VK_FORMAT_B8G8R8A8_SRGB, other}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}}, 1}, // the colour space must match too
        {{{VK_FORMAT_A2B10G10R10_UNORM_PACK32, other}}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Both format and colour space must equal the expected entry's.
        const VkSurfaceFormatKHR chosen = chooseSurfaceImageFormat(cases[i].formats);
        EXPECT_EQ(chosen.format, cases[i].formats[cases[i].expected].format) << "case " << i;
        EXPECT_EQ(chosen.colorSpace, cases[i].formats[cases[i].expected].colorSpace) << "case " << i;
    }
}

std::vector<VkExtensionProperties> extensions(std::initializer_list<const char*> names)
{
    std::vector<VkExtensionProperties> result;
    for (const char* name : names) {
        VkExtensionProperties properties{};
        // Copies at most one byte less than the array size; the value-initialised struct supplies
        // the terminating zero.
        std::strncpy(properties.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
        result.push_back(properties);
    }
    return result;
}

struct ChoiceResult {
    DeviceExtensionChoice choice;
    std::string output;
};

ChoiceResult choose(const std::vector<VkExtensionProperties>& available)
{
    // Capture starts before the call and ends when GetCapturedStdout reads it, so output holds
    // only what the choice printed.
    testing::internal::CaptureStdout();
    DeviceExtensionChoice choice = chooseDeviceExtensions(available);
    return {choice, testing::internal::GetCapturedStdout()};
}

std::vector<std::string> names(const DeviceExtensionChoice& choice)
{
    // Copies into std::string so that vectors compare by text, not by pointer.
    return {choice.names.begin(), choice.names.end()};
}

TEST(DeviceExtensionChoice, EverythingPresentEnablesBothOptionalPaths)
{
    // The input is shuffled and includes an extension the choice never asks for.
    const ChoiceResult r = choose(extensions({"VK_EXT_extended_dynamic_state3", "VK_KHR_swapchain", "VK_KHR_create_renderpass2",
                                              "VK_EXT_extended_dynamic_state", "VK_KHR_synchronization2", "VK_KHR_maintenance1"}));
    EXPECT_EQ(r.output, "");
    // Only the five requested names come out, in a fixed order that the later tests' output lines
    // also show, not in input order.
    EXPECT_EQ(names(r.choice), (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_synchronization2", "VK_KHR_create_renderpass2",
                                                         "VK_EXT_extended_dynamic_state", "VK_EXT_extended_dynamic_state3"}));
    EXPECT_TRUE(r.choice.synchronization2);
    EXPECT_TRUE(r.choice.extendedDynamicState3);

    DeviceFeatureChain chain;
    void* head = linkDeviceFeatureChain(r.choice, chain);
    // With both optional paths on, the chain runs synchronization2, then dynamic state 3, then the
    // base dynamic state, and ends in null.
    EXPECT_EQ(head, &chain.synchronization2);
    EXPECT_EQ(chain.synchronization2.pNext, &chain.extendedDynamicState3);
    EXPECT_EQ(chain.extendedDynamicState3.pNext, &chain.extendedDynamicState);
    EXPECT_EQ(chain.extendedDynamicState.pNext, nullptr);
    EXPECT_EQ(chain.synchronization2.synchronization2, VK_TRUE);
    EXPECT_EQ(chain.extendedDynamicState.extendedDynamicState, VK_TRUE);
    EXPECT_EQ(chain.extendedDynamicState3.extendedDynamicState3PolygonMode, VK_TRUE);
    EXPECT_EQ(chain.extendedDynamicState3.extendedDynamicState3DepthClampEnable, VK_FALSE); // nothing else asked for
}

TEST(DeviceExtensionChoice, DynamicState3WithoutItsBaseIsEnabledButOff)
{
    const ChoiceResult r = choose(extensions({"VK_KHR_swapchain", "VK_KHR_synchronization2", "VK_EXT_extended_dynamic_state3"}));
    EXPECT_EQ(r.output, "Couldn't add device extension VK_KHR_create_renderpass2\n"
                        "Couldn't add device extension VK_EXT_extended_dynamic_state\n");
    // The dynamic state 3 name is still enabled even though its base is missing.
    EXPECT_EQ(names(r.choice), (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_synchronization2", "VK_EXT_extended_dynamic_state3"}));
    EXPECT_TRUE(r.choice.synchronization2);
    // Without the base extension the dynamic state 3 path stays off, so its record is left out of
    // the chain below.
    EXPECT_FALSE(r.choice.extendedDynamicState3);

    DeviceFeatureChain chain;
    EXPECT_EQ(linkDeviceFeatureChain(r.choice, chain), &chain.synchronization2);
    EXPECT_EQ(chain.synchronization2.pNext, nullptr); // no dynamic-state record chained
}

TEST(DeviceExtensionChoice, WithoutSynchronization2TheDynamicStateRecordsComeFirst)
{
    const ChoiceResult r =
        choose(extensions({"VK_KHR_swapchain", "VK_EXT_extended_dynamic_state", "VK_EXT_extended_dynamic_state3"}));
    EXPECT_EQ(r.output, "Couldn't add device extension VK_KHR_synchronization2\n"
                        "Couldn't add device extension VK_KHR_create_renderpass2\n");
    EXPECT_FALSE(r.choice.synchronization2);
    EXPECT_TRUE(r.choice.extendedDynamicState3);

    DeviceFeatureChain chain;
    // Without synchronization2, the dynamic state 3 record heads the chain.
    EXPECT_EQ(linkDeviceFeatureChain(r.choice, chain), &chain.extendedDynamicState3);
    EXPECT_EQ(chain.extendedDynamicState3.pNext, &chain.extendedDynamicState);
    EXPECT_EQ(chain.extendedDynamicState.pNext, nullptr);
}

TEST(DeviceExtensionChoice, NothingAvailableChainsNothing)
{
    const ChoiceResult r = choose({});
    // Every missing extension prints one line, in the same order the names would be enabled.
    EXPECT_EQ(r.output, "Couldn't add device extension VK_KHR_swapchain\n"
                        "Couldn't add device extension VK_KHR_synchronization2\n"
                        "Couldn't add device extension VK_KHR_create_renderpass2\n"
                        "Couldn't add device extension VK_EXT_extended_dynamic_state\n"
                        "Couldn't add device extension VK_EXT_extended_dynamic_state3\n");
    EXPECT_TRUE(r.choice.names.empty());
    DeviceFeatureChain chain;
    // With nothing chosen, the head is null.
    EXPECT_EQ(linkDeviceFeatureChain(r.choice, chain), nullptr);
}

TEST(ShadowMapFilter, LinearOnlyWhenTheFormatFiltersLinearly)
{
    // The second format has other feature bits but lacks SAMPLED_IMAGE_FILTER_LINEAR, so it gets
    // nearest filtering.
    EXPECT_EQ(chooseShadowMapFilter(VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT), VK_FILTER_LINEAR);
    EXPECT_EQ(chooseShadowMapFilter(VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT), VK_FILTER_NEAREST);
}

// The swapchain's size: the surface's current extent when it fixes one (a window manager sized the
// window), else the settings' size within the surface's limits. A size other than the settings'
// is said in an INFO line and written into the settings, so the projection and the main pass follow.
TEST(SwapchainExtentChoice, TheSurfaceFixedSizeWinsElseTheSettingsWithinItsLimits)
{
    constexpr uint32_t kAny = 0xFFFFFFFFu; // the surface takes its size from the swapchain
    struct Case {
        VkExtent2D current, minimum, maximum;
        VkExtent2D settings;
        VkExtent2D expected;
    };
    // In the seventh row any size is allowed, so 1000 x 500 is clamped per side to 1..800 and
    // 1..600, giving 800 x 500. Because that differs from the settings, one INFO line is expected.
    const Case cases[] = {
        // current            minimum     maximum          settings     expected
        {{320, 240},          {320, 240}, {320, 240},      {320, 240},  {320, 240}},  // as asked: no line
        {{1024, 768},         {1024, 768}, {1024, 768},    {320, 240},  {1024, 768}}, // sized by a window manager
        {{200, 150},          {200, 150}, {200, 150},      {1000, 1000}, {200, 150}},
        {{640, 480},          {1, 1},     {16384, 16384},  {320, 240},  {640, 480}},  // limits wider than the current size
        {{kAny, kAny},        {1, 1},     {4096, 4096},    {320, 240},  {320, 240}},  // any size: the settings', no line
        {{kAny, kAny},        {400, 300}, {4096, 4096},    {320, 240},  {400, 300}},  // below the minimum
        {{kAny, kAny},        {1, 1},     {800, 600},      {1000, 500}, {800, 500}},  // above the maximum, one side
        {{kAny, kAny},        {1, 1},     {800, 600},      {800, 600},  {800, 600}},  // at the maximum
    };
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR capabilities{};
        capabilities.currentExtent = c.current;
        capabilities.minImageExtent = c.minimum;
        capabilities.maxImageExtent = c.maximum;
        VulkanArgs args;
        args.width = c.settings.width;
        args.height = c.settings.height;
        // The aspect starts from the settings, so the check below proves it is recomputed from the
        // chosen size, for example 1024 / 768 in the second row.
        args.aspect = static_cast<float>(args.width) / static_cast<float>(args.height);
        testing::internal::CaptureStdout();
        const VkExtent2D chosen = chooseSwapchainExtent(capabilities, args);
        const std::string output = testing::internal::GetCapturedStdout();
        // Labels failures with the current width and the settings' size, because Case has no name.
        const std::string row = std::to_string(c.current.width) + " " + std::to_string(c.settings.width) + "x" +
                                std::to_string(c.settings.height);
        EXPECT_EQ(chosen.width, c.expected.width) << row;
        EXPECT_EQ(chosen.height, c.expected.height) << row;
        // The chosen size must also be written back into the settings.
        EXPECT_EQ(args.width, c.expected.width) << row;
        EXPECT_EQ(args.height, c.expected.height) << row;
        EXPECT_FLOAT_EQ(args.aspect, static_cast<float>(c.expected.width) / static_cast<float>(c.expected.height)) << row;
        const bool differs = c.expected.width != c.settings.width || c.expected.height != c.settings.height;
        if (differs) {
            const std::string line = "INFO:    The swapchain takes the window's size " + std::to_string(c.expected.width) + " x " +
                                     std::to_string(c.expected.height) + " instead of the settings' " + std::to_string(c.settings.width) +
                                     " x " + std::to_string(c.settings.height) + ". (in Setup.cpp at line #";
            // rfind at position 0 is a prefix test. The logger's location text after the prefix is
            // not compared.
            EXPECT_EQ(output.rfind(line, 0), 0u) << output;
            // Exactly one newline means exactly one printed line.
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        } else {
            EXPECT_EQ(output, "") << row;
        }
    }
}

} // namespace
