#include "DebugCamera.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

/// Radians turned per pixel of cursor movement.
constexpr float cTurnPerPixel = 0.001f;
/// The pitch stops short of straight up and down (89 degrees), where the view would flip.
constexpr float cMaxPitch = 1.55334306f;
/// Flying speed, metres per second.
constexpr float cFlySpeed = 10.0f;

} // namespace

DebugCamera::DebugCamera(glm::mat4 projection) : projection(projection)
{
    updateView();
}

void DebugCamera::setYaw(float newYaw)
{
    yaw = newYaw;
}

void DebugCamera::setPitch(float newPitch)
{
    pitch = newPitch;
}

void DebugCamera::updateView()
{
    orientation = glm::rotate(glm::mat4(1.0f), pitch, glm::vec3(1.0f, 0.0f, 0.0f)) *
                  glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    view = orientation * glm::translate(glm::mat4(1.0f), -position);
    viewProjection = projection * view;
}

void DebugCamera::update(double cursorX, double cursorY, float dt, float forward, float strafe, bool dragging)
{
    // The camera-space move turned into world space by the orientation from before this frame's turn.
    const glm::vec3 local(strafe, 0.0f, -forward);
    const glm::vec3 move(glm::dot(glm::vec3(orientation[0]), local), glm::dot(glm::vec3(orientation[1]), local),
                         glm::dot(glm::vec3(orientation[2]), local));

    if (dragging) {
        yaw -= float(lastCursorX - cursorX) * cTurnPerPixel;
        const float newPitch = pitch - float(lastCursorY - cursorY) * cTurnPerPixel;
        pitch = glm::clamp(newPitch, -cMaxPitch, cMaxPitch);
    }
    lastCursorX = cursorX;
    lastCursorY = cursorY;

    // Diagonal keys fly no faster than straight ones.
    if (move.x != 0.0f || move.y != 0.0f || move.z != 0.0f)
        position += move / glm::length(move) * (dt * cFlySpeed);

    updateView();
}
