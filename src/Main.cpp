// The game's entry point: start-up, frame loop and shut-down in their fixed order.
#include "Settings.h"
#include "Vulkan/Diagnostics.h"

#include <exception>

int main()
{
    // A fatal error throws and nothing catches it; end the process quietly with a failure status
    // once its ERROR line is out.
    std::set_terminate(diag::endProcessAfterUncaughtError);

    VulkanArgs args;
    parseArgs(args);

    return 0;
}
