#pragma once
// The light that casts the scene's shadows: where it shines from and the orthographic box its
// shadow camera sees. The game's frame, the renderer's tests and the scene snapshots read it here.

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

/// The light shines from this direction towards the car (up and to the right).
inline glm::vec3 shadowLightDirection()
{
    return glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));
}

/// How far from the point it looks at the shadow camera stands, along shadowLightDirection (metres).
inline constexpr float kShadowCameraDistance = 20.0f;

/// The shadow camera's box: 20 x 20 metres across the light, depths 1 to 32 metres from the camera,
/// with Vulkan's clip corrections (y down, depth 0 to 1).
inline glm::mat4 shadowLightProjection()
{
    const glm::mat4 clipCorrection(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f);
    return clipCorrection * glm::orthoRH_NO(-10.0f, 10.0f, -10.0f, 10.0f, 1.0f, 32.0f);
}

/// The light's view-projection with its box centred on `target` (the car, in the game).
inline glm::mat4 shadowLightSpace(const glm::mat4& lightProjection, glm::vec3 target)
{
    return lightProjection * glm::lookAt(target + kShadowCameraDistance * shadowLightDirection(), target,
                                         glm::vec3(0.0f, 1.0f, 0.0f));
}
