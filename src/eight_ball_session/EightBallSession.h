#pragma once

#include "eight_ball/BallPlacer.h"
#include "eight_ball/GameAction.h"
#include "eight_ball/GameState.h"
#include "eight_ball/TableCensus.h"
#include "eight_ball_session/EightBallWire.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkVariable.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace Lumora {

class EightBallGame;

// Eight-ball in a shared session. The server seats the players (the host's own client first, then the
// clients in the order they join; two seats), runs the referee on each shot's record and sends every peer
// the call; the shooter's peer owns the table ("TableHolder") for its shot, strikes and records it on its own
// table, and the other peers watch: they play the same strike on theirs, and when the call comes every
// table takes the shooter's end positions, so that all peers go on from one table. Needs an EightBallGame
// (with its ShotRecorder) on its object, disabled in the scene: it is enabled once the table has come and
// both seats are taken, and the break waits until both seated peers' games have started. Everything runs on
// the peer's runtime thread.
//
// The methods below are a player's plan: each is done at this peer's next turn, in the order given, a shot
// ending the turn's part of it (a scenario can script a whole game for one player this way). With ball in
// hand and the cue ball off the cloth, a shot planned without a placement first puts the cue ball on the
// head spot (or the first free place behind it).
class EightBallSession : public Engine::NetworkBehaviour {
public:
    static constexpr uint32_t StrikeServerRpcId = 2094872101u;
    static constexpr uint32_t StrikeClientRpcId = 2094872102u;
    static constexpr uint32_t ShotServerRpcId = 2094872103u;
    static constexpr uint32_t CallClientRpcId = 2094872104u;
    static constexpr uint32_t ReadyServerRpcId = 2094872105u;
    static constexpr uint32_t NoClient = 0xFFFFFFFFu;

    EightBallSession();

    void Shoot(Engine::Vector3 direction, float speed);
    void ShootAt(int ball, PocketEnum pocket, float speed);
    void CallPocket(PocketEnum pocket);
    void PlaceCueBall(Engine::Vector3 position);

    // The client id in seat `player` (0 or 1), or NoClient while it is free.
    uint32_t PlayerClient(int player) const;
    // This peer's seat, if it has one.
    std::optional<int> LocalPlayer() const;
    // Why this peer may not act at the table now (none: it is its turn, the table is its own and the last
    // call has come).
    std::optional<std::string> WhyNotMyTurn() const;

    void OnNetworkSpawn() override;
    void OnUpdate() override;
    static void Describe(Engine::TypeBuilder<EightBallSession>& t);

private:
    // Server side.
    void Seat(uint32_t clientId);
    bool FromShooter(uint32_t sender, uint16_t shot, bool strike, const char* what) const;
    void OnStrike(uint32_t sender, const StrikeMessage& strike);
    void OnShot(uint32_t sender, const ShotMessage& shot);
    void OnReady(uint32_t sender);
    void GiveTableTo(uint32_t clientId);
    // Every peer.
    void StartGame();
    // Ends the game when its table has gone; true once it has.
    bool StopWithoutTable();
    void WatchStrike(const StrikeMessage& strike);
    void TakeCall(const CallMessage& call);
    void PlayPlan();
    void PutCueBallInHand();
    bool OwnsTable() const;

    Engine::NetworkVariable<uint32_t> _player1{this, "_player1", NoClient};
    Engine::NetworkVariable<uint32_t> _player2{this, "_player2", NoClient};
    // Both seated peers' games have started: a strike before that would not be seen everywhere.
    Engine::NetworkVariable<bool> _begun{this, "_begun", false};

    Engine::Ref<EightBallGame> _game;
    std::optional<TableCensus> _census;
    std::optional<BallPlacer> _placer;
    std::deque<GameAction> _plan;
    bool _awaitingCall = false; // this peer struck and waits for the server's call
    bool _readySent = false;
    // The table the game started on is gone (a reset, a new session): the game ends here.
    bool _stopped = false;

    // The server's game, which its referee judges; the peers' games follow its calls.
    GameState _served;
    bool _strikeSeen = false;
    std::array<bool, 2> _ready{};
    bool _seatsLogged = false;
};

} // namespace Lumora
