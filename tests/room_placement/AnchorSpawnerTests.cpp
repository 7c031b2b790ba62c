/*
 * Checks how a spawner turns a room anchor into furniture: which template it picks, what size and
 * pose the result gets, and what is logged or left out when something is missing. Tests build
 * anchors by hand, attach a spawner through the fixture, run frames, and then look at the "Root"
 * child and at the log. Spawning happens in a frame and not when the component is added, so a test
 * can still change a spawner's fields before calling Frame. Two tests go another way: one has the
 * scene manager build a whole room, one loads the spawner from scene JSON.
 */
#include "RoomPlacementFixture.h"

#include "room_placement/AnchorSpawner.h"
#include "room_placement/SimpleTableAnchorSpawnNotifier.h"

using Engine::Quaternion;
using Engine::SceneObject;
using Engine::Vector3;
using RoomPlacementTest::Near;
using RoomPlacementTest::SameRotation;
using SceneAnchorSpawner::AnchorSpawner;

namespace {

class AnchorSpawnerTest : public RoomPlacementTest::RoomPlacementFixture {
protected:
    // Spawners make nothing in a scene without a scene manager, so one is present before a test
    // body runs; the test for its absence has to destroy it.
    AnchorSpawnerTest() { scene().CreateObject("SceneManager").AddComponent<Engine::SceneManager>(); }

    // A spawner on the anchor; by default with only the fallback box, whose mesh takes exactly the size.
    AnchorSpawner& Spawner(SceneObject& anchor, bool withList = false) {
        auto& s = anchor.AddComponent<AnchorSpawner>();
        s.FallbackPrefab = Template("templates/room/fallbackbox.json");
        // The list order matters: TABLE stands before COUCH, and the test of an anchor carrying
        // both labels relies on that.
        if (withList)
            for (auto [label, path] : {std::pair{"TABLE", "templates/room/table.json"},
                                       std::pair{"COUCH", "templates/room/couch.json"}})
                s.SpawnablePrefabs.push_back({Template(path), label, 0});
        return s;
    }

    // Gives null unless Root exists with exactly one child, so furniture spawned twice fails a
    // test's null check just as missing furniture does.
    static SceneObject* Furniture(SceneObject& anchor) {
        SceneObject* root = anchor.FindChild("Root");
        return root && root->childCount() == 1 ? &root->GetChild(0) : nullptr;
    }
};

} // namespace

