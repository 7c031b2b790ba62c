/*
 * Builds rooms from small JSON documents, hands them to a scene manager and checks the objects
 * that later frames create. SetRoom or roomFile supplies the room, and Frame then does the work:
 * anchors turn into objects a few per frame, and once all are there one extra object carries a
 * collider made from their shapes. Each test therefore sets its input first, runs frames, and then
 * reads the manager or searches the scene.
 */
#include "engine/core/objects/Scene.h"
#include "engine/physics/MeshCollider.h"
#include "engine/xr/room/Plane.h"
#include "engine/xr/room/RoomTypes.h"
#include "engine/xr/room/SceneAnchor.h"
#include "engine/xr/room/SceneManager.h"
#include "engine/xr/room/SemanticClassification.h"
#include "engine/xr/room/Volume.h"
#include "support/RuntimeFixture.h"

using Engine::Plane;
using Engine::SceneManager;
using Engine::SceneObject;

namespace {

class SceneManagerTest : public Testing::RuntimeFixture {
protected:
    SceneManagerTest() {
        Engine::RegisterRoomTypes();
        // This object is the only root before any anchor exists, which is why tests that expect
        // nothing to be created check for exactly one root.
        manager = &scene().CreateObject("Room").AddComponent<SceneManager>();
        // Anchors with neither label keep the tag "Untagged", as the shelf does below.
        manager->labelTags = {{"TABLE", "TableAnchor"}, {"WALL_FACE", "WallAnchor"}};
        // The templates hold nothing but a name, so the components found on the anchor objects
        // cannot come from them.
        manager->planePrefab =
            std::make_shared<Engine::Template>(nlohmann::json{{"name", "PlaneAnchor"}}, "plane.json");
        manager->volumePrefab =
            std::make_shared<Engine::Template>(nlohmann::json{{"name", "VolumeAnchor"}}, "volume.json");
    }

    Engine::RoomModel Room(nlohmann::json anchors) {
        return Engine::RoomModel::FromJson({{"anchors", std::move(anchors)}}, "room.json");
    }

    SceneManager* manager;
};

// The extra object is merged last and replaces keys of the same name. The floor below uses this to
// put its position at the origin instead of the default (0, 1, 2).
nlohmann::json Anchor(const char* id, std::vector<std::string> labels,
                      nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json a = {{"id", id}, {"labels", labels}, {"position", {0, 1, 2}}};
    a.update(extra);
    return a;
}

} // namespace

TEST_F(SceneManagerTest, AnchorsAppearOverTheFirstFramesWithTheirComponentsAndTags) {
    manager->SetRoom(
        Room({Anchor("table", {"OTHER", "TABLE"}, {{"plane", {{"width", 1.6}, {"height", 0.9}}}}),
              Anchor("wall", {"WALL_FACE"}, {{"plane", {{"width", 4}, {"height", 2.5}}}}),
              Anchor("shelf", {"STORAGE"}, {{"volume", {{"width", 1}, {"height", 2}, {"depth", 0.5}}}}),
              Anchor("lamp", {"LAMP"})}));
    // This takes effect although the room is already set, because SetRoom itself creates no
    // objects. Four anchors at two per frame need exactly two frames.
    manager->anchorsPerFrame = 2;
    EXPECT_TRUE(manager->anchorObjects().empty());
    Frame();
    ASSERT_EQ(manager->anchorObjects().size(), 2u);
    EXPECT_FALSE(manager->allAnchorsCreated());
    Frame();
    ASSERT_EQ(manager->anchorObjects().size(), 4u);
    EXPECT_TRUE(manager->allAnchorsCreated());

    SceneObject& table = *manager->anchorObjects()[0];
    // The name joins the first label and the id, even though the tag comes from the second label.
    // "OTHER" has no entry in labelTags, so the search moves on to "TABLE".
    EXPECT_EQ(table.name(), "OTHER_table");
    EXPECT_EQ(table.tag(), "TableAnchor"); // the first of its labels with a tag
    EXPECT_EQ(table.GetComponent<Engine::SceneAnchor>()->uuid, "table");
    EXPECT_TRUE(table.GetComponent<Engine::SemanticClassification>()->Contains("TABLE"));
    EXPECT_FALSE(table.GetComponent<Engine::SemanticClassification>()->Contains("WALL_FACE"));
    ASSERT_NE(table.GetComponent<Plane>(), nullptr);
    EXPECT_FLOAT_EQ(table.GetComponent<Plane>()->width, 1.6f);
    EXPECT_EQ(table.GetComponent<Engine::Volume>(), nullptr);
    EXPECT_EQ(table.transform().position(), (Engine::Vector3{0, 1, 2}));

    EXPECT_EQ(manager->anchorObjects()[1]->tag(), "WallAnchor");
    SceneObject& shelf = *manager->anchorObjects()[2];
    EXPECT_EQ(shelf.GetComponent<Engine::SceneAnchor>()->uuid, "shelf");
    EXPECT_EQ(shelf.tag(), "Untagged");
    EXPECT_EQ(shelf.GetComponent<Plane>(), nullptr);
    EXPECT_EQ(shelf.GetComponent<Engine::Volume>()->dimensions(), (Engine::Vector3{1, 2, 0.5f}));
    // An anchor with neither plane nor volume still gets its object and its SceneAnchor.
    SceneObject& lamp = *manager->anchorObjects()[3];
    EXPECT_EQ(lamp.GetComponent<Plane>(), nullptr);
    EXPECT_EQ(lamp.GetComponent<Engine::Volume>(), nullptr);
    EXPECT_NE(lamp.GetComponent<Engine::SceneAnchor>(), nullptr);
}

