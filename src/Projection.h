#pragma once
// The perspective projection shared by the game's cameras.

#include <glm/glm.hpp>

/// Perspective projection from a right-handed, y-up view space (camera looking along -Z) into Vulkan's clip
/// space: y points down and depth runs from 0 at `near` to 1 at `far`. `fovy` is the vertical field of view in
/// radians, `aspect` width / height, `near` and `far` the clip distances (0 < near < far).
glm::mat4 appCreatePerspectiveProjectionMatrix(float fovy, float aspect, float near, float far);