TEST_F(AnchorSpawnerTest, FurnitureSizeAndRootPoseByAnchorKind) {
    struct Case {
        const char* what;
        std::vector<std::string> labels;
        // An empty list means the anchor has no extent of that kind; the "neither" case leaves
        // both empty.
        std::vector<float> plane, volume;
        Vector3 position;
        Quaternion rotation;
        // The expected size of the fallback box's mesh, in the axes of the turned Root and not of
        // the anchor.
        Vector3 size;
        Quaternion rootRotation;
    };
    const Quaternion table = Quaternion::Euler(-90, 30, 0); // a horizontal plane, turned 30 degrees
    const Quaternion wall = Quaternion::Euler(0, 180, 0);
    // Tables and couches stand upright and reach down to the floor: the 1.6 by 0.9 table plane at
    // height 0.75 gives a box of 1.6 x 0.75 x 0.9, and Root keeps just the 30 degree turn. Wall,
    // ceiling and floor planes keep the anchor's rotation and are 0.01 thick. Another plane gets
    // depth 1, a volume its own size, and an anchor with neither a unit cube.
    const Case cases[] = {
        {"table plane",
         {"TABLE"},
         {1.6f, 0.9f},
         {},
         {1, 0.75f, 2},
         table,
         {1.6f, 0.75f, 0.9f},
         Quaternion::Euler(0, 30, 0)},
        {"couch plane",
         {"COUCH"},
         {2, 0.9f},
         {},
         {0, 0.45f, 1},
         table,
         {2, 0.45f, 0.9f},
         Quaternion::Euler(0, 30, 0)},
        {"wall plane", {"WALL_FACE"}, {4, 2.5f}, {}, {0, 1.25f, 2}, wall, {4, 2.5f, 0.01f}, wall},
        {"ceiling plane",
         {"CEILING"},
         {5, 4},
         {},
         {0, 2.6f, 0},
         Quaternion::Euler(90, 0, 0),
         {5, 4, 0.01f},
         Quaternion::Euler(90, 0, 0)},
        {"floor plane",
         {"FLOOR"},
         {5, 4},
         {},
         {0, 0, 0},
         Quaternion::Euler(-90, 0, 0),
         {5, 4, 0.01f},
         Quaternion::Euler(-90, 0, 0)},
        {"other plane", {"SCREEN"}, {1.2f, 0.7f}, {}, {2, 1.4f, 0}, wall, {1.2f, 0.7f, 1}, wall},
        {"volume",
         {"STORAGE"},
         {},
         {1.2f, 2, 0.45f},
         {-2, 1, -1},
         Quaternion::Euler(0, 90, 0),
         {1.2f, 2, 0.45f},
         Quaternion::Euler(0, 90, 0)},
        {"neither",
         {"LAMP"},
         {},
         {},
         {1, 0, 1},
         Quaternion::Euler(0, 45, 0),
         {1, 1, 1},
         Quaternion::Euler(0, 45, 0)},
    };
    // Filled in the order of the cases, so the same index finds an anchor and its expectations
    // below.
    std::vector<SceneObject*> anchors;
    for (const Case& c : cases) {
        anchors.push_back(&Anchor(c.what, c.labels, c.position, c.rotation, c.plane, c.volume));
        Spawner(*anchors.back());
    }
    Frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SceneObject* root = anchors[i]->FindChild("Root");
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_TRUE(Near(root->transform().position(), c.position)) << c.what;
        EXPECT_TRUE(SameRotation(root->transform().rotation(), c.rootRotation)) << c.what;
        SceneObject* furniture = Furniture(*anchors[i]);
        ASSERT_NE(furniture, nullptr) << c.what;
        EXPECT_EQ(furniture->name(), "FallbackBox");
        // The size is read from the mesh bounds, which leave out transform scale, so the box has
        // to be resized in its mesh.
        EXPECT_TRUE(Near(furniture->GetComponent<Engine::MeshFilter>()->sharedMesh->bounds().size(), c.size))
            << c.what;
        // The anchor's own scaling of its children is off from now on.
        if (auto* plane = anchors[i]->GetComponent<Engine::Plane>()) {
            EXPECT_FALSE(plane->scaleChildren || plane->offsetChildren) << c.what;
        }
        if (auto* volume = anchors[i]->GetComponent<Engine::Volume>()) {
            EXPECT_FALSE(volume->scaleChildren || volume->offsetChildren) << c.what;
        }
    }
    Frames(2); // the plane's switches are off: Root keeps its pose and scale
    // Index 2 is the 4 by 2.5 wall.
    EXPECT_EQ(anchors[2]->FindChild("Root")->transform().localScale(), Vector3::one());
}

TEST_F(AnchorSpawnerTest, TheFirstListEntryTheAnchorCarriesWinsThenTheFallback) {
    SceneObject& both =
        Anchor("both", {"COUCH", "TABLE"}, {0, 0.7f, 0}, Quaternion::Euler(-90, 0, 0), {1.6f, 0.9f});
    Spawner(both, true);
    SceneObject& other = Anchor("other", {"BED"}, {2, 0.5f, 0}, Quaternion::Euler(-90, 0, 0), {2, 1.6f});
    Spawner(other, true);
    SceneObject& bare = Anchor("bare", {"BED"}, {2, 0.5f, 0}, Quaternion::Euler(-90, 0, 0), {2, 1.6f});
    // With no matching entry and no fallback there is nothing to spawn, and not even an empty Root
    // may be left on the anchor.
    Spawner(bare, true).FallbackPrefab = nullptr;
    Frame();
    ASSERT_NE(Furniture(both), nullptr);
    EXPECT_EQ(Furniture(both)->name(), "Table"); // TABLE comes first in the list, COUCH first on the anchor
    ASSERT_NE(Furniture(other), nullptr);
    EXPECT_EQ(Furniture(other)->name(), "FallbackBox");
    EXPECT_EQ(bare.FindChild("Root"), nullptr);
}

