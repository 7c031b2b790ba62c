/*
 * Drives the example game and the small components around it on a manual clock, and checks both
 * their state and the commands they send. GamesFixture builds scenes from JSON, hands
 * announcements and taps to the manager's MQTT handler, and reads the queued commands back as
 * short strings. A game test loads the scene, links tiles, runs a frame so the dot appears, and
 * empties the queue before the step it checks. The score keeper and dice tests record listener
 * calls instead, and the last test loads the shipped scenes with their scenarios.
 */
#include "device_components/Clickable.h"
#include "device_components/DeviceComponentTypes.h"
#include "device_components/DiceDetector.h"
#include "device_components/FollowTheRedDot.h"
#include "device_components/LedRing.h"
#include "device_components/LedRingTest.h"
#include "device_components/NumberText.h"
#include "device_components/ScoreKeeper.h"
#include "device_link/Device.h"
#include "device_link/MQTTHandler.h"
#include "device_link/NubixManager.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/SilentAudioOutput.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PointerInput.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/ui/Text.h"
#include "support/RuntimeFixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ComponentTest {
namespace {

using Json = nlohmann::json;
using Nubix::Device;
using Nubix::Example::FollowTheRedDot;
using Nubix::Example::ScoreKeeper;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A runtime on a manual clock whose device manager gets a link that reaches no broker: what the devices
// send waits in its queue, and announcements and events are handed to it as the broker would.
class GamesFixture : public Testing::RuntimeFixture {
protected:
    // The audio output and the link factory are set through static calls, so they outlast the
    // fixture unless the destructor undoes them. The factory has to be in place before a scene
    // with a manager is loaded, which is why it is set here and not in LoadGame.
    GamesFixture() {
        Nubix::Example::RegisterDeviceComponentTypes();
        Engine::AudioOutput::SetCurrent(audio);
        Nubix::NubixManager::SetLinkFactory(
            [](const Nubix::Settings&) { return Nubix::MQTTHandler::CreateOffline(); });
    }
    ~GamesFixture() override {
        // The scene closes first, while the factory and the audio output are still installed for
        // its components. Only then are both put back, so the next test does not inherit them.
        runtime.CloseScene();
        Nubix::NubixManager::SetLinkFactory({});
        Engine::AudioOutput::SetCurrent(nullptr);
    }

