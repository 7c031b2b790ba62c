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

TEST_F(ResetButtonTest, AWiderWallThatComesLaterTakesTheButtonAndADestroyedOneGivesItUp) {
    SceneObject& narrow = Wall("narrow", 3, {0, 1.3f, 2}, 180);
    Frame();
    EXPECT_EQ(relocator->wall(), &narrow);
    button->transform().SetPosition({9, 9, 9});
    Frame();
    EXPECT_TRUE(Near(button->transform().position(), {0, 1.5f, 1.9f})); // rewritten every frame

    SceneObject& wide = Wall("wide", 5, {2, 1.3f, 0}, -90);
    Frame();
    EXPECT_EQ(relocator->wall(), &wide);
    EXPECT_TRUE(Near(button->transform().position(), {1.9f, 1.5f, 0}));
    Wall("as wide", 5, {-2, 1.3f, 0}, 90);
    Frame();
    EXPECT_EQ(relocator->wall(), &wide) << "an equally wide wall after it does not take the button";

    Engine::Destroy(wide);
    Frames(2);
    ASSERT_NE(relocator->wall(), nullptr);
    EXPECT_EQ(relocator->wall()->name(), "as wide");
    EXPECT_TRUE(Near(button->transform().position(), {-1.9f, 1.5f, 0}));
}

// The room's scene manager reveals one anchor a frame, in file order, as a headset does: whichever order the
// walls come in, the button ends on the widest (the first of equally wide ones).
TEST(ResetButtonRoomTest, TheButtonEndsOnTheWidestWallWhateverOrderTheRoomArrivesIn) {
    Lumora::RegisterRoomPlacementTypes();
    struct Case {
        std::string name;
        std::vector<float> widths; // walls w0, w1, ... at yaw 0, 90, 180, 270 around the room, 2 m out
        std::string wall;
        // A wall that appears after the room has finished loading: its width, 0 for none.
        float late = 0;
    };
    const Case cases[] = {
        {"widest first", {5.2f, 4.1f, 4.8f}, "w0"},
        {"widest last", {3.0f, 4.1f, 5.2f}, "w2"},
        {"widest in the middle", {3.0f, 5.2f, 4.1f, 3.6f}, "w1"},
        {"tied, after a narrow one", {3.0f, 4.2f, 4.2f}, "w1"},
        {"one wall", {2.0f}, "w0"},
        {"a wider wall arrives late", {3.0f, 4.2f}, "late", 6.0f},
        {"a narrower wall arrives late", {3.0f, 4.2f}, "w1", 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Runtime run(std::make_unique<Engine::ManualClock>());
        Engine::Runtime::ActiveScope active(run);
        Engine::SceneObject& placement = run.scene().CreateObject("Placement");
        Engine::SceneObject& resetButton = run.scene().CreateObject("ResetButton");
        auto& relocate = placement.AddComponent<ResetButtonRelocator>();
        relocate.resetButton = &resetButton;
        auto& manager = run.scene().CreateObject("Room").AddComponent<Engine::SceneManager>();
        manager.labelTags = {{"WALL_FACE", "WallAnchor"}};
        manager.anchorsPerFrame = 1;
        manager.roomCollider = false;
        nlohmann::json anchors = nlohmann::json::array();
        for (size_t i = 0; i < c.widths.size(); ++i) {
            const float yaw = 90.0f * static_cast<float>(i);
            const Vector3 out = Quaternion::Euler(0, yaw, 0) * Vector3{0, 0, -2};
            anchors.push_back({{"id", "w" + std::to_string(i)},
                               {"labels", {"WALL_FACE"}},
                               {"position", {out.x, 1.3, out.z}},
                               {"rotation", {0, yaw, 0}},
                               {"plane", {{"width", c.widths[i]}, {"height", 2.6}}}});
        }
        manager.SetRoom(Engine::RoomModel::FromJson({{"anchors", anchors}}, "room"));
        for (int frame = 0; frame < 10 && !manager.allAnchorsCreated(); ++frame)
            run.RunFrames(1, 0.02);
        ASSERT_TRUE(manager.allAnchorsCreated());
        run.RunFrames(1, 0.02);
        if (c.late > 0) {
            Engine::SceneObject& late = run.scene().CreateObject("WALL_FACE_late");
            late.transform().SetPositionAndRotation({0, 1.3f, 3}, Quaternion::Euler(0, 180, 0));
            late.AddComponent<Engine::Plane>().width = c.late;
            late.SetTag("WallAnchor");
            run.RunFrames(2, 0.02);
        }
        ASSERT_NE(relocate.wall(), nullptr);
        EXPECT_EQ(relocate.wall()->name(), "WALL_FACE_" + c.wall);
        // 0.1 m in front of the chosen wall's centre, into the room.
        const Engine::Transform& wall = relocate.wall()->transform();
        const Vector3 expected = Vector3{wall.position().x, 1.5f, wall.position().z} + wall.forward() * 0.1f;
        EXPECT_TRUE(Near(resetButton.transform().position(), expected));
    }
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
