#include "RoomPlacementFixture.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketTypes.h"
#include "room_placement/AnchorSpawner.h"
#include "room_placement/ResetButtonRelocator.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/TablePhysicsTypes.h"

using Engine::SceneObject;
using Engine::Vector3;
using RoomPlacementTest::Near;

namespace {

// assets/scenes/pool_room.json without its device manager (the devices are not what is tested here), in a
// runtime with physics, optionally with another room.
class PoolRoomTest : public RoomPlacementTest::RoomPlacementFixture {
protected:
    PoolRoomTest() {
        Engine::PhysicsWorld::Install(runtime);
        Lumora::RegisterTablePhysicsTypes();
        Lumora::RegisterPocketTypes();
    }
    void Load(const std::string& room = {}) {
        auto path = Engine::AssetDatabase::DefaultRoot() / "scenes/pool_room.json";
        nlohmann::json json = Engine::AssetDatabase::ReadJsonFile(path, "scenes/pool_room.json");
        auto& objects = json["objects"];
        objects.erase(
            std::remove_if(objects.begin(), objects.end(),
                           [](const nlohmann::json& o) { return o.value("name", "") == "GameManager"; }),
            objects.end());
        LoadScene(json, "scenes/pool_room.json");
        if (!room.empty())
            Engine::SceneManager::Find(scene())->LoadRoom(Engine::AssetDatabase::DefaultRoot() / room);
    }
    // The living room with its table turned to `yaw` degrees.
    void LoadTurnedTable(float yaw) {
        Load();
        auto path = Engine::AssetDatabase::DefaultRoot() / "rooms/living_room.json";
        nlohmann::json room = Engine::AssetDatabase::ReadJsonFile(path, "rooms/living_room.json");
        for (auto& anchor : room["anchors"])
            if (anchor["id"] == "table")
                anchor["rotation"] = {-90, yaw, 0};
        Engine::SceneManager::Find(scene())->SetRoom(Engine::RoomModel::FromJson(room, "turned table"));
    }
    SceneObject& Table() { return *scene().Find("Table"); }
};

} // namespace

TEST_F(PoolRoomTest, TheLivingRoomGetsTheTableOnItsTableAndTheButtonOnItsWidestWall) {
    Load();
    RunFor(1.0);
    SceneObject* anchor = scene().FindWithTag("TableAnchor");
    ASSERT_NE(anchor, nullptr);
    EXPECT_TRUE(Near(Table().transform().position(), {0.3f, 0.75f, -0.2f}));
    EXPECT_NEAR(Table().transform().eulerAngles().y, 15, 1e-3);
    // The rails' outline (2.74 x 1.47 m) fitted into 1.6 x 0.9 m: the long side decides.
    EXPECT_NEAR(Table().transform().localScale().x, 1.6f / 2.74f, 1e-4);

    auto* button = scene().FindObjectOfType<ResetButtonRelocator>();
    ASSERT_NE(button->wall(), nullptr);
    EXPECT_EQ(button->wall()->name(), "WALL_FACE_wall-north");
    EXPECT_TRUE(Near(scene().Find("ResetButton")->transform().position(), {0, 1.5f, 1.95f}));

    int furniture = 0;
    scene().VisitHierarchy([&](SceneObject& o) { furniture += o.name() == "Root"; });
    EXPECT_EQ(furniture, 9);
    EXPECT_NE(SceneAnchorSpawner::AnchorSpawner::RoomLight(scene()), nullptr);
    EXPECT_TRUE(
        log.Contains("TableRelocator: Table on TABLE_table (1.600 x 0.900 m) at (0.300, 0.750, -0.200) m, "
                     "heading 15.000 deg, scale 0.584: footprint 1.600 x 0.858 m"));
}

TEST_F(PoolRoomTest, TheBallsRestOnTheScaledSlateThroughTheRoomsTableSurface) {
    Load("rooms/rotated_table.json");
    RunFor(2.0);
    ASSERT_NE(scene().FindWithTag("SceneAnchor"), nullptr);
    const float k = Table().transform().localScale().x;
    EXPECT_NEAR(k, 0.9f / 1.47f, 1e-4);
    int balls = 0;
    for (auto* body : scene().FindObjectsOfType<Engine::Rigidbody>()) {
        ++balls;
        // On the slate at the room table's height, not pushed off by the room's own collider.
        EXPECT_NEAR(body->position().y, 0.76f + 0.028575f * k, 0.003f) << body->sceneObject().name();
    }
    EXPECT_EQ(balls, 16);
}

