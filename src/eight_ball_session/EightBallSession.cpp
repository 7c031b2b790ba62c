/*
 * Carries a two-player eight-ball game over the network, with the server as judge. A local strike
 * fires the game's struck event, which goes to OnStrike and from there to WatchStrike on the
 * peers. When the shooter's balls lie still, the shotJudge hook sends the record to OnShot, which
 * judges it against _served and sends the result to TakeCall. The server keeps its own state in
 * _served and _strikeSeen, while each peer follows the calls in its own EightBallGame. OnUpdate
 * drives a peer through starting, reporting ready and playing its plan, and StartGame must have
 * run before _census and _placer may be used.
 */
#include "eight_ball_session/EightBallSession.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/Referee.h"
#include "eight_ball/ShotRecorder.h"
#include "eight_ball_session/TableSettle.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/physics/Rigidbody.h"
#include "table_physics/DesktopCue.h"

#include <fmt/format.h>

namespace Lumora {

void EightBallSession::Describe(Engine::TypeBuilder<EightBallSession>& t) {
    t.Name("Lumora.EightBallSession");
    // After the game it drives, so that a plan step sees the game's state of this frame.
    t.ExecutionOrder(20);
    // The four plan methods are registered by name. They merely queue actions, so calling them out
    // of turn is allowed and changes nothing on the table until PlayPlan runs.
    t.Method("Shoot", &EightBallSession::Shoot);
    t.Method("ShootAt", &EightBallSession::ShootAt);
    t.Method("CallPocket", &EightBallSession::CallPocket);
    t.Method("PlaceCueBall", &EightBallSession::PlaceCueBall);
}

// The server handlers receive the sender's client id because FromShooter and OnReady decide by it
// what a message may do. Client handlers get the message alone. Each message type must match the
// one used in the Send call with the same id.
EightBallSession::EightBallSession() {
    RegisterServerRpc<StrikeMessage>(
        StrikeServerRpcId, "StrikeServerRpc", false,
        [this](const Engine::ServerRpcParams& p, const StrikeMessage& m) { OnStrike(p.senderClientId, m); });
    RegisterServerRpc<ShotMessage>(
        ShotServerRpcId, "ShotServerRpc", false,
        [this](const Engine::ServerRpcParams& p, const ShotMessage& m) { OnShot(p.senderClientId, m); });
    RegisterServerRpc<>(ReadyServerRpcId, "ReadyServerRpc", false,
                        [this](const Engine::ServerRpcParams& p) { OnReady(p.senderClientId); });
    RegisterClientRpc<StrikeMessage>(StrikeClientRpcId, "StrikeClientRpc",
                                     [this](const StrikeMessage& m) { WatchStrike(m); });
    RegisterClientRpc<CallMessage>(CallClientRpcId, "CallClientRpc",
                                   [this](const CallMessage& m) { TakeCall(m); });
}

void EightBallSession::Shoot(Engine::Vector3 direction, float speed) {
    _plan.push_back(GameAction::Shot(direction, speed));
}
void EightBallSession::ShootAt(int ball, PocketEnum pocket, float speed) {
    _plan.push_back(GameAction::AimedShot(ball, pocket, speed));
}
void EightBallSession::CallPocket(PocketEnum pocket) {
    _plan.push_back(GameAction::Call(pocket));
}
void EightBallSession::PlaceCueBall(Engine::Vector3 position) {
    _plan.push_back(GameAction::Placement(position));
}

uint32_t EightBallSession::PlayerClient(int player) const {
    return player == 0 ? _player1.Value() : _player2.Value();
}

std::optional<int> EightBallSession::LocalPlayer() const {
    const Engine::NetworkManager* manager = networkManager();
    // A free seat holds NoClient, so a peer whose own id is still NoClient has to be turned away
    // here; otherwise the loop below would match it to an empty seat.
    if (!manager || !manager->IsClient() || manager->LocalClientId() == NoClient)
        return std::nullopt;
    for (int player = 0; player < 2; ++player)
        if (PlayerClient(player) == manager->LocalClientId())
            return player;
    return std::nullopt;
}

// Looks at the NetworkObject on the holder itself, not at those of its children; GiveTableTo hands
// them all over together.
bool EightBallSession::OwnsTable() const {
    const Engine::SceneObject* holder = sceneObject().scene().FindWithTag("TableHolder");
    const auto* object = holder ? holder->GetComponent<Engine::NetworkObject>() : nullptr;
    return object && object->IsSpawned() && object->IsOwner();
}

// An empty result means this peer may act, so callers test it with a negation. The order matters:
// the game pointer is checked before its state is read, and the first reason that applies is the
// one reported. The same function serves as the game's turnGate and as PlayPlan's loop condition.
std::optional<std::string> EightBallSession::WhyNotMyTurn() const {
    const EightBallGame* game = _game.Get();
    if (_stopped)
        return "the session game has ended: its table was rebuilt";
    if (!game || !game->started())
        return "the game has not started (it waits for the table and two players)";
    const std::optional<int> me = LocalPlayer();
    if (!me)
        return "this peer watches: both seats are taken by others";
    if (!_begun.Value())
        return "the other player's game has not started yet";
    const int shooter = game->state().shooter;
    if (*me != shooter)
        return fmt::format("it is {0}'s turn (client {1})", PlayerName(shooter), PlayerClient(shooter));
    // Until the call arrives, the local state still names this peer as shooter, so the turn check
    // above would let it strike a second time.
    if (_awaitingCall)
        return "the server has not yet called the last shot";
    // Ownership is handed over separately from the call that names the next shooter, so a peer can
    // know that it is its turn before it owns the table.
    if (!OwnsTable())
        return "the table has not yet been handed to this peer";
    return std::nullopt;
}

// ---- server ----------------------------------------------------------------------------------------------

void EightBallSession::OnNetworkSpawn() {
    if (!IsServer())
        return;
    Engine::NetworkManager* manager = networkManager();
    // The host is seated before the connection callback is added, which gives it the first seat
    // ahead of the clients that connect later.
    if (IsHost())
        Seat(manager->LocalClientId());
    // The callback is kept in the manager's list, so it holds a Ref and checks it at each
    // connection instead of relying on this object still being there.
    Engine::Ref<EightBallSession> self(this);
    manager->onClientConnected.push_back([self](uint32_t clientId) {
        if (EightBallSession* session = self.Get())
            session->Seat(clientId);
    });
}

// Fills the first free seat. With clients 0, 1 and 2 arriving in that order, 0 becomes player 0, 1
// becomes player 1, and 2 falls through to the return and watches. Calling it again for a seated
// client changes nothing.
void EightBallSession::Seat(uint32_t clientId) {
    if (_player1.Value() == NoClient)
        _player1.SetValue(clientId);
    else if (_player2.Value() == NoClient && _player1.Value() != clientId)
        _player2.SetValue(clientId);
    else
        return;
    Engine::Log::Info("EightBall: client {0} takes the seat of {1}", clientId,
                      PlayerName(_player2.Value() == clientId ? 1 : 0));
}

void EightBallSession::OnReady(uint32_t sender) {
    // A sender without a seat matches neither entry and so sets no flag; repeated messages from a
    // seated player do no harm.
    for (int player = 0; player < 2; ++player)
        if (PlayerClient(player) == sender)
            _ready[static_cast<size_t>(player)] = true;
    // Once _begun is set this returns early, so a late ready message can't hand the table back to
    // player 0 in the middle of the game.
    if (_begun.Value() || !_ready[0] || !_ready[1])
        return;
    Engine::Log::Info("EightBall: both players are at the table; {0} breaks", PlayerName(0));
    GiveTableTo(PlayerClient(0));
    _begun.SetValue(true);
}

void EightBallSession::GiveTableTo(uint32_t clientId) {
    Engine::SceneObject* holder = sceneObject().scene().FindWithTag("TableHolder");
    if (!holder)
        return;
    // The balls and other parts below the holder may have network objects of their own, so each
    // spawned one changes owner too. Those that already belong to the client are skipped, which
    // makes a repeated call for the same player harmless, as when a shooter keeps the turn.
    for (auto* object : holder->GetComponentsInChildren<Engine::NetworkObject>(true))
        if (object->IsSpawned() && object->OwnerClientId() != clientId)
            object->ChangeOwnership(clientId);
}

// Decides whether a strike (strike true) or a shot record (strike false) fits the server's game at
// this moment; it changes nothing and logs the reason for a refusal. The two must alternate: a
// strike needs _strikeSeen false, a record needs it true. With _served.shotNumber at 3, only shot
// 4 is taken, so a repeated or late message for shot 3 is refused.
bool EightBallSession::FromShooter(uint32_t sender, uint16_t shot, bool strike, const char* what) const {
    std::string why;
    const Engine::SceneObject* holder = sceneObject().scene().FindWithTag("TableHolder");
    const auto* table = holder ? holder->GetComponent<Engine::NetworkObject>() : nullptr;
    if (_stopped)
        why = "the session game has ended";
    else if (_served.phase == GamePhase::Over)
        why = "the game is over";
    else if (sender != PlayerClient(_served.shooter))
        why = fmt::format("it is {0}'s turn (client {1})", PlayerName(_served.shooter),
                          PlayerClient(_served.shooter));
    else if (shot != _served.shotNumber + 1)
        why = fmt::format("it names shot {0}; the next shot is {1}", shot, _served.shotNumber + 1);
    else if (strike == _strikeSeen)
        why = strike ? "the shot was already struck" : "the shot was not struck";
    else if (!table || table->OwnerClientId() != sender)
        why = "the table is not its own";
    if (!why.empty())
        Engine::Log::Warning("EightBall: {0} from client {1} refused: {2}", what, sender, why);
    return why.empty();
}

void EightBallSession::OnStrike(uint32_t sender, const StrikeMessage& strike) {
    if (!FromShooter(sender, strike.shot, true, "a strike"))
        return;
    // The shot record carries no called pocket, so it is kept here for the referee, which judges
    // the record against _served.
    _served.calledPocket = strike.calledPocket;
    _strikeSeen = true;
    SendClientRpc(StrikeClientRpcId, strike);
    if (!IsClient()) // a pure server has no client side to which the client RPC comes
        WatchStrike(strike);
}

void EightBallSession::OnShot(uint32_t sender, const ShotMessage& shot) {
    if (!FromShooter(sender, shot.shot, false, "a shot record"))
        return;
    Referee::Judgement judged;
    // The referee throws ArgumentError for a record it can't judge. Returning here leaves _served
    // and _strikeSeen as they were, so the server still expects a record for this same shot.
    try {
        judged = Referee::Judge(_served, shot.record);
    } catch (const Engine::ArgumentError& e) {
        Engine::Log::Warning("EightBall: the record of shot {0} from client {1} refused: {2}", shot.shot,
                             sender, e.what());
        return;
    }
    // The new state brings the next shot number and shooter, and clearing _strikeSeen makes a
    // strike the next message that FromShooter accepts.
    _served = judged.state;
    _strikeSeen = false;
    const CallMessage call{shot.record, judged.call, judged.state};
    SendClientRpc(CallClientRpcId, call);
    if (!IsClient())
        TakeCall(call);
    // Reads the shooter from the judged state, so the table goes to whoever plays next. After the
    // end of the game it stays with its last owner.
    if (_served.phase != GamePhase::Over)
        GiveTableTo(PlayerClient(_served.shooter));
}

// ---- every peer ------------------------------------------------------------------------------------------

void EightBallSession::OnUpdate() {
    // StartGame returns quietly while something is still awaited, so it is tried again on each
    // update until it sets _game.
    if (!_game.Get()) {
        StartGame();
        return;
    }
    if (!_game->started() || StopWithoutTable())
        return;
    // Sent once, and by seated peers only; the server lets the break begin when it has heard from
    // both.
    if (!_readySent && LocalPlayer()) {
        _readySent = true;
        SendServerRpc(ReadyServerRpcId);
    }
    PlayPlan();
}

// Takes a missing cue ball body as the sign that the table is gone. _stopped is not reset here, so
// the warning appears once and every later call returns true. The plan is dropped, since its
// actions were meant for the old table.
bool EightBallSession::StopWithoutTable() {
    if (!_stopped && !_census->Ball(0)) {
        _stopped = true;
        _plan.clear();
        Engine::Log::Warning("EightBall: the table was rebuilt (a reset or a new session); the session game "
                             "ends here, after {0} shots",
                             _game->state().shotNumber);
    }
    return _stopped;
}

void EightBallSession::StartGame() {
    // Waits for both seats to be filled and for the cue to be in the scene, which stands for the
    // table having arrived.
    if (PlayerClient(0) == NoClient || PlayerClient(1) == NoClient ||
        !sceneObject().scene().Find("BallCue", true))
        return;
    auto* game = GetComponent<EightBallGame>();
    auto* recorder = GetComponent<ShotRecorder>();
    if (!game || !recorder)
        throw Engine::MissingComponentError(
            fmt::format("{0} (Lumora.EightBallSession): needs a Lumora.EightBallGame on its object",
                        sceneObject().Path()));
    _game = game;
    _census = TableCensus::Of(sceneObject().scene());
    _placer.emplace(*_census, _census->Ball(0)->position().y);
    // The hooks are set before the game is enabled below, so that it can't run a turn without the
    // gate or finish a shot without passing its record on.
    game->turnGate = [this] { return WhyNotMyTurn(); };
    // The record is not judged on this peer; the outcome comes back through TakeCall. shotNumber
    // counts the shots already called, so the shot just played is one higher: the break is sent as
    // 1 while shotNumber is 0.
    game->shotJudge = [this](const ShotRecord& record) {
        Engine::Log::Info("EightBall: shot {0} at rest here; its record goes to the server's referee",
                          _game->state().shotNumber + 1);
        SendServerRpc(ShotServerRpcId,
                      ShotMessage{static_cast<uint16_t>(_game->state().shotNumber + 1), record});
    };
    game->struck.AddListener([this](Engine::Vector3 cueBall, Engine::Vector3 direction, float speed) {
        // Closes this peer's turn from the moment of the strike until TakeCall opens it again.
        _awaitingCall = true;
        const GameState& state = _game->state();
        SendServerRpc(StrikeServerRpcId, StrikeMessage{static_cast<uint16_t>(state.shotNumber + 1), cueBall,
                                                       direction, speed, state.calledPocket});
    });
    recorder->SetEnabled(true);
    game->SetEnabled(true);
    const std::optional<int> me = LocalPlayer();
    Engine::Log::Info(
        "EightBall: a session game: Player 1 is client {0}, Player 2 is client {1}; this peer {2}",
        PlayerClient(0), PlayerClient(1), me ? "is " + PlayerName(*me) : std::string("watches"));
}

void EightBallSession::WatchStrike(const StrikeMessage& strike) {
    EightBallGame* game = _game.Get();
    if (_stopped)
        return;
    if (!game || !game->started()) {
        Engine::Log::Warning("EightBall: shot {0} struck before this peer's game started; not shown here",
                             strike.shot);
        return;
    }
    // A watcher's LocalPlayer is empty and compares unequal to either seat, so watchers go on to
    // play the strike. The shooter must not, since its own balls are already moving.
    if (LocalPlayer() == game->state().shooter)
        return; // struck here
    Engine::Rigidbody* cueBall = _census->Ball(0);
    auto* cue = sceneObject().scene().FindObjectOfType<DesktopCue>();
    if (!cueBall || !cue)
        return;
    // The cue ball is put where the shooter had it and stopped first, because a placement with
    // ball in hand is not sent on its own and any leftover motion would change the shot.
    cueBall->SetPosition(strike.cueBall);
    cueBall->SetVelocity({});
    cueBall->SetAngularVelocity({});
    cue->Aim(strike.direction);
    cue->Strike(strike.speed);
    Engine::Log::Info("EightBall: watching shot {0}: {1} strikes at {2} m/s", strike.shot,
                      PlayerName(game->state().shooter), strike.speed);
}

// Runs on the shooter's peer as well as on the watchers, so that all of them take the same end
// positions and state.
void EightBallSession::TakeCall(const CallMessage& call) {
    EightBallGame* game = _game.Get();
    if (!game || !game->started()) {
        Engine::Log::Warning(
            "EightBall: the call on shot {0} came before this peer's game started; not shown here",
            call.call.shot);
        return;
    }
    std::optional<Engine::Vector3> tray;
    // SettleTable wants the top of the tray, taken here as 0.05 above its origin. Without a tray,
    // balls missing from the record are stopped where they are.
    if (const Engine::SceneObject* t = sceneObject().scene().Find("BallTray", true))
        tray = t->transform().position() + Engine::Vector3{0, 0.05f, 0};
    // The balls are settled before the game adopts the new state, so the next turn starts from the
    // shooter's table and not from this peer's own simulation.
    SettleTable(*_census, call.record.endPositions, tray);
    _awaitingCall = false;
    game->Adopt(call.record, call.state, call.call);
}

void EightBallSession::PlayPlan() {
    // The conditions are tested again after each action, because a shot closes the turn. With a
    // call and two shots queued, the call and the first shot run in one update; the second shot
    // waits until the first has been called and it is this peer's turn.
    while (!_plan.empty() && !_game->shotInProgress() && !WhyNotMyTurn()) {
        const GameAction action = _plan.front();
        // Taken off the queue before it is carried out, so an action that throws is not tried
        // again on the next update.
        _plan.pop_front();
        switch (action.kind) {
        case GameAction::Kind::Shoot:
            PutCueBallInHand();
            _game->Shoot(action.vector, action.speed);
            break;
        case GameAction::Kind::ShootAt:
            PutCueBallInHand();
            _game->ShootAt(action.ball, action.pocket, action.speed);
            break;
        case GameAction::Kind::CallPocket:
            _game->CallPocket(action.pocket);
            break;
        case GameAction::Kind::PlaceCueBall:
            _game->PlaceCueBall(action.vector);
            break;
        }
    }
}

void EightBallSession::PutCueBallInHand() {
    const Engine::Rigidbody* cueBall = _census->Ball(0);
    // WhyNot gives a reason when a spot is not allowed, so no reason means that the cue ball
    // already lies well, for instance after a planned placement, and is left there.
    if (!_game->state().ballInHand || !cueBall || !_placer->WhyNot(0, cueBall->position()))
        return;
    // One ball's diameter plus a small gap, so the spots tried do not overlap one another.
    const float step = 2 * BallRadius + 0.002f;
    const Engine::Vector3 head = _placer->headSpot();
    // Tries the head spot first, then steps towards lower z for as long as the whole ball stays on
    // the cloth. If no spot is free, nothing is placed and the caller's shot goes ahead
    // regardless.
    for (float dz = 0; head.z - dz - BallRadius >= _census->clothMin().z; dz += step)
        if (!_placer->WhyNot(0, head - Engine::Vector3{0, 0, dz})) {
            Engine::Log::Info(
                "EightBall: ball in hand and no placement planned: the cue ball goes near the head spot");
            _game->PlaceCueBall(head - Engine::Vector3{0, 0, dz});
            return;
        }
}

} // namespace Lumora
