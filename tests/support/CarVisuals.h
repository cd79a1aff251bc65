#pragma once
// The car's drawable parts on a headless device, so a test can run the real vehicle through
// PhysicsWorld::update (which places them every frame): five box scene objects standing in for the
// body and wheels, four wheel-smoke emitters and the engine smoke, and the 1 x 1 texture in slot 0
// that every scene object binds. The renderer's pipelines for scene objects, shadows and smoke are
// made here as well.

#include "Car.h"
#include "Geometry.h"
#include "HeadlessVulkan.h"
#include "SceneObject.h"
#include "Vulkan/Particles.h"

#include <memory>
#include <vector>

class CarVisuals {
public:
    /// Makes the render targets, the pipelines, the texture, the objects and the emitters on `renderer`,
    /// and a Car over them with the given rear-right wheel offset.
    CarVisuals(HeadlessVulkan& renderer, glm::vec3 wheelOffset);
    /// Waits for the device and destroys everything made here, in reverse order.
    ~CarVisuals();
    CarVisuals(const CarVisuals&) = delete;
    CarVisuals& operator=(const CarVisuals&) = delete;

    /// Body, front left, rear left, front right, rear right, in the order the Car is given them.
    std::vector<SceneObject> objects;
    /// Four wheel-smoke emitters (bitwise copies the Car points at), then the engine smoke at [4].
    std::vector<ParticleSystem> smoke;
    /// The emitters the Car moves with its wheels.
    std::vector<ParticleSystem> wheelSmoke;
    /// The car's visual state, over objects and smoke.
    std::unique_ptr<Car> car;

private:
    HeadlessVulkan& m_renderer;
    Geometry m_boxMesh;
};
