#pragma once
// The game's texture slots: the index of each texture in VulkanVars::textures, in the order
// loadSceneTextures loads them. Scene objects and HUD quads name their texture by slot; the count is
// derived from the last group, so a new texture goes in here and nowhere else.

#include <cstdint>

/// The trees' bark and leaves.
inline constexpr uint32_t kTreeTextureSlot = 0;
/// The HUD glyphs: the digits 0 to 9 in slots kDigitSlotBase to kDigitSlotBase + 9, then the signs and words.
inline constexpr uint32_t kDigitSlotBase = 1;
inline constexpr uint32_t kColonSlot = 11;
inline constexpr uint32_t kDashSlot = 12;
/// The letters B, E, S and T of the best-lap label, in that order.
inline constexpr uint32_t kBestLetterSlotBase = 13;
inline constexpr uint32_t kGameOverSlot = 17;
inline constexpr uint32_t kResetHintSlot = 18;
inline constexpr uint32_t kDotSlot = 19;
inline constexpr uint32_t kPlusSlot = 20;
/// The video screen's frames: frame f (0 to kVideoFrameCount - 1) is slot kVideoSlotBase + f.
inline constexpr uint32_t kVideoSlotBase = 21;
inline constexpr uint32_t kVideoFrameCount = 90;

/// Every slot above: the video's frames come last.
inline constexpr uint32_t kTextureSlotCount = kVideoSlotBase + kVideoFrameCount;
