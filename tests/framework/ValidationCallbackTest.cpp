// The validation callback prints one report per message, chosen by the most severe bit.

#include "Forgeline.h"

#include <gtest/gtest.h>

namespace {
// Each case holds one callback input and the exact stdout it must produce.
struct CallbackCase {
    const char* label;
    uint32_t severity;
    int32_t idNumber;
    const char* idName;
    const char* message;
    const char* expected;
};

// The severities are Vulkan's bits: 0x1 verbose, 0x10 info, 0x100 warning, 0x1000 error. 0x1100
// sets both error and warning and must print only the error line. 0x2 and 0 match no known bit and
// must print nothing. Null strings print as empty brackets.
const CallbackCase kCases[] = {
    {"warning", 0x100, -1, "Some-VUID", "text", "\nWARNING: messageIdNumber[-1], messageIdName[Some-VUID], message[text]\n"},
    {"error", 0x1000, 7, "E", "bad", "\nERROR:   messageIdNumber[7], messageIdName[E], message[bad]\n"},
    {"info", 0x10, 0, "I", "note", "\nINFO:    messageIdNumber[0], messageIdName[I], message[note]\n"},
    {"verbose", 0x1, 12, "V", "chatter", "\nVERBOSE: messageIdNumber[12], messageIdName[V], message[chatter]\n"},
    {"error beats warning", 0x1100, 3, "EW", "both", "\nERROR:   messageIdNumber[3], messageIdName[EW], message[both]\n"},
    {"null name", 0x100, 5, nullptr, "unnamed", "\nWARNING: messageIdNumber[5], messageIdName[], message[unnamed]\n"},
    {"null message", 0x10, 5, "N", nullptr, "\nINFO:    messageIdNumber[5], messageIdName[N], message[]\n"},
    {"no known bit", 0x2, 1, "X", "dropped", ""},
    {"no bit", 0x0, 1, "X", "dropped", ""},
};
} // namespace

TEST(ValidationCallback, PrintsTheReportOfTheMostSevereBitAndNeverAborts)
{
    for (const CallbackCase& c : kCases) {
        // The struct is zero-initialised so every field the case does not set is null or zero.
        VkDebugUtilsMessengerCallbackDataEXT data{};
        data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
        data.messageIdNumber = c.idNumber;
        data.pMessageIdName = c.idName;
        data.pMessage = c.message;
        testing::internal::CaptureStdout();
        const VkBool32 result = DebugUtilsMessengerCallback(static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(c.severity),
                                                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.label;
        // VK_FALSE is expected in every case, which tells Vulkan not to abort the call that raised
        // the message.
        EXPECT_EQ(result, VK_FALSE) << c.label;
    }
}