    static Json ManagerObject() {
        // The object has id 1 and the manager component id 2. LoadGame points the game's
        // nubixManager field at the component, so it uses 2.
        return {{"name", "Manager"},
                {"id", 1},
                {"components",
                 {{{"type", "Nubix.NubixManager"},
                   {"id", 2},
                   {"fields", {{"settings", "settings/nubix_loopback.json"}}}}}}};
    }
    // Whether a warning or error containing `text` was logged.
    bool Logged(Engine::LogLevel level, const std::string& text) const {
        // A substring match, so tests can name the telling part of a message and leave its wording
        // free.
        for (const auto& message : log.Messages(level))
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A tile "Tile<n>" with id T<n>: device, mirror, LED ring, tone player and an IMU whose tap goes to the
    // game (object id 100) with this device, where `bound`.
    static Json TileObject(int n, bool bound = true) {
        // Ids step by ten so that the ring component can take the next one: tile 2 is object 20
        // with ring 21. Tiles 1 to 9 stay below the game's id 100. A tenth would take that id, and
        // TileNumber reads a single digit.
        const int id = 10 * n;
        Json onTap = Json::array();
        // Without the binding the list stays empty, for scenes that hold no object 100 to point
        // at.
        if (bound)
            onTap.push_back({{"target", 100},
                             {"component", "Nubix.Example.FollowTheRedDot"},
                             {"method", "OnTapped"},
                             {"argument", id}});
        return {{"name", fmt::format("Tile{0}", n)},
                {"id", id},
                {"components",
                 {{{"type", "Nubix.Device"}, {"fields", {{"deviceId", fmt::format("T{0}", n)}}}},
                  {{"type", "Lumora.EmptyColorRing"}, {"id", id + 1}},
                  {{"type", "Nubix.Example.LedRing"}, {"fields", {{"colorRing", id + 1}}}},
                  {{"type", "Nubix.Example.TonePlayer"}},
                  {{"type", "Nubix.Example.IMU"}, {"fields", {{"OnTap", onTap}}}}}}};
    }

    // The game with `tiles` tiles and the given fields; a score text (object 200) shows the score, a
    // second (201) the high score.
    FollowTheRedDot& LoadGame(int tiles, Json fields = Json::object()) {
        // `fields` is taken by value, so this changes a copy, and it replaces any nubixManager the
        // caller put in.
        fields["nubixManager"] = 2;
        Json objects = Json::array({ManagerObject()});
        for (int n = 1; n <= tiles; ++n)
            objects.push_back(TileObject(n));
        objects.push_back(
            {{"name", "Game"},
             {"id", 100},
             {"components",
              {{{"type", "Nubix.Example.ScoreKeeper"},
                {"fields",
                 {{"OnScoreUpdate",
                   {{{"target", 200}, {"component", "Nubix.Example.NumberText"}, {"method", "SetNumber"}}}},
                  {"OnHighScoreUpdate",
                   {{{"target", 201},
                     {"component", "Nubix.Example.NumberText"},
                     {"method", "SetNumber"}}}}}}},
               {{"type", "Nubix.Example.FollowTheRedDot"}, {"fields", fields}}}}});
        objects.push_back(
            {{"name", "Score"}, {"id", 200}, {"components", {{{"type", "Nubix.Example.NumberText"}}}}});
        objects.push_back(
            {{"name", "HighScore"}, {"id", 201}, {"components", {{{"type", "Nubix.Example.NumberText"}}}}});
        LoadScene({{"objects", objects}});
        // Plain pointers into the loaded scene: they are good only while it stays open.
        manager = scene().Find("Manager")->GetComponent<Nubix::NubixManager>();
        game = scene().Find("Game")->GetComponent<FollowTheRedDot>();
        // The fixed seed makes the choice of the next tile repeat from run to run. The tests with
        // three tiles still read the lit tile from the game, so they do not depend on what this
        // seed yields.
        game->SetRandomSeed(7);
        return *game;
    }

    // Tile, Ring and Text dereference what they find without a check, so the named object and its
    // component must exist in the scene.
    Device& Tile(int n) { return *scene().Find(fmt::format("Tile{0}", n))->GetComponent<Device>(); }
    Nubix::Example::LedRing& Ring(int n) { return *Tile(n).GetComponent<Nubix::Example::LedRing>(); }
    // Takes the digit after the T: "T2" gives '2' - '0' = 2.
    int TileNumber(const Device& device) { return device.GetDeviceId()[1] - '0'; }
    std::string Text(const std::string& object) {
        return scene().Find(object)->GetComponent<Engine::Text>()->text;
    }

    // Announces tile n as the broker would and lets the link delay pass.
    void Announce(int n) {
        manager->GetMQTTHandler()->HandleMQTTMessage(fmt::format("nubix/connected/T{0}", n), {});
    }
    // All tiles are announced before any time passes, so they share one wait of 15 frames of 10
    // ms.
    void LinkTiles(std::initializer_list<int> tiles) {
        for (int n : tiles)
            Announce(n);
        RunFor(0.15, 0.01);
    }
    // A tap reported by tile n's IMU, through the link and the scene's binding.
    void TapTile(int n) {
        // The topic alone carries the event, so the payload is empty. The frame after it moves the
        // clock on by 10 ms, which counts towards a running time limit.
        manager->GetMQTTHandler()->HandleMQTTMessage(
            fmt::format("nubix/device_message/T{0}/event/imu/tapped", n), {});
        Frame(0.01);
    }

    // The commands sent since the last call, as "<id> <component>/<action> <payload>".
    std::vector<std::string> Sent() {
        // Taking the messages empties the queue. Tests therefore also call Sent() and drop the
        // result, to discard what linking and the start have sent.
        std::vector<std::string> out;
        for (auto& m : manager->GetMQTTHandler()->TakeQueuedMessages()) {
            // For "nubix/T1/action/led_ring/set_intensity" the prefix goes first, then the id is
            // "T1", and the rest starts after "action/" as "led_ring/set_intensity". A topic
            // without "action/" is kept whole after the prefix, so it still shows up in a
            // comparison.
            const std::string topic = m.topic.substr(std::string("nubix/").size());
            const std::string id = topic.substr(0, topic.find('/'));
            const std::string rest =
                topic.substr(topic.find("action/") == std::string::npos ? 0 : topic.find("action/") + 7);
            const std::string payload =
                m.payload ? std::string(m.payload->begin(), m.payload->end()) : "<none>";
            out.push_back(id + " " + rest + " " + payload);
        }
        return out;
    }

    // The lambda reads the runtime's time whenever it is called, so the output follows the manual
    // clock and not the wall clock.
    std::shared_ptr<Engine::SilentAudioOutput> audio =
        std::make_shared<Engine::SilentAudioOutput>([this] { return runtime.time().realtime; });
    // Null until a test loads a scene. LinkTiles, TapTile and Sent all go through `manager`, so it
    // must be set before they are used.
    Nubix::NubixManager* manager = nullptr;
    FollowTheRedDot* game = nullptr;
};

TEST_F(GamesFixture, StartupWaitsForAFirstLinkedDeviceAndLightsItWithoutFade) {
    LoadGame(3, {{"time", 2}});
    RunFor(0.5);
    // With nothing linked the game neither starts nor logs that it is waiting. That message
    // appears when waitForAllConnected is set, as the next test shows.
    EXPECT_FALSE(game->active) << "no device is linked yet";
    EXPECT_FALSE(log.Contains(Engine::LogLevel::Info, "Startup complete"));
    EXPECT_FALSE(log.Contains(Engine::LogLevel::Info, "Waiting for devices"));

    // Linking only tile 2 shows that the start picks a linked tile and not simply the first one in
    // the scene.
    LinkTiles({2});
    Frame();
    ASSERT_TRUE(game->active);
    EXPECT_EQ(TileNumber(*game->active), 2);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Startup complete"));
    // After what the components re-send on linking: the dot, and its beep.
    auto sent = Sent();
    // The size is asserted first because end() - 3 is undefined on a shorter vector. Only the last
    // three commands are compared, so the test does not depend on how many were re-sent on
    // linking.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(sent.end() - 3, sent.end()),
                ElementsAre("T2 led_ring/set_color_all_leds 255/0/0", "T2 led_ring/set_intensity 50",
                            "T2 tone_player/tone 500/100"));
    EXPECT_EQ(Text("Score"), "0");
    EXPECT_EQ(Text("HighScore"), "0");