TEST_F(SceneManagerTest, TheRoomColliderHoldsEveryPlaneAndVolumeOnceAllAnchorsAreThere) {
    manager->SetRoom(Room(
        {Anchor(
             "floor", {"FLOOR"},
             {{"position", {0, 0, 0}}, {"rotation", {-90, 0, 0}}, {"plane", {{"width", 4}, {"height", 3}}}}),
         Anchor("shelf", {"STORAGE"}, {{"volume", {{"width", 1}, {"height", 2}, {"depth", 0.5}}}})}));
    Frame();
    // The collider must not appear after the first frame; the second is enough to complete it.
    EXPECT_EQ(scene().FindWithTag("SceneAnchor"), nullptr);
    Frame();
    SceneObject* mesh = scene().FindWithTag("SceneAnchor");
    ASSERT_NE(mesh, nullptr);
    auto* collider = mesh->GetComponent<Engine::MeshCollider>();
    ASSERT_NE(collider, nullptr);
    // A plane gives 2 triangles and a box 12, with three indices each: 14 * 3 = 42.
    EXPECT_EQ(collider->sharedMesh->triangles().size(), (2u + 12u) * 3u);
    // The floor's corners lie at y = 0 across 4 x 3 m; the shelf's box reaches to y = 2.
    Engine::Bounds b = collider->sharedMesh->bounds();
    // The floor gives x from -2 to 2 and the lowest z, -1.5. The shelf is centred on (0, 1, 2), so
    // it spans y from 0 to 2 and z from 1.75 to 2.25, which sets the upper y and z.
    EXPECT_EQ(b.min(), (Engine::Vector3{-2, 0, -1.5f}));
    EXPECT_EQ(b.max(), (Engine::Vector3{2, 2, 2.25f}));
    // Further frames must not build a second collider object.
    Frames(3);
    EXPECT_EQ(scene().FindObjectsWithTag("SceneAnchor").size(), 1u);
}

TEST_F(SceneManagerTest, AnEmptyRoomOrNoRoomCreatesNothing) {
    manager->SetRoom(Room(nlohmann::json::array()));
    Frames(3);
    // With no anchors the manager still counts as finished, and the single root shows that no
    // collider object was made either.
    EXPECT_TRUE(manager->allAnchorsCreated());
    EXPECT_EQ(scene().roots().size(), 1u);
}

TEST_F(SceneManagerTest, ABadRoomFileNamedByTheSceneIsLoggedAndLeavesTheRoomEmpty) {
    // The file is read during the frames, so naming it after the component was added is early
    // enough. A failure to open it ends in the log, not in an exception.
    manager->roomFile = "rooms/no_such_room.json";
    Frames(2);
    EXPECT_THAT(log.Messages(Engine::LogLevel::Error),
                ::testing::Contains(::testing::HasSubstr("rooms/no_such_room.json: cannot open")));
    EXPECT_FALSE(manager->room());
    EXPECT_EQ(scene().roots().size(), 1u);
}

TEST_F(SceneManagerTest, TheSceneNamesItsDefaultRoom) {
    manager->roomFile = "rooms/living_room.json";
    // Twenty frames leave room for loading the file and for creating its anchors in portions.
    Frames(20);
    ASSERT_TRUE(manager->room());
    EXPECT_TRUE(manager->allAnchorsCreated());
    EXPECT_EQ(scene().FindObjectsWithTag("WallAnchor").size(), 4u);
    EXPECT_NE(scene().FindWithTag("TableAnchor"), nullptr);
}

TEST_F(SceneManagerTest, APlaneScalesAndMovesItsChildrenUntilItsSwitchesAreOff) {
    manager->SetRoom(Room({Anchor("wall", {"WALL_FACE"},
                                  {{"plane", {{"width", 4}, {"height", 2.5}, {"offset", {0.5, 0.25}}}}})}));
    Frame();
    SceneObject& wall = *manager->anchorObjects()[0];
    // The child is added after the wall was created, so the plane has to adjust its children on
    // later frames too. Width and height become the x and y scale, and z stays 1.
    SceneObject& child = scene().CreateObject("Child", &wall);
    Frame();
    EXPECT_EQ(child.transform().localScale(), (Engine::Vector3{4, 2.5f, 1}));
    EXPECT_EQ(child.transform().localPosition(), (Engine::Vector3{0.5f, 0.25f, 0}));
    wall.GetComponent<Plane>()->scaleChildren = false;
    wall.GetComponent<Plane>()->offsetChildren = false;
    // The switches go off before the values are reset. With them still on, the next frame would
    // write the plane's size and offset over these values again.
    child.transform().SetLocalScale({1, 1, 1});
    child.transform().SetLocalPosition({0, 0, 0});
    Frame();
    EXPECT_EQ(child.transform().localScale(), Engine::Vector3::one());
    EXPECT_EQ(child.transform().localPosition(), Engine::Vector3::zero());
}
