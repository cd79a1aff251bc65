#pragma once
// The camera of play: it looks at the car from a fixed offset in world axes.

#include <glm/glm.hpp>

/// A camera at target + offset looking at the target, with world up (0, 1, 0).
class FollowCamera {
public:
    /// `offset` from the target to the eye, metres, in world axes (the game: 10 above, 4 behind the car).
    FollowCamera(glm::vec3 offset, glm::mat4 projection);

    /// Places the eye at `target` + offset and aims it at `target`. Call before reading the matrices.
    void update(glm::vec3 target);

    glm::vec3 getPosition() const { return position; }
    glm::mat4 getViewMatrix() const { return view; }
    glm::mat4 getProjectionMatrix() const { return projection; }
    /// projection x view of the last update().
    glm::mat4 getViewProjectionMatrix() const { return projection * view; }

private:
    glm::mat4 view {1.0f};
    glm::mat4 projection;
    glm::vec3 position {0.0f};
    glm::vec3 offset;
};
