#include "WindowLimits.h"

// Only here: the X protocol headers define macros (None, Success, Bool, ...) that other code must
// not see.
#include <X11/Xproto.h>

#include <limits>

uint32_t largestXWindowSide()
{
    using Side = decltype(xCreateWindowReq::width);
    static_assert(std::numeric_limits<Side>::max() == std::numeric_limits<decltype(xCreateWindowReq::height)>::max());
    return std::numeric_limits<Side>::max();
}
