#include "RoomPlacementFixture.h"

#include "room_placement/ResetButtonRelocator.h"

using Engine::Quaternion;
using Engine::SceneObject;
using Engine::Vector3;
using RoomPlacementTest::Near;

namespace {

class ResetButtonTest : public RoomPlacementTest::RoomPlacementFixture {
protected:
    ResetButtonTest() {
        button = &scene().CreateObject("ResetButton");
        relocator = &scene().CreateObject("Placement").AddComponent<ResetButtonRelocator>();
        relocator->resetButton = button;
    }
    // An upright wall at `position` whose forward axis (its normal) points along `yaw`.
    SceneObject& Wall(const std::string& name, float width, Vector3 position, float yaw) {
        SceneObject& w = Anchor(name, {"WALL_FACE"}, position, Quaternion::Euler(0, yaw, 0), {width, 2.6f});
        w.SetTag("WallAnchor");
        return w;
    }

    SceneObject* button;
    ResetButtonRelocator* relocator;
};

} // namespace

TEST_F(ResetButtonTest, TheFirstOfTheWidestWallsGetsTheButtonInFrontOfItFacingTheRoom) {
    Wall("south", 3.0f, {0, 1.3f, -2}, 0);
    SceneObject& east = Wall("east", 4.2f, {2.1f, 1.2f, 0}, -90); // faces -x, into the room
    Wall("west", 4.2f, {-2.1f, 1.3f, 0}, 90);
    Frame();
    EXPECT_EQ(relocator->wall(), &east);
    // 0.1 m in front of the wall's centre line, 1.5 m above the origin whatever the wall's own height.
    EXPECT_TRUE(Near(button->transform().position(), {2.0f, 1.5f, 0}));
    EXPECT_TRUE(Near(button->transform().up(), {-1, 0, 0}));
    EXPECT_TRUE(Near(button->transform().forward(), {0, -1, 0})); // down along the wall
}

TEST_F(ResetButtonTest, TheChoiceHoldsUntilItsWallIsDestroyed) {
    SceneObject& narrow = Wall("narrow", 3, {0, 1.3f, 2}, 180);
    Frame();
    EXPECT_EQ(relocator->wall(), &narrow);
    SceneObject& wide = Wall("wide", 5, {2, 1.3f, 0}, -90);
    Frames(2);
    EXPECT_EQ(relocator->wall(), &narrow); // later walls do not change it
    button->transform().SetPosition({9, 9, 9});
    Frame();
    EXPECT_TRUE(Near(button->transform().position(), {0, 1.5f, 1.9f})); // rewritten every frame

    Engine::Destroy(narrow);
    Frames(2);
    EXPECT_EQ(relocator->wall(), &wide);
    EXPECT_TRUE(Near(button->transform().position(), {1.9f, 1.5f, 0}));
}

TEST_F(ResetButtonTest, WithoutAWallThatHasAPlaneTheButtonStays) {
    button->transform().SetPosition({1, 2, 3});
    SceneObject& bare = scene().CreateObject("NoPlane");
    bare.SetTag("WallAnchor");
    Frames(3);
    EXPECT_EQ(relocator->wall(), nullptr);
    EXPECT_EQ(button->transform().position(), (Vector3{1, 2, 3}));
    Wall("late", 3, {0, 1.3f, 2}, 180);
    Frame();
    EXPECT_NE(relocator->wall(), nullptr);
}
