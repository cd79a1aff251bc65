#include "DdsLoader.h"

#include "Diagnostics.h"

#include <iostream>

// ---- Reading DDS files --------------------------------------------------------------------------

GfxDdsImage LoadDdsImageWithGli(const char* path, uint32_t level)
{
    GfxDdsImage image;
    switch (gfxReadDdsImage(path, level, image)) {
    case GfxDdsReadOutcome::LOADED:
        break;
    case GfxDdsReadOutcome::NOT_LOADED:
        FATAL_ERROR("Unable to load DDS image file from path[" << path << "]");
    case GfxDdsReadOutcome::LEVEL_MISSING:
        FATAL_ERROR("The specificed level[" << level << "] is not available in the DDS image file at path[" << path
                                            << "]. Your are probably trying to load a level > 0 from a file which does "
                                               "not contain mipmap levels.");
    case GfxDdsReadOutcome::UNSUPPORTED_FORMAT:
        std::cout << 0 << std::endl;
        FATAL_ERROR("Unable to load DDS image file [" << path << "] due to an unsupported format.");
    }
    return image;
}

GfxDdsImageInfo GetDdsImageLevelInfo(const char* path, uint32_t level)
{
    return LoadDdsImageWithGli(path, level).info;
}

GfxDdsImageInfo GetDdsImageInfo(const char* path)
{
    return GetDdsImageLevelInfo(path, 0);
}
