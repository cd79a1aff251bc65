// The lists the scene derives from its object table: the static collision bodies and the objects
// the game reaches by name.

#include "SceneContent.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(SceneCollisions, GroundRoadRingAndGateFirstThenEverythingStandingInTableOrder)
{
    const std::vector<size_t> bodies(kCollisionObjects.begin(), kCollisionObjects.end());
    ASSERT_GE(bodies.size(), 4u);
    EXPECT_EQ(kSceneObjects[bodies[0]].mesh, MESH_ENV);
    EXPECT_EQ(kSceneObjects[bodies[1]].mesh, MESH_TRACK);
    EXPECT_EQ(kSceneObjects[bodies[2]].mesh, MESH_RING) << "the car hits the ring";
    EXPECT_EQ(kSceneObjects[bodies[3]].mesh, MESH_FINISH);
    for (size_t i = 5; i < bodies.size(); ++i) {
        EXPECT_LT(bodies[i - 1], bodies[i]) << "the standing objects keep their table order";
    }
    // Every object is either a body, once, or one of those the car passes through or drives.
    const std::set<size_t> unique(bodies.begin(), bodies.end());
    EXPECT_EQ(unique.size(), bodies.size()) << "an object with two bodies";
    const std::set<SceneMesh> bodiless = {MESH_MUSTANG, MESH_LEFT_WHEEL, MESH_RIGHT_WHEEL, MESH_FINISH_LINE, MESH_VIDEO_BOX};
    for (size_t object = 0; object < kSceneObjectCount; ++object) {
        EXPECT_EQ(unique.count(object) == 0, bodiless.count(kSceneObjects[object].mesh) == 1)
            << "object " << object << " of mesh " << kSceneObjects[object].mesh;
    }
    // As the game has always added them: the ground, the road, the ring, the gate, then the five
    // tribunes, three lamps, the screen, ten trees and seven barriers.
    EXPECT_EQ(bodies, (std::vector<size_t>{6, 0, 9, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}));
}

TEST(SceneObjects, TheVideoScreenIsTheVideoBoxWhereverItsRowStands)
{
    EXPECT_EQ(kSceneObjects[kVideoScreenObject].mesh, MESH_VIDEO_BOX);
    EXPECT_EQ(kSceneObjects[kVideoScreenObject].textureSlot, kVideoSlotBase) << "it starts on the first frame";
}

} // namespace
