// The settings file: whatever it holds, reading it gives a complete VulkanArgs and never fails.
#include "FuzzSupport.h"

#include "Settings.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile input("settings.ini");
    VulkanArgs args;
    readSettingsFile(input.write(data, size), args);
    if (args.title != "Skidmire") {
        std::fprintf(stderr, "the title is not the game's\n");
        std::abort();
    }
    return 0;
}