TEST_F(AnchorSpawnerTest, ATemplateThatCannotBeResizedIsLoggedAsLeftAtTheOrigin) {
    SceneObject& wall =
        Anchor("wall-north", {"WALL_FACE"}, {0, 1.3f, 2.05f}, Quaternion::Euler(0, 180, 0), {5.2f, 2.6f});
    // This template holds nothing but a name, so its instance has no component that could resize
    // it.
    Spawner(wall).FallbackPrefab =
        std::make_shared<Engine::Template>(nlohmann::json{{"name", "RoomLight"}}, "plain.json");
    Frame();
    EXPECT_TRUE(log.Contains("Resizable component missing."));
    EXPECT_TRUE(log.Contains("AnchorSpawner: RoomLight for wall-north not resized (see the error above); it "
                             "stays at the world origin"));
    EXPECT_FALSE(log.Contains("AnchorSpawner: RoomLight on wall-north")) << "no size or place it does not have";
    // The instance is still created. It stays at zero although the anchor is at (0, 1.3, 2.05),
    // which is what the logged message tells the reader.
    ASSERT_NE(scene().Find("RoomLight"), nullptr);
    EXPECT_EQ(scene().Find("RoomLight")->transform().position(), Vector3::zero());
}

TEST_F(AnchorSpawnerTest, NothingIsSpawnedWithoutASceneManagerOrAClassification) {
    Engine::Destroy(*scene().Find("SceneManager"));
    // This frame runs before any spawner exists, so none of them can start while the manager is
    // still there.
    Frame();
    SceneObject& table = Anchor("table", {"TABLE"}, {0, 0.7f, 0}, Quaternion::Euler(-90, 0, 0), {1, 1});
    Spawner(table);
    SceneObject& unlabelled = scene().CreateObject("unlabelled");
    Spawner(unlabelled); // its SceneAnchor comes with it, a classification does not
    Frame();
    EXPECT_EQ(table.FindChild("Root"), nullptr);
    EXPECT_EQ(unlabelled.FindChild("Root"), nullptr);
    EXPECT_NE(unlabelled.GetComponent<Engine::SceneAnchor>(), nullptr);
}

TEST_F(AnchorSpawnerTest, OnlyTheFirstCeilingGetsTheRoomLight) {
    auto light = Template("templates/room/room_light.json");
    SceneObject& first = Anchor("ceiling-1", {"CEILING"}, {-1, 2.3f, 0}, Quaternion::Euler(90, 0, 0), {2, 4});
    Spawner(first).RoomLightPrefab = light;
    SceneObject& second = Anchor("ceiling-2", {"CEILING"}, {1, 2.8f, 0}, Quaternion::Euler(90, 0, 0), {2, 4});
    Spawner(second).RoomLightPrefab = light;
    // The wall has a light prefab too, which shows that the label decides and not just the prefab
    // being set.
    SceneObject& wall = Anchor("wall", {"WALL_FACE"}, {0, 1, 2}, Quaternion::identity(), {4, 2});
    Spawner(wall).RoomLightPrefab = light;
    Frame();
    std::vector<SceneObject*> found;
    // Counts by name over the whole hierarchy, so a surplus light is found whatever its parent.
    scene().VisitHierarchy([&](SceneObject& o) {
        if (o.name() == "RoomLight")
            found.push_back(&o);
    });
    ASSERT_EQ(found.size(), 1u);
    // The light hangs directly on the ceiling anchor, not under its Root, and goes when that
    // anchor is destroyed.
    EXPECT_EQ(found[0]->parent(), &first);
    EXPECT_EQ(AnchorSpawner::RoomLight(scene()), found[0]);
    // 5 cm below the ceiling (its +z points down into the room).
    EXPECT_TRUE(Near(found[0]->transform().position(), {-1, 2.25f, 0}));

    // Once that light is gone, the next ceiling to start makes a new one.
    Engine::Destroy(first);
    Frame();
    // The second ceiling is still in the scene, but its spawner has already started and does not
    // try again, so the new light must belong to this third one.
    SceneObject& third = Anchor("ceiling-3", {"CEILING"}, {0, 2.5f, 0}, Quaternion::Euler(90, 0, 0), {2, 4});
    Spawner(third).RoomLightPrefab = light;
    Frame();
    ASSERT_NE(AnchorSpawner::RoomLight(scene()), nullptr);
    EXPECT_EQ(AnchorSpawner::RoomLight(scene())->parent(), &third);
}

