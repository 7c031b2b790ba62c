/*
 * Checks how clicks and strikes from the players' hands reach the game, and that a game played
 * that way can be replayed exactly. Click and Strike judge a request at once, answering with a
 * text or a bool and an error, but an accepted one is held until the next frame carries it out.
 * The replay test plays the same table twice, first with a scripted key while recording, then from
 * the recorded file, and compares the two ball traces byte for byte.
 */
#include "TableFixture.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/GameRecord.h"
#include "eight_ball/GameReplay.h"
#include "eight_ball/PlayerInput.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/RuntimeService.h"
#include "support/TempDir.h"
#include "table_physics/BallTrace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Engine::Vector3;
using Lumora::EightBallGame;
using Lumora::PlayerInput;

// The game at the shipped table with the players' hands installed, as the viewer has them.
class PlayerInputAtTheTable : public EightBallTest::TableFixture {
protected:
    // The first frame runs with both the game and the hands in place, before a test makes its
    // first request.
    PlayerInputAtTheTable()
        : game(recorder->sceneObject().AddComponent<EightBallGame>()), hands(PlayerInput::Install(runtime)) {
        runtime.Step(Frame);
    }
    bool PlayOneShot(double limit = 40) {
        const size_t before = game.calls().size();
        for (double t = 0; t < limit && game.calls().size() == before; t += Frame)
            runtime.Step(Frame);
        return game.calls().size() == before + 1;
    }

    EightBallGame& game;
    PlayerInput& hands;
};

TEST_F(PlayerInputAtTheTable, ClicksAndStrikesAreTakenWhenTheGameAllowsThemAndDoneInTheNextFrame) {
    std::string error;
    // Click answers with a text whether it takes the click or not, so pending() is what tells a
    // refusal from an accepted request.
    EXPECT_EQ(hands.Click(game, {0.2f, 0, -0.6f}, std::nullopt), "no ball in hand: the pointer aims, Space strikes");
    EXPECT_EQ(hands.Click(game, {-HalfX, 0, -HalfZ}, Lumora::PocketEnum::SouthWest),
              "Player 1 is not on the eight: a pocket is called for the eight only");
    EXPECT_EQ(hands.pending(), 0u);

    // A scratch: the other player has the cue ball in hand.
    Place(0, -0.45f, -1.05f);
    ASSERT_TRUE(hands.Strike(runtime.scene(), game, Vector3{-HalfX, 0, -HalfZ} - Vector3{-0.45f, 0, -1.05f}, 1.5f, error));
    EXPECT_FALSE(game.shotInProgress()) << "a strike waits for the frame";
    runtime.Step(Frame);
    ASSERT_TRUE(game.shotInProgress());
    // The error text is checked only after a false result; the earlier accepted strike used the
    // same string.
    EXPECT_FALSE(hands.Strike(runtime.scene(), game, {0, 0, 1}, 2, error));
    EXPECT_EQ(error, "cannot strike: the balls still roll");
    ASSERT_TRUE(PlayOneShot());
    ASSERT_TRUE(game.state().ballInHand);

    EXPECT_FALSE(hands.Strike(runtime.scene(), game, {0, 0, 1}, 2, error));
    EXPECT_EQ(error, "cannot strike: Player 2 has ball in hand: click the cloth to place the cue ball first");
    const Vector3 onBall5 = Ball(5).position();
    EXPECT_EQ(hands.Click(game, {onBall5.x + 0.03f, 0, onBall5.z}, std::nullopt).rfind("the cue ball cannot go there: ", 0),
              0u);
    EXPECT_EQ(hands.pending(), 0u);
    // Taken now but done by the Step below, which is why the ball's position is read only after
    // it.
    EXPECT_EQ(hands.Click(game, {0.2f, 0, -0.6f}, std::nullopt), "Player 2 places the cue ball");
    runtime.Step(Frame);
    EXPECT_FLOAT_EQ(Ball(0).position().x, 0.2f);
    EXPECT_FLOAT_EQ(Ball(0).position().z, -0.6f);
    EXPECT_TRUE(hands.Strike(runtime.scene(), game, {0, 0, 1}, 2, error)) << error;
}

// What the app's viewer does: a key read in the Input slot, before the frame's physics steps.
class SpaceKey : public Engine::RuntimeService {
public:
    explicit SpaceKey(std::vector<uint64_t> frames) : RuntimeService(Slot::Input), _frames(std::move(frames)) {}
    void RunSlot(Engine::Runtime& runtime) override {
        // The key is down on the listed frames only; on the others this service does nothing.
        if (std::find(_frames.begin(), _frames.end(), runtime.time().frameCount) == _frames.end())
            return;
        auto* game = runtime.scene().FindObjectOfType<EightBallGame>();
        std::string error;
        // The result is left unread: if the game refuses the strike, that frame simply passes
        // without one.
        PlayerInput::Of(runtime)->Strike(runtime.scene(), *game, {0.3f, 0, 1}, 4, error);
    }

private:
    std::vector<uint64_t> _frames;
};

std::string TraceOf(const std::filesystem::path& file) {
    // Binary mode keeps line ends as written, so the comparison is of the exact bytes. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Game time four times as fast: several physics steps in each frame, so a strike done before the frame's
// steps and one done after them roll differently.
void PlayByHand(const std::string& trace, const std::string& record, const std::string& replay) {
    Engine::Runtime runtime{std::make_unique<Engine::ManualClock>()};
    Lumora::RegisterEightBallTypes();
    runtime.time().timeScale = 4;
    Engine::PhysicsWorld::Install(runtime);
    BallTrace::Install(runtime, trace);
    Engine::SceneLoader::Instantiate(runtime, *runtime.assets().LoadTemplate("templates/pool_table.json"));
    auto& table = runtime.scene().CreateObject("EightBall");
    table.AddComponent<EightBallGame>();
    PlayerInput::Install(runtime);
    // Exactly one of the two paths is set. The recording run gets the scripted key; the replay run
    // gets no key service, so its strikes have to come from the file.
    if (!record.empty()) {
        table.AddComponent<Lumora::GameRecord>().path = record;
        runtime.AddService(std::make_unique<SpaceKey>(std::vector<uint64_t>{10, 200, 400}));
    } else {
        table.AddComponent<Lumora::GameReplay>().path = replay;
    }
    // Both runs take 600 equal steps of 1/60 s, 10 seconds of clock time and 40 of game time at
    // scale 4, so their traces cover the same span.
    for (int frame = 0; frame < 600; ++frame)
        runtime.Step(1.0 / 60);
}

TEST(PlayerInput, AGamePlayedByHandReplaysBitForBit) {
    Testing::TempDir dir("player-input");
    PlayByHand((dir / "played.csv").string(), (dir / "game.jsonl").string(), "");
    // Has to run second, because it reads the game.jsonl that the first run writes.
    PlayByHand((dir / "replayed.csv").string(), "", (dir / "game.jsonl").string());
    const std::string played = TraceOf(dir / "played.csv");
    // Guards the comparison below: two missing or nearly empty traces would be equal too.
    EXPECT_GT(played.size(), 100000u);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two traces of
    // over 100000 bytes.
    EXPECT_TRUE(played == TraceOf(dir / "replayed.csv")) << "the replay rolled the balls differently";
}

} // namespace
