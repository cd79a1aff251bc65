/*
 * Keeps the eye at a fixed world-axis offset from a target and rebuilds the view on each update.
 */
#include "FollowCamera.h"

#include <glm/gtc/matrix_transform.hpp>

FollowCamera::FollowCamera(glm::vec3 offset, glm::mat4 projection) : projection(projection), offset(offset) {}

void FollowCamera::update(glm::vec3 target)
{
    position = target + offset;
    view = glm::lookAtRH(position, target, glm::vec3(0.0f, 1.0f, 0.0f));
}