    // The first dot has no time limit, whatever `time` says.
    RunFor(5);
    EXPECT_EQ(TileNumber(*game->active), 2);
    // The queue was emptied above, so silence here means that 5 s brought neither a fade nor a
    // restart, although `time` is 2.
    EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(GamesFixture, WaitForAllConnectedHoldsTheStartUntilEveryDeviceIsLinked) {
    // One tile of two is linked at first. Without the field that would be enough to start, as in
    // the test above.
    LoadGame(2, {{"waitForAllConnected", true}});
    LinkTiles({1});
    RunFor(0.5);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Waiting for devices"));
    EXPECT_FALSE(game->active);
    LinkTiles({2});
    Frames(2);
    ASSERT_TRUE(game->active);
    EXPECT_EQ(TileNumber(*game->active), 1) << "the first linked device in the manager's order";
}

TEST_F(GamesFixture, TapsOnTheLitDeviceScoreAndMoveTheDotElsewhere) {
    LoadGame(3);
    LinkTiles({1, 2, 3});
    Frame();
    ASSERT_EQ(TileNumber(*game->active), 1);
    // Drops what linking and the first dot sent, so the next two checks see only what the taps
    // cause.
    Sent();

    // A tap on a dark device changes nothing.
    TapTile(2);
    EXPECT_EQ(game->scoreKeeper->Score(), 0);
    EXPECT_EQ(TileNumber(*game->active), 1);
    EXPECT_THAT(Sent(), IsEmpty());

    TapTile(1);
    EXPECT_EQ(game->scoreKeeper->Score(), 1);
    EXPECT_EQ(Text("Score"), "1");
    EXPECT_EQ(Text("HighScore"), "1");
    // With tiles 2 and 3 both free the choice is random, so the expected commands are built from
    // the tile the game reports.
    const int next = TileNumber(*game->active);
    EXPECT_NE(next, 1);
    // The order matters: the old tile is stopped and made black before the new one turns red, so
    // no two tiles are told to be lit at once. No `time` was given, so the new dot gets a plain
    // intensity of 50 and no fade.
    EXPECT_THAT(Sent(), ElementsAre("T1 led_ring/stop_fading 0", "T1 led_ring/set_color_all_leds 0/0/0",
                                    fmt::format("T{0} led_ring/set_color_all_leds 255/0/0", next),
                                    fmt::format("T{0} led_ring/set_intensity 50", next),
                                    fmt::format("T{0} tone_player/tone 500/100", next)));

    // Many taps on whichever device is lit: the dot never stays, and every other device gets it sometime.
    std::set<int> lit;
    // The lit tile is read anew before each tap, because only a tap on that one scores. Sixty taps
    // follow the one above, which gives the score of 61 at the end.
    for (int i = 0; i < 60; ++i) {
        const int before = TileNumber(*game->active);
        TapTile(before);
        const int after = TileNumber(*game->active);
        EXPECT_NE(after, before);
        lit.insert(after);
    }
    EXPECT_EQ(lit, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(game->scoreKeeper->Score(), 61);
}

TEST_F(GamesFixture, WithOneLinkedDeviceEveryTapScoresAndTheDotStays) {
    // Tile 2 of two is the only one linked, so there is no other linked device for the dot to go
    // to.
    LoadGame(2, {{"time", 2}});
    LinkTiles({2});
    Frame();
    Sent();
    for (int i = 0; i < 3; ++i)
        TapTile(2);
    EXPECT_EQ(game->scoreKeeper->Score(), 3);
    EXPECT_EQ(TileNumber(*game->active), 2);
    EXPECT_THAT(Sent(), IsEmpty()) << "no fade and no tone while the dot cannot move";
    // Three seconds exceed the `time` of 2, so a limit started by one of the taps would have reset
    // the score by now.
    RunFor(3);
    EXPECT_EQ(game->scoreKeeper->Score(), 3) << "and no time limit either";
}

TEST_F(GamesFixture, TooSlowATapFadesOutAndRestartsOnTheFirstDevice) {
    LoadGame(3, {{"time", 2}});
    LinkTiles({1, 2, 3});
    Frame();
    // The first dot has no limit. A tap is needed to reach a dot that can time out.
    TapTile(1);
    const int lit = TileNumber(*game->active);
    ASSERT_NE(lit, 1);
    auto sent = Sent();
    // The payload holds the colour 255/0/0, the intensity from 100 down to 0, and 2000 ms for the
    // `time` of 2. This fade takes the place of the fixed intensity of 50, which must not be sent
    // as well.
    EXPECT_THAT(sent, ::testing::Contains(fmt::format("T{0} led_ring/start_fading 255/0/0/100/0/2000", lit)));
    EXPECT_THAT(sent,
                ::testing::Not(::testing::Contains(fmt::format("T{0} led_ring/set_intensity 50", lit))));

    // The mirror fades from 1 to 0 over the 2 s.
    RunFor(1.0, 0.01);
    // Half way through, the intensity is about 0.5. A 10 ms frame changes it by 0.01 / 2 = 0.005,
    // so the tolerance of 0.03 allows for six frames, including the one TapTile has already run.
    EXPECT_NEAR(Ring(lit).intensity, 0.5f, 0.03f);
    EXPECT_EQ(game->scoreKeeper->Score(), 1);
    // Together with the first second this is 2.05 s, just past the limit. The score falls to 0
    // while the high score text keeps its 1, unlike ScoreKeeper's Reset, which sets both to 0.
    RunFor(1.05, 0.01);
    EXPECT_EQ(game->scoreKeeper->Score(), 0);
    EXPECT_EQ(Text("HighScore"), "1");
    ASSERT_TRUE(game->active);
    EXPECT_EQ(TileNumber(*game->active), 1);
    // Every other device dark: its fade stopped and black, which only the one that was lit had to be sent.
    sent = Sent();
    EXPECT_THAT(sent, ::testing::Contains(fmt::format("T{0} led_ring/set_color_all_leds 0/0/0", lit)));
    for (int dark : {2, 3})
        EXPECT_THAT(sent, ::testing::Contains(fmt::format("T{0} led_ring/stop_fading 0", dark)));
    EXPECT_THAT(sent, ::testing::Contains("T1 led_ring/set_color_all_leds 255/0/0"));
    EXPECT_THAT(sent, ::testing::Contains("T1 tone_player/tone 500/100"));

    // The restarted dot never times out.
    RunFor(4);
    EXPECT_EQ(TileNumber(*game->active), 1);
}

// When every device went while the dot was fading, the restart waits for one to link instead of failing.
TEST_F(GamesFixture, ATimeoutWithNoLinkedDeviceWaitsForOne) {
    LoadGame(2, {{"time", 1}});
    LinkTiles({1, 2});
    Frame();
    TapTile(1);
    // With two tiles the dot can only move to the other one, so no random choice is involved.
    ASSERT_EQ(TileNumber(*game->active), 2);
    for (int n : {1, 2})
        manager->GetMQTTHandler()->HandleMQTTMessage(fmt::format("nubix/disconnected/T{0}", n), {});
    // The 1 s limit runs out while neither tile is linked. The score is reset even though there is
    // nowhere to put the dot.
    RunFor(1.2);
    EXPECT_FALSE(game->active);
    EXPECT_TRUE(Logged(Engine::LogLevel::Warning, "no linked device to restart on"));
    EXPECT_EQ(game->scoreKeeper->Score(), 0);

    // The waiting game picks up the next tile that links without a reload, and the tap shows that
    // it is fully playable again.
    LinkTiles({2});
    Frame();
    ASSERT_TRUE(game->active);
    EXPECT_EQ(TileNumber(*game->active), 2);
    TapTile(2);
    EXPECT_EQ(game->scoreKeeper->Score(), 1);
}

TEST_F(GamesFixture, AGameWithoutAManagerIsAConfigurationError) {
    // The object holds nothing but the game component, so both the manager reference and the score
    // keeper are absent from the scene data.
    LoadScene(
        {{"objects", {{{"name", "Game"}, {"components", {{{"type", "Nubix.Example.FollowTheRedDot"}}}}}}}});
    EXPECT_TRUE(Logged(Engine::LogLevel::Error, "nubixManager is not set"));
    auto* added = scene().Find("Game")->GetComponent<ScoreKeeper>();
    EXPECT_NE(added, nullptr) << "the score keeper it requires is added";
    // Frames must still run after the error. Nothing is checked afterwards, so the test fails here
    // only if one of them throws or crashes.
    RunFor(0.2);
}

class ScoreKeeperTest : public Testing::RuntimeFixture {
protected:
    ScoreKeeperTest() {
        Nubix::Example::RegisterDeviceComponentTypes();
        // The scene object owns the keeper, and the fixture only points to it. The listeners are
        // added before any frame runs, so the reset ahead of the first frame is recorded too.
        keeper = &scene().CreateObject("Score").AddComponent<ScoreKeeper>();
        keeper->OnScoreUpdate.AddListener([this](int32_t v) { calls.Add(fmt::format("Score({0})", v)); });
        keeper->OnHighScoreUpdate.AddListener(
            [this](int32_t v) { calls.Add(fmt::format("HighScore({0})", v)); });
    }
    ScoreKeeper* keeper;
    Testing::CallRecorder calls;
};

TEST_F(ScoreKeeperTest, ScoreRaisesTheHighScoreOnlyWhenItPassesIt) {
    Frame();
    EXPECT_THAT(calls.Calls(), ElementsAre("Score(0)", "HighScore(0)")) << "reset before the first frame";
    calls.Clear();
    // From 0, the high score is set to 3. Score 5 passes it and raises both events, 2 raises only
    // the score, and a second 5 equals the high score and again raises only the score.
    keeper->SetHighScore(3);
    keeper->SetScore(5);
    keeper->SetScore(2);
    keeper->SetScore(5); // equal to the high score: not passed
    EXPECT_THAT(calls.Calls(),
                ElementsAre("HighScore(3)", "Score(5)", "HighScore(5)", "Score(2)", "Score(5)"));
    calls.Clear();
    // Reset raises both events, score first, and is the one step here that lowers the high score.
    keeper->Reset();
    EXPECT_THAT(calls.Calls(), ElementsAre("Score(0)", "HighScore(0)"));
    EXPECT_EQ(keeper->HighScore(), 0);

    // An inspector edit goes through the setters.
    calls.Clear();
    // The high score is 0 after the reset, so writing 4 to the score field raises the high score
    // as well. Writing 9 to the other field raises that event alone.
    Engine::TypeRegistry::SetField(*keeper, "_score", 4);
    Engine::TypeRegistry::SetField(*keeper, "_highscore", 9);
    EXPECT_THAT(calls.Calls(), ElementsAre("Score(4)", "HighScore(4)", "HighScore(9)"));
}

class DiceDetectorTest : public Testing::RuntimeFixture {
protected:
    DiceDetectorTest() {
        Nubix::Example::RegisterDeviceComponentTypes();
        dice = &scene().CreateObject("Die").AddComponent<Nubix::Example::DiceDetector>();
        // The place in this list decides the number, counted from 1: "A" gives 1 and "F" gives 6.
        dice->tags = {"A", "B", "C", "D", "E", "F"};
        dice->OnDiceUpdate.AddListener([this](int32_t n) { numbers.push_back(n); });
    }
    // Runs "+X" (enter) and "-X" (exit) in order; the numbers raised.
    std::vector<int32_t> Run(const std::vector<std::string>& moves) {
        // Starts from an empty list, so the result holds only what these moves raised. The
        // detector itself keeps its state between calls.
        numbers.clear();
        for (const auto& move : moves) {
            if (move[0] == '+')
                dice->OnRFIDEnter(move.substr(1));
            else
                dice->OnRFIDExit(move.substr(1));
        }
        return numbers;
    }
    Nubix::Example::DiceDetector* dice;
    std::vector<int32_t> numbers;
};

TEST_F(DiceDetectorTest, TheFirstKnownTagDecidesAndWaitingTagsTakeOverInOrder) {
    // -1 stands for no known tag on the reader, also before the first event.
    EXPECT_EQ(dice->Number(), -1);
    struct Case {
        const char* name;
        std::vector<std::string> moves;
        std::vector<int32_t> raised;
        int32_t number;
    } cases[] = {
        {"A then B; A leaves, then B", {"+A", "+B", "-A", "-B"}, {1, 2, -1}, -1},
        {"unknown tags change nothing", {"+X", "+C", "+Y", "-Y", "-X"}, {3}, 3},
        {"a waiting tag that leaves is forgotten", {"+D", "+E", "+F", "-E", "-D"}, {4, 6}, 6},
        {"oldest waiting first, each once", {"+A", "+C", "+B", "+C", "-A", "-C"}, {1, 3, 2}, 2},
        {"the active tag entering again waits behind itself", {"+E", "+E", "-E"}, {5, 5}, 5},
        {"an exit of a tag not on the reader is ignored", {"-B", "-Z"}, {}, -1},
    };
    // The fourth case shows the rules together: A decides (1), C and B wait, and the second C is
    // not queued again. When A leaves, C takes over (3), and when C leaves, B does (2). In the
    // fifth, E waits behind itself, so its first exit raises 5 once more.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the tags left over from the case before. The -1 it raises is not counted, because
        // Run empties `numbers` first.
        dice->OnDisconnect();
        EXPECT_EQ(Run(c.moves), c.raised);
        EXPECT_EQ(dice->Number(), c.number);
    }
}

TEST_F(DiceDetectorTest, DisconnectClearsEverythingAndAlwaysRaises) {
    // A decides and B waits, so the disconnect has both an active and a waiting tag to clear.
    Run({"+A", "+B"});
    numbers.clear();
    dice->OnDisconnect();
    dice->OnDisconnect();
    // The second disconnect finds nothing to clear and still raises -1.
    EXPECT_EQ(numbers, (std::vector<int32_t>{-1, -1}));
    EXPECT_FALSE(dice->ActiveTag());
    EXPECT_TRUE(dice->inactiveTags.empty());
    EXPECT_EQ(Run({"+B"}), (std::vector<int32_t>{2})) << "B no longer waits";
}

// The inspector and scene files see the tag that decides the number: a string, or null for none.
TEST_F(DiceDetectorTest, TheActiveTagIsASerialisedField) {
    EXPECT_EQ(Engine::TypeRegistry::GetField(*dice, "activeTag"), Json(nullptr));
    // C came first and decides, while A only waits, so the field shows "C".
    Run({"+C", "+A"});
    EXPECT_EQ(Engine::TypeRegistry::GetField(*dice, "activeTag"), Json("C"));
    Engine::TypeRegistry::SetField(*dice, "activeTag", Json(nullptr));
    EXPECT_FALSE(dice->ActiveTag());
    // A value that is neither a string nor null is refused with an exception.
    EXPECT_THROW(Engine::TypeRegistry::SetField(*dice, "activeTag", Json(3)), Engine::EngineError);
}

// Unlinking the reader's device calls OnDisconnect on the detector on the same object.
TEST_F(DiceDetectorTest, TheDeviceUnlinkingOnItsObjectClearsTheDie) {
    auto& object = scene().CreateObject("Reader");
    auto& device = object.AddComponent<Device>();
    auto& die = object.AddComponent<Nubix::Example::DiceDetector>();
    die.tags = {"A"};
    device.SetLinkStatus(true);
    // A device counts as linked only after a delay, so frames have to run before `linked` turns
    // true.
    RunFor(0.15, 0.01);
    ASSERT_TRUE(device.linked);
    die.OnRFIDEnter("A");
    ASSERT_EQ(die.Number(), 1);
    // No frame runs after this, so the die must be cleared within the call itself.
    device.SetLinkStatus(false);
    EXPECT_EQ(die.Number(), -1);
    EXPECT_FALSE(die.ActiveTag());
}

TEST_F(GamesFixture, NumberTextShowsNothingForNegativeNumbers) {
    auto& object = scene().CreateObject("Label");
    auto& text = object.AddComponent<Engine::Text>();
    // Text put in beforehand shows that adding NumberText clears what the label held.
    text.text = "placeholder";
    auto& number = object.AddComponent<Nubix::Example::NumberText>();
    EXPECT_EQ(text.text, "") << "cleared on creation";
    // -7 comes after 42, so a negative number has to remove a number already shown and not just
    // leave an empty label as it was.
    for (auto [n, shown] :
         std::vector<std::pair<int32_t, std::string>>{{-1, ""}, {0, "0"}, {42, "42"}, {-7, ""}}) {
        number.SetNumber(n);
        EXPECT_EQ(text.text, shown) << n;
    }
}

TEST_F(GamesFixture, ClickableRaisesMouseDownAndMouseUpOnlyForAClick) {
    // The physics world and the pointer input are installed by hand, since this test builds its
    // objects in code and loads no scene.
    Engine::PhysicsWorld::Install(runtime);
    auto& pointer = Engine::PointerInput::Install(runtime);
    auto& object = scene().CreateObject("Button");
    object.AddComponent<Engine::BoxCollider>();
    auto& clickable = object.AddComponent<Nubix::Example::Clickable>();
    auto& elsewhere = scene().CreateObject("Elsewhere");
    // Three units along x keeps the two colliders apart, so that a ray can meet one without the
    // other.
    elsewhere.transform().SetPosition({3, 0, 0});
    elsewhere.AddComponent<Engine::BoxCollider>();
    Testing::CallRecorder calls;
    clickable.MouseDown.AddListener([&] { calls.Add("MouseDown"); });
    clickable.MouseUp.AddListener([&] { calls.Add("MouseUp"); });
    Frame();

    // The first press and release both land on the button and form a click. The second press is a
    // ray straight down at x = 0, onto the button, but its release comes down at x = 3. It
    // therefore adds a MouseDown without a MouseUp.
    pointer.PressOn(object);
    pointer.ReleaseOn(object);
    pointer.Press({{0, 5, 0}, {0, -1, 0}});
    pointer.Release({{3, 5, 0}, {0, -1, 0}}); // released over the other collider: no click
    Frame();
    EXPECT_THAT(calls.Calls(), ElementsAre("MouseDown", "MouseUp", "MouseDown"));
}

// The panel's buttons are registered no-argument methods, so the viewer and scenarios call them by name.
TEST_F(GamesFixture, LedRingTestButtonsSendThePanelsValues) {
    // The tile is unbound because this scene has no game object for a tap to call.
    LoadScene({{"objects", {ManagerObject(), TileObject(1, false)}}});
    manager = scene().Find("Manager")->GetComponent<Nubix::NubixManager>();
    auto& tile = *scene().Find("Tile1");
    auto& panel = tile.AddComponent<Nubix::Example::Test::LedRingTest>();
    EXPECT_EQ(panel.GetLedRing(), tile.GetComponent<Nubix::Example::LedRing>());
    LinkTiles({1});
    // Removes what the components sent on linking, so that only the buttons' commands are
    // compared.
    Sent();
    panel.ledColor = Engine::Color(1, 0.5f, 0, 1);
    panel.ledNumber = 3;
    panel.fadeColor = Engine::Color(0, 0, 1, 1);
    panel.fadeFromIntensity = 0.2f;
    panel.fadeToIntensity = 0.8f;
    panel.fadeDuration = 1.5f;
    panel.pulseColor = Engine::Color(0, 1, 0, 1);
    panel.pulseLength = 2;
    panel.rotationTime = 2.5f;
    for (auto button : Nubix::Example::Test::LedRingTest::Buttons)
        Engine::TypeRegistry::CallMethod(panel, button, Json::array());
    // Each button sends one command, and the list also fixes the order of Buttons. Values are
    // converted on the way: the colour part 0.5 becomes 128, the intensities 0.2 and 0.8 become 20
    // and 80, and 1.5 s becomes 1500 ms.
    EXPECT_THAT(Sent(),
                ElementsAre("T1 led_ring/set_color_one_led 3/255/128/0",
                            "T1 led_ring/start_fading 0/0/255/20/80/1500", "T1 led_ring/stop_fading 0",
                            "T1 led_ring/start_pulse 0/255/0/0/100/2000", "T1 led_ring/stop_pulse 0",
                            "T1 led_ring/start_rotating 2500", "T1 led_ring/stop_rotating 0"));
    // Every field named in the panel's groups is a registered field, and the first of each carries the
    // group's heading for the inspector.
    const Engine::TypeInfo& type = Engine::TypeRegistry::Require<Nubix::Example::Test::LedRingTest>();
    for (const auto& group : Nubix::Example::Test::LedRingTest::Groups) {
        for (auto field : group.fields) {
            // A group may contain empty names, which stand for no field and are skipped.
            if (!field.empty()) {
                const Engine::FieldInfo* info = type.FindField(field);
                // Stops the test before the null pointer is used on the next line.
                ASSERT_NE(info, nullptr) << field;
                EXPECT_EQ(info->header, field == group.fields[0] ? group.heading : "") << field;
            }
        }
    }
}

TEST_F(GamesFixture, LedRingTestWithoutALedRingWarnsAndSendsNothing) {
    auto& object = scene().CreateObject("Panel");
    // The object has no LED ring, so pressing a button can only log the warning.
    auto& panel = object.AddComponent<Nubix::Example::Test::LedRingTest>();
    panel.StartPulsing();
    EXPECT_TRUE(Logged(Engine::LogLevel::Warning, "needs a Nubix.Example.LedRing"));
}

// The shipped scenes load (in edit mode, so nothing connects), every root copies (a tile's tap binding names
// its own device by id), and every call of their scenarios names an object, a component type and a method
// that exist.
TEST(ExampleGameScenes, ScenesAndScenariosLoad) {
    // This test has no fixture, so it registers the types and captures the log itself.
    Nubix::Example::RegisterDeviceComponentTypes();
    Engine::LogCapture log;
    // Without the variable the path is relative to the working directory, so the test must then be
    // run from the folder that holds "assets".
    const char* env = std::getenv("LUMORA_ASSETS");
    const std::string assets = env ? env : "assets";
    for (const std::string name : {"follow_the_red_dot", "dice"}) {
        SCOPED_TRACE(name);
        // Each scene gets a runtime of its own, so objects of one cannot satisfy a lookup made for
        // the other.
        Engine::Runtime editor(std::make_unique<Engine::ManualClock>(), Engine::Runtime::Mode::Edit);
        Engine::SceneLoader::LoadScene(editor, assets + "/scenes/" + name + ".json");
        for (Engine::SceneObject* root : editor.scene().roots())
            EXPECT_NO_THROW(Engine::Instantiate(*root)) << root->name();
        auto scenario = Engine::Scenario::Load(assets + "/scenarios/" + name + ".json");
        for (const auto& step : scenario.steps()) {
            // A step without a method calls nothing, so there is no target to look up.
            if (step.method.empty())
                continue;
            // Adds the step's position in the scenario to any failure below.
            SCOPED_TRACE(step.pointer);
            Engine::SceneObject* object = editor.scene().Find(step.object);
            // The lookups build on each other, so a missing object or type ends the test here. The
            // last two only record a failure and let the loop go on.
            ASSERT_NE(object, nullptr) << step.object;
            const Engine::TypeInfo* type = Engine::TypeRegistry::Find(step.component);
            ASSERT_NE(type, nullptr) << step.component;
            EXPECT_NE(object->GetComponent(*type), nullptr) << step.component;
            EXPECT_NE(type->FindMethod(step.method), nullptr) << step.method;
        }
        EXPECT_THAT(log.Messages(Engine::LogLevel::Error), IsEmpty());
    }
}

} // namespace
} // namespace ComponentTest
