#pragma once
// The largest window the display can be asked for. GLFW passes the game's window size to the X
// server unchecked, so the game checks it first.

#include <cstdint>

/// The largest width or height of an X window: the core protocol's CreateWindow request carries
/// each side as a 16-bit CARD16, so 65535. A larger side would reach the server cut to its low
/// 16 bits: 65536 as 0 (an X error that ends the process), 70000 as 4464 (a window smaller than
/// the swapchain made for it).
uint32_t largestXWindowSide();
