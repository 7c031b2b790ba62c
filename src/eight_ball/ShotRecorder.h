#pragma once

#include "eight_ball/ShotRecord.h"
#include "eight_ball/TableCensus.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/physics/PhysicsWorld.h"

#include <array>
#include <cstdint>
#include <optional>

class OffTableGuard;

namespace Lumora {

// Fills a ShotRecord from the physics world's contact events and the pockets' detectors, from a strike until
// every ball rests or has left the table (pocketed or off it), then raises shotEnded. Anywhere in a scene
// with the table; it adds a PocketWatch to every PocketDetector before its first frame.
//
// A shot's events are in the order of the physics steps they happened in; within one step (0.02 s) the
// cue ball's first contact comes before cushion contacts, and pots after both, as the world reports them.
// A ball leaving the table without a pocket comes from the scene's OffTableGuard when it has one; without
// a guard it is found here from its position (outside the cushions' outer edges, or fallen well below the
// slate) unless watchOffTable is off, for a world that reports it another way: whatever reports it calls
// BallLeftTable. Main thread only.
class ShotRecorder : public Engine::Behaviour {
public:
    // The strike, from whoever strikes (the game, a test): starts a record with the cue ball where it is now.
    // A record still open is ended first, as it stands.
    void BeginShot(Engine::Vector3 direction, float speed);
    bool recording() const { return _record.has_value(); }

    // A ball (0 the cue ball) dropped into a pocket's detector. Outside a shot, or twice, it is ignored.
    void BallPocketed(int ball, PocketEnum pocket);
    // A ball left the table without a pocket. Outside a shot, or twice, it is ignored.
    void BallLeftTable(int ball);

    // The last finished record, if any.
    const std::optional<ShotRecord>& lastShot() const { return _last; }
    // After each shot, on the main thread, in the physics step that found the balls at rest.
    Engine::EventHook<const ShotRecord&> shotEnded;

    // At or below this speed (m/s, of the centre and of the surface from a rolling spin) a ball rests.
    float restSpeed = 0.005f;
    // Physics steps in a row with every ball at rest that end the shot.
    int restSteps = 5;
    // A shot still moving after this long (game seconds) is ended as it stands, with a warning.
    float maxShotSeconds = 60;
    bool watchOffTable = true;

    void OnStart() override;
    void OnPhysicsStep() override;
    void OnDestroy() override;

    static void Describe(Engine::TypeBuilder<ShotRecorder>& t);

private:
    void OnContacts(Engine::PhysicsWorld::ContactHeaders headers);
    void WatchOffTable();
    bool AllAtRest() const;
    void EndShot();
    bool InPlay(int ball) const {
        return _inPlay[static_cast<size_t>(ball)] && !_gone[static_cast<size_t>(ball)];
    }

    std::optional<TableCensus> _census;
    std::optional<ShotRecord> _record;
    std::optional<ShotRecord> _last;
    std::array<bool, 16> _inPlay{};
    std::array<bool, 16> _gone{};
    bool _contacted = false;
    int _steps = 0;
    int _restingSteps = 0;
    double _startTime = 0;
    Engine::PhysicsWorld* _world = nullptr;
    Engine::EventHook<Engine::PhysicsWorld&, Engine::PhysicsWorld::ContactHeaders>::ListenerId _listener = 0;
    Engine::Ref<OffTableGuard> _guard; // set when the scene has one: it, not this, finds balls off the table
    uint64_t _guardListener = 0;
};

} // namespace Lumora
