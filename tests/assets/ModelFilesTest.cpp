// Every model the scene loads is readable the way the game reads it, complete per vertex, made of
// triangles, and wound counter-clockwise seen from the side its normals face.

#include "LoadedModel.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace {

const char* const kModels[] = {"track_vesk2", "env_vesk",  "ring",     "finish",   "finish_line", "tribune", "lamp",
                               "screen",      "tree2",     "barrier1", "barrier2", "barrier3",    "barrier4", "barrier5",
                               "barrier6",    "barrier7",  "mustang",  "left_wheel", "right_wheel"};

class ModelFile : public testing::TestWithParam<const char*> {};

TEST_P(ModelFile, LoadsCompleteAndWoundOutwards)
{
    const std::optional<LoadedModel> model = loadGeneratedModel(GetParam());
    ASSERT_TRUE(model) << "Assimp could not read " << GetParam();
    ASSERT_GT(model->meshCount, 0u);
    ASSERT_FALSE(model->positions.empty());
    ASSERT_FALSE(model->indices.empty());
    EXPECT_TRUE(model->everyMeshComplete) << "a mesh lacks normals or texture coordinates";
    EXPECT_TRUE(model->onlyTriangles);
    ASSERT_EQ(model->normals.size(), model->positions.size());
    ASSERT_EQ(model->uvs.size(), model->positions.size());
    // A modest model: the whole scene must stay cheap to draw and to collide with.
    EXPECT_LT(model->indices.size() / 3, 12000u);

    size_t inward = 0;
    for (size_t t = 0; t + 2 < model->indices.size(); t += 3) {
        const unsigned a = model->indices[t], b = model->indices[t + 1], c = model->indices[t + 2];
        for (unsigned i : {a, b, c}) {
            ASSERT_NEAR(glm::length(model->normals[i]), 1.0f, 1e-3f) << "triangle " << t / 3;
        }
        const glm::vec3 facing = glm::cross(model->positions[b] - model->positions[a], model->positions[c] - model->positions[a]);
        if (glm::dot(facing, model->normals[a] + model->normals[b] + model->normals[c]) <= 0.0f) {
            ++inward;
        }
    }
    EXPECT_EQ(inward, 0u) << "triangles wound against their normals";
}

INSTANTIATE_TEST_SUITE_P(Generated, ModelFile, testing::ValuesIn(kModels));

TEST(ModelFiles, ColouredModelsCarryTheirDiffuseColours)
{
    // The renderer colours every model from its materials except the tree, which is textured.
    for (const char* name : {"track_vesk2", "mustang", "ring", "tribune"}) {
        const std::optional<LoadedModel> model = loadGeneratedModel(name);
        ASSERT_TRUE(model) << name;
        for (const glm::vec3& colour : model->meshColours) {
            EXPECT_GT(colour.r + colour.g + colour.b, 0.0f) << name << " has a black or missing material";
        }
    }
}

} // namespace
