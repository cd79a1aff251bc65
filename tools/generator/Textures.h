#pragma once
// The game's pictures: the tree texture, the HUD glyphs and pictures, and the video-screen frames.
// Which picture goes into which file is the game's texture table (TextureSlots.h).

#include "Font.h"
#include "Image.h"
#include "TextureSlots.h"

#include <string>

namespace assets {

/// The picture of one row of the game's texture table, as its art says.
Image makeTexture(const Font& font, const TextureFile& file);

/// Bark on the left half, spruce needles on the right half; opaque.
Image makeTreeTexture();
/// One HUD character ("0" to "9", ":", "-", "B", "E", "S", "T", ".", "+"): white with a dark
/// outline on a transparent background, all sharing one baseline so they line up on screen.
Image makeGlyph(const Font& font, const std::string& character);
/// "GAME OVER" on a translucent panel.
Image makeGameOverPicture(const Font& font);
/// The hint to press R to put the car back on the road.
Image makeResetHintPicture(const Font& font);
/// Frame `index` (0 to kVideoFrameCount - 1) of the track-side screen's loop; opaque.
Image makeVideoFrame(const Font& font, int index);

} // namespace assets