TEST_F(AnchorSpawnerTest, ARoomWithTwoCeilingsGetsOneLight) {
    auto* manager = scene().FindObjectOfType<Engine::SceneManager>();
    manager->planePrefab = Template("templates/room/plane_anchor.json");
    manager->volumePrefab = Template("templates/room/volume_anchor.json");
    // Set before the first frame, together with both prefabs, so the manager has what it needs
    // when it builds the room.
    manager->roomFile = "rooms/two_ceilings.json";
    Frames(12);
    // The counts below mean something only once all anchors exist; the twelve frames leave time
    // for that.
    ASSERT_TRUE(manager->allAnchorsCreated());
    int lights = 0, furniture = 0;
    scene().VisitHierarchy([&](SceneObject& o) {
        lights += o.name() == "RoomLight";
        // One Root stands for one furnished anchor, so this counts anchors and not the meshes
        // under them.
        furniture += o.name() == "Root";
    });
    EXPECT_EQ(lights, 1);
    EXPECT_EQ(furniture, 7);
    EXPECT_EQ(AnchorSpawner::RoomLight(scene())->parent()->name(), "CEILING_ceiling-low");
}

TEST_F(AnchorSpawnerTest, ALabelTheHeadsetDoesNotKnowIsReportedWhenTheListLoads) {
    // Goes through scene loading instead of the Spawner helper, because the labels are checked
    // when the list is deserialized.
    LoadScene({{"objects",
                {{{"name", "Anchor"},
                  {"components",
                   {{{"type", "SceneAnchorSpawner.AnchorSpawner"},
                     {"fields",
                      {{"SpawnablePrefabs",
                        {{{"ClassificationLabel", "TABLE"}, {"ResizablePrefab", "templates/room/table.json"}},
                         {{"ClassificationLabel", "SOFA"}, {"ResizablePrefab", "templates/room/couch.json"}},
                         {{"ClassificationLabel", ""}}}}}}}}}}}}});
    auto* spawner = scene().FindObjectOfType<AnchorSpawner>();
    ASSERT_NE(spawner, nullptr);
    ASSERT_EQ(spawner->SpawnablePrefabs.size(), 3u);
    EXPECT_EQ(spawner->SpawnablePrefabs[0]._editorClassificationIndex, 3);
    // An unknown label gets -1, but its entry stays in the list.
    EXPECT_EQ(spawner->SpawnablePrefabs[1]._editorClassificationIndex, -1);
    EXPECT_EQ(spawner->SpawnablePrefabs[2]._editorClassificationIndex, 0);
    // ElementsAre demands exactly this one error, so a report about either of the other entries
    // would fail here.
    EXPECT_THAT(Errors(),
                ::testing::ElementsAre("[Spawnable] OnAfterDeserialize() SOFA not found. The "
                                       "classification list of the scene manager has likely changed."));
    // Matching still goes by the text: an anchor labelled with it would get the entry.
    EXPECT_EQ(spawner->SpawnablePrefabs[1].ClassificationLabel, "SOFA");
}

TEST_F(AnchorSpawnerTest, TheNotifierAnnouncesItsStartOnce) {
    int calls = 0;
    auto id = SceneAnchorSpawner::SimpleTableAnchorSpawnNotifier::onSpawn.AddListener([&] { ++calls; });
    scene().CreateObject("Table").AddComponent<SceneAnchorSpawner::SimpleTableAnchorSpawnNotifier>();
    // Adding the component must not announce anything by itself; that comes with the frames.
    EXPECT_EQ(calls, 0);
    // Three frames, so an announcement repeated in each frame would give 3 instead of 1.
    Frames(3);
    // The event is static and outlives this test, while the listener refers to the local counter,
    // so it has to be removed before the test returns.
    SceneAnchorSpawner::SimpleTableAnchorSpawnNotifier::onSpawn.RemoveListener(id);
    EXPECT_EQ(calls, 1);
}
