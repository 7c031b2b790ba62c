/*
 * Follows one ball from the table to the device of the pocket it falls into. The simulated devices
 * must be online before the scene loads, and all six must have shown their connected pulse before
 * the ball is moved, so that its commands are not mixed up with those of linking. The result is
 * read from the actions recorded for the south-west device.
 */
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/IOTController.h"
#include "pockets/SimulatedPocketsFixture.h"
#include "table_physics/TablePhysicsTypes.h"

#include <algorithm>
#include <chrono>

namespace {

// The pool table scene on a private broker with the six simulated pockets: a ball that really rolls into
// a corner pocket lights that pocket's device.
class PoolTableBrokerTest : public PocketsTest::SimulatedPocketsFixture {
protected:
    PoolTableBrokerTest() {
        // Both calls come before the scene is loaded: its components need their types registered,
        // and its bodies need a physics world.
        Lumora::RegisterTablePhysicsTypes();
        Engine::PhysicsWorld::Install(runtime);
    }
};

TEST_F(PoolTableBrokerTest, ABallRollingIntoSouthWestLightsItsPocketDevice) {
    ASSERT_TRUE(simulator.WaitAllOnline(std::chrono::seconds(5)));
    Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pool_table.json");
    auto* controller = scene().FindObjectOfType<Lumora::IOTController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        for (const char* id : {"POCKET-SW", "POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
            if (Actions(id).size() < 3)
                return false;
        return true;
    })) << "the six pockets link and show their connected pulse";
    // Drops what was recorded during linking, so the error check at the end covers only what the
    // ball caused.
    events.Clear();

    Engine::Rigidbody* ball = scene().Find("Table/PoolTable/Balls/Ball11")->GetComponent<Engine::Rigidbody>();
    ball->SetPosition({-0.4f, 0.028575f, -1.0f});
    ball->SetVelocity({-1, 0, -1});
    const std::string sw = "nubix/POCKET-SW/action/led_ring/";
    ASSERT_TRUE(PumpUntil([&] {
        const auto actions = Actions("POCKET-SW");
        return std::find(actions.begin(), actions.end(), sw + "start_rotating 2000") != actions.end();
    })) << "Ball11 (striped red) shows rotating stripes on the south-west pocket";
    const auto actions = Actions("POCKET-SW");
    EXPECT_NE(std::find(actions.begin(), actions.end(), sw + "set_color_all_leds 255/0/0"), actions.end());
    EXPECT_TRUE(events.Of("error", "POCKET-SW").empty()) << "the simulator accepted every payload";
}

} // namespace
