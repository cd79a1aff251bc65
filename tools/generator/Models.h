#pragma once
// The game's models, each built around the origin the scene places it at: the track, ground,
// ring and barriers in world coordinates (placed at the origin), the others around their own
// position in the scene.

#include "Mesh.h"

namespace assets {

// Track-side models in world coordinates.
Mesh buildTrack();
Mesh buildGround();
Mesh buildRing();
/// Barrier `number` (1 to 7) on the outside of one of the seven tightest bends.
Mesh buildBarrier(int number);

// The finish gate (placed at (0.8, 1, 10)) and the line painted under it (placed at (0.8, -0.38, 10)).
Mesh buildFinishGate();
Mesh buildFinishLine();

// Scenery, each around its scene position.
Mesh buildTribune(); ///< placed 1 m above the road; the ground is 2 m below its origin
Mesh buildLamp();    ///< placed 3.2 m above the road; the origin is the lamp head
Mesh buildScreen();  ///< placed at (16.2, 2.8, 2); the video box hangs in front of it at +Z
Mesh buildTree();    ///< placed 0.2 m below the road; textured (bark left, needles right)

// The car, nose to -Z, and its wheels centred on their axle (along X).
Mesh buildCarBody();
Mesh buildWheel(bool left);

} // namespace assets