TEST_F(PoolRoomTest, ABreakInTheRoomStaysOnTheTable) {
    Load();
    RunFor(1.5);
    auto* cueBall = scene().Find("Table/PoolTable/PoolTable/Balls/BallCue");
    ASSERT_NE(cueBall, nullptr);
    const Vector3 start = cueBall->transform().position();
    auto* cue = scene().FindObjectOfType<DesktopCue>();
    ASSERT_NE(cue, nullptr);
    cue->Strike(4);
    RunFor(8.0);
    EXPECT_GT(Vector3::Distance(cueBall->transform().position(), start), 0.05f);
    // Every ball rolled on the slate or dropped into the table's own pockets and tray (0.26 m below the top
    // at this scale): none went through the room's table surface to the floor.
    for (auto* body : scene().FindObjectsOfType<Engine::Rigidbody>())
        EXPECT_GT(body->position().y, 0.4f) << body->sceneObject().name();
}

TEST_F(PoolRoomTest, APottedBallDropsThroughTheRoomsTableSurface) {
    Load();
    RunFor(1.0);
    // The corner pocket lies inside the room's 1.6 x 0.9 m table rectangle, which the room collider covers.
    SceneObject* pocket = scene().Find("Table/PoolTable/PoolTable/Pockets/SW");
    ASSERT_NE(pocket, nullptr);
    Vector3 hole = pocket->transform().position();
    auto* ball = scene().Find("Table/PoolTable/PoolTable/Balls/Ball01")->GetComponent<Engine::Rigidbody>();
    ball->SetPosition({hole.x, 0.75f + 0.05f, hole.z});
    ball->SetVelocity(Vector3::zero());
    RunFor(1.0);
    EXPECT_LT(ball->position().y, 0.75f - 0.05f);
}

// The break as the room demo plays it (the cue's aim before any, along the table): wherever the room puts
// and turns the table, the cue ball runs into the rack and breaks it up.
struct BreakCase {
    std::string room; // or, when empty, the living room with its table turned to `yaw` degrees
    float yaw = 0;
};

void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << (c.room.empty() ? fmt::format("living room, table at {0} deg", c.yaw) : c.room);
}

class PoolRoomBreakTest : public PoolRoomTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(PoolRoomBreakTest, TheBreakHitsTheRack) {
    const BreakCase& c = GetParam();
    if (c.room.empty())
        LoadTurnedTable(c.yaw);
    else
        Load(c.room);
    RunFor(1.5);
    std::vector<std::pair<SceneObject*, Vector3>> rack;
    for (int n = 1; n <= 15; ++n) {
        SceneObject* ball = scene().Find(fmt::format("Table/PoolTable/PoolTable/Balls/Ball{0:02}", n));
        ASSERT_NE(ball, nullptr);
        rack.emplace_back(ball, ball->transform().position());
    }
    auto* cue = scene().FindObjectOfType<DesktopCue>();
    ASSERT_NE(cue, nullptr);
    cue->Strike(4);
    RunFor(3.0);
    int moved = 0;
    for (auto& [ball, start] : rack)
        moved += Vector3::Distance(ball->transform().position(), start) > 0.05f;
    EXPECT_GE(moved, 8) << "of the 15 rack balls, so many moved more than 5 cm";
}

INSTANTIATE_TEST_SUITE_P(Rooms, PoolRoomBreakTest,
                         ::testing::Values(BreakCase{"rooms/living_room.json"}, BreakCase{"rooms/two_ceilings.json"},
                                           BreakCase{"rooms/rotated_table.json"}, BreakCase{"rooms/empty.json"},
                                           BreakCase{"", 37}, BreakCase{"", -23}),
                         [](const ::testing::TestParamInfo<BreakCase>& tested) {
                             if (tested.param.room.empty())
                                 return fmt::format("TableAt{0}{1}", tested.param.yaw < 0 ? "Minus" : "",
                                                    std::abs(tested.param.yaw));
                             std::string name;
                             for (char ch : tested.param.room.substr(6, tested.param.room.size() - 11))
                                 if (ch != '_')
                                     name += ch;
                             return name;
                         });
