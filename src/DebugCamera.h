#pragma once
// The free-flying camera of the debug mode: the mouse turns it while the left button is held, the driving
// keys fly it at 10 m/s.

#include <glm/glm.hpp>

/// A fly camera with yaw and pitch angles (radians) and a position (metres).
class DebugCamera {
public:
    /// Starts at (0, 0, 5) looking along -Z, with `projection` as its projection.
    explicit DebugCamera(glm::mat4 projection);
    virtual ~DebugCamera() {}

    /// Store an angle; the matrices follow at the next updateView().
    void setYaw(float yaw);
    void setPitch(float pitch);
    float getYaw() const { return yaw; }
    float getPitch() const { return pitch; }

    glm::vec3 getPosition() const { return position; }
    glm::mat4 getViewMatrix() const { return view; }
    glm::mat4 getProjectionMatrix() const { return projection; }
    /// projection x view as of the last updateView().
    glm::mat4 getViewProjectionMatrix() const { return viewProjection; }

    /// Recomputes orientation, view and view-projection from the angles and the position.
    void updateView();

    /// One frame: flies along the camera's axes by `forward` and `strafe` (-1, 0 or +1 each) at 10 m/s over
    /// `dt` seconds, turns by the cursor's movement in pixels since the last call while `dragging` (the
    /// pitch stays within +-89 degrees), then updates the matrices.
    void update(double cursorX, double cursorY, float dt, float forward, float strafe, bool dragging);

private:
    glm::mat4 view {1.0f};
    glm::mat4 orientation {1.0f};
    glm::mat4 projection;
    glm::mat4 viewProjection {1.0f};
    double lastCursorX = 0.0;
    double lastCursorY = 0.0;
    float yaw = 0.0f;
    float pitch = 0.0f;
    glm::vec3 position {0.0f, 0.0f, 5.0f};
};
