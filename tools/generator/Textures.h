#pragma once
// The game's pictures: the tree texture, the HUD glyphs and pictures, and the video-screen frames.

#include "Font.h"
#include "Image.h"

#include <string>

namespace assets {

/// Number of frames of the video-screen animation (30 per second, three seconds, looping).
constexpr int kVideoFrames = 90;

/// Bark on the left half, spruce needles on the right half; opaque.
Image makeTreeTexture();
/// One HUD character ("0" to "9", ":", "-", "B", "E", "S", "T", ".", "+"): white with a dark
/// outline on a transparent background, all sharing one baseline so they line up on screen.
Image makeGlyph(const Font& font, const std::string& character);
/// "GAME OVER" on a translucent panel.
Image makeGameOverPicture(const Font& font);
/// The hint to press R to put the car back on the road.
Image makeResetHintPicture(const Font& font);
/// Frame `index` (0 to kVideoFrames - 1) of the track-side screen's loop; opaque.
Image makeVideoFrame(const Font& font, int index);

} // namespace assets
