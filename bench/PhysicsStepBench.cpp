// Time of one physics step of the game's world: the track's collision meshes (the generated assets when
// they are built, else a generated undulating ground of similar size) and the car-sized dynamic box.
// Run with --benchmark_repetitions=N for more samples; the median is reported.

#include "Jolt/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float cStep = 1.0f / 60.0f;

/// A ground of `cells` x `cells` quads over `size` metres with gentle hills, counter-clockwise from above.
GeometryData generatedGround(int cells, float size)
{
    GeometryData mesh;
    const float spacing = size / float(cells);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float px = -0.5f * size + float(x) * spacing;
            const float pz = -0.5f * size + float(z) * spacing;
            mesh.positions.emplace_back(px, 0.5f * std::sin(px * 0.1f) * std::cos(pz * 0.1f), pz);
        }
    const auto index = [cells](int x, int z) { return uint32_t(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            mesh.indices.insert(mesh.indices.end(), {index(x, z), index(x, z + 1), index(x + 1, z + 1)});
            mesh.indices.insert(mesh.indices.end(), {index(x, z), index(x + 1, z + 1), index(x + 1, z)});
        }
    return mesh;
}

/// The scenery meshes: the built track and environment models if present, else the generated ground.
std::vector<GeometryData> sceneryMeshes()
{
    std::vector<GeometryData> meshes;
    for (const char* name : {"track_vesk2.obj", "env_vesk.obj"}) {
        const std::filesystem::path path = std::filesystem::path(SKIDMIRE_ASSET_DIR) / "models" / name;
        if (std::filesystem::exists(path)) {
            GeometryData mesh = loadModel(path.string());
            if (!mesh.indices.empty())
                meshes.push_back(std::move(mesh));
        }
    }
    if (meshes.empty())
        meshes.push_back(generatedGround(150, 300.0f));
    return meshes;
}

void BM_PhysicsWorldUpdate(benchmark::State& state)
{
    PhysicsWorld world;
    std::vector<GeometryData> meshes = sceneryMeshes();
    size_t triangles = 0;
    glm::vec3 low(1e30f), high(-1e30f);
    for (GeometryData& mesh : meshes) {
        world.addStaticMesh(mesh, glm::vec3(0.0f));
        triangles += mesh.indices.size() / 3;
        for (const glm::vec3& p : mesh.positions) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    }
    // The car's body: dropped over the middle of the scenery and left to settle.
    const glm::vec3 start(0.5f * (low.x + high.x), high.y + 1.0f, 0.5f * (low.z + high.z));
    world.addBoxCollider({-0.25f, -0.15f, -0.5f}, {0.25f, 0.15f, 0.5f}, start, JPH::EMotionType::Dynamic);
    for (int i = 0; i < 120; ++i)
        world.physicsSystem.Update(cStep, 1, world.tempAllocator, world.jobSystem);

    for (auto _ : state)
        world.physicsSystem.Update(cStep, 1, world.tempAllocator, world.jobSystem);
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_PhysicsWorldUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
