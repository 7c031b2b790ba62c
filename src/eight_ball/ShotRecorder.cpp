/*
 * Turns the physics of one shot into an ordered list of events. BeginShot opens the record and
 * notes which balls are on the table; contacts, pocket reports and off-table reports then append
 * to it, and OnPhysicsStep counts resting steps until EndShot adds the final positions and raises
 * shotEnded. The open record links them all: without one, reports are dropped and steps do
 * nothing. OnStart has to run before the first strike, because it takes the census that turns
 * bodies and colliders into balls and cushions.
 */
#include "eight_ball/ShotRecorder.h"

#include "eight_ball/PocketWatch.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketDetector.h"
#include "table_physics/AlignedToXZPlane.h"
#include "table_physics/OffTableGuard.h"

#include <fmt/format.h>

namespace Lumora {

namespace {

// A ball this far below the lowest cushion has dropped through or off the table.
constexpr float FallenDepth = 0.3f;

} // namespace

void ShotRecorder::Describe(Engine::TypeBuilder<ShotRecorder>& t) {
    t.Name("Lumora.ShotRecorder");
    t.Field("restSpeed", &ShotRecorder::restSpeed);
    t.Field("restSteps", &ShotRecorder::restSteps);
    t.Field("maxShotSeconds", &ShotRecorder::maxShotSeconds);
    t.Field("watchOffTable", &ShotRecorder::watchOffTable);
}

void ShotRecorder::OnStart() {
    // Taken before the listeners below are added, since the guard's callback reads the census
    // without checking that it is there.
    _census = TableCensus::Of(sceneObject().scene());
    _world = Engine::PhysicsWorld::Of(runtime());
    if (!_world)
        throw Engine::MissingComponentError(
            fmt::format("{0} (Lumora.ShotRecorder): the runtime has no physics world", sceneObject().Path()));
    _listener = _world->contactEvent.AddListener(
        [this](Engine::PhysicsWorld&, Engine::PhysicsWorld::ContactHeaders headers) { OnContacts(headers); });
    // A PocketWatch already on the detector is reused, so none gets a second one; either way it
    // now reports to this recorder.
    for (PocketDetector* detector : sceneObject().scene().FindObjectsOfType<PocketDetector>()) {
        auto* watch = detector->GetComponent<PocketWatch>();
        if (!watch)
            watch = &detector->sceneObject().AddComponent<PocketWatch>();
        watch->recorder = this;
    }
    if (auto* guard = sceneObject().scene().FindObjectOfType<OffTableGuard>()) {
        _guard = guard;
        // The guard reports a body, not a number. One that is gone or that the census does not
        // know as a ball is passed over.
        _guardListener = guard->ballLeftTable.AddListener([this](const ::BallLeftTable& left) {
            if (const Engine::Rigidbody* body = left.ball.Get())
                if (const std::optional<int> ball = _census->BallOfBody(body->GetInstanceId()))
                    BallLeftTable(*ball);
        });
    }
}

// Both callbacks capture this, so they have to be removed before the recorder goes away. The guard
// is looked up through its Ref because it may have been destroyed first.
void ShotRecorder::OnDestroy() {
    if (_world && _listener)
        _world->contactEvent.RemoveListener(_listener);
    _listener = 0;
    if (OffTableGuard* guard = _guard.Get())
        guard->ballLeftTable.RemoveListener(_guardListener);
    _guard = {};
}

void ShotRecorder::BeginShot(Engine::Vector3 direction, float speed) {
    ENGINE_ASSERT(_census.has_value(), "ShotRecorder::BeginShot before the recorder's first frame");
    if (_record) {
        Engine::Log::Warning(
            "{0} (Lumora.ShotRecorder): a new strike before the balls rested; the shot so far "
            "is ended as it stands",
            sceneObject().Path());
        // Listeners of shotEnded run inside this call, before the new record is opened below.
        EndShot();
    }
    Engine::Rigidbody* cue = _census->Ball(0);
    _record = ShotRecord{};
    _record->cueBallPosition = cue ? cue->position() : Engine::Vector3{};
    _record->direction = direction;
    _record->speed = speed;
    // A ball is in play for this shot if its centre is within the cushions' outer edges and above
    // their lowest point. One lying in a pocket from an earlier shot fails this, so it can neither
    // be reported again nor hold up the end of the shot.
    for (int ball = 0; ball <= 15; ++ball) {
        const Engine::Rigidbody* body = _census->Ball(ball);
        const Engine::Vector3 p = body ? body->position() : Engine::Vector3{};
        _inPlay[static_cast<size_t>(ball)] =
            body && _census->OverTheTable(p) && p.y > _census->lowestCushion();
        _gone[static_cast<size_t>(ball)] = false;
    }
    _contacted = false;
    _steps = 0;
    _restingSteps = 0;
    _startTime = runtime().time().time;
}

void ShotRecorder::BallPocketed(int ball, PocketEnum pocket) {
    if (!_record || !InPlay(ball))
        return;
    // Marked gone along with the event, so the first report of a ball wins: a later one, from here
    // or from BallLeftTable, finds it out of play and is ignored.
    _gone[static_cast<size_t>(ball)] = true;
    _record->events.push_back(ball == 0 ? ShotEvent::CueBallPocketed(pocket) : ShotEvent::Pot(ball, pocket));
}

void ShotRecorder::BallLeftTable(int ball) {
    if (!_record || !InPlay(ball))
        return;
    _gone[static_cast<size_t>(ball)] = true;
    _record->events.push_back(ShotEvent::OffTable(ball));
}

// Cushion hits are held back and appended after the loop, so a first contact in the same batch
// precedes them however the headers are ordered. If the batch lists ball 3 at a cushion and then
// the cue ball meeting ball 3, the record reads first contact 3, cushion 3, and ShotFacts counts
// that cushion as after the contact.
void ShotRecorder::OnContacts(Engine::PhysicsWorld::ContactHeaders headers) {
    if (!_record)
        return;
    std::vector<ShotEvent> cushions;
    for (const Engine::ContactPairHeader& h : headers) {
        const std::optional<int> ball = _census->BallOfBody(h.bodyInstanceId);
        if (!ball)
            continue;
        for (int i = 0; i < h.pairCount; ++i) {
            const Engine::ContactPair& pair = h.GetContactPair(i);
            // Only the start of a touch is an event; a ball that stays against a cushion adds
            // nothing more.
            if (!pair.isCollisionEnter)
                continue;
            // Cushions are looked for only where the other body id is 0, and are told from other
            // such colliders by the collider's id.
            if (h.otherBodyInstanceId == 0) {
                if (_census->IsCushion(pair.otherColliderInstanceId))
                    cushions.push_back(ShotEvent::Cushion(*ball));
                continue;
            }
            const std::optional<int> other = _census->BallOfBody(h.otherBodyInstanceId);
            // The cue ball may be on either side of the pair. _contacted limits this to one event
            // per shot.
            if (!_contacted && other && (*ball == 0 || *other == 0)) {
                _contacted = true;
                _record->events.push_back(ShotEvent::FirstContact(*ball == 0 ? *other : *ball));
            }
        }
    }
    _record->events.insert(_record->events.end(), cushions.begin(), cushions.end());
}

void ShotRecorder::WatchOffTable() {
    for (int ball = 0; ball <= 15; ++ball) {
        const Engine::Rigidbody* body = _census->Ball(ball);
        if (!InPlay(ball) || !body)
            continue;
        const Engine::Vector3 p = body->position();
        // Moves the centre one ball radius toward the origin on each axis, so a ball is outside
        // only when all of it has passed the edge; this relies on the table lying around the
        // origin. With an edge at x = 1, a centre at 1.02 becomes about 0.991 and is still over
        // the table, while 1.03 becomes about 1.001 and is off it.
        const Engine::Vector3 inward{p.x - (p.x > 0 ? BallRadius : -BallRadius), p.y,
                                     p.z - (p.z > 0 ? BallRadius : -BallRadius)};
        if (!_census->OverTheTable(inward) || p.y < _census->lowestCushion() - FallenDepth)
            BallLeftTable(ball);
    }
}

// A spin about the vertical axis does not move a ball (and the table never takes it away), so only the
// horizontal spin counts.
bool ShotRecorder::AllAtRest() const {
    for (int ball = 0; ball <= 15; ++ball) {
        const Engine::Rigidbody* body = _census->Ball(ball);
        if (!InPlay(ball) || !body)
            continue;
        // Angular speed times radius is the speed of the surface, so the default restSpeed of
        // 0.005 allows a horizontal spin of about 0.175 rad/s.
        if (body->velocity().Magnitude() > restSpeed ||
            AlignedToXZPlane(body->angularVelocity()).Magnitude() * BallRadius > restSpeed)
            return false;
    }
    // Also reached when no ball is left in play, so a shot that clears the table still ends.
    return true;
}

// Runs before the world simulates, so it sees the last step's poses and every event of that step.
void ShotRecorder::OnPhysicsStep() {
    if (!_record)
        return;
    if (_steps++ == 0)
        return; // the strike takes effect in the step that follows
    // Done before the rest check, so a ball found off the table in this step no longer has to come
    // to rest.
    if (watchOffTable && !_guard)
        WatchOffTable();
    // The resting steps must be consecutive: with restSteps at 5, four quiet steps and then a
    // moving one start the count again from 0.
    _restingSteps = AllAtRest() ? _restingSteps + 1 : 0;
    if (_restingSteps >= restSteps) {
        EndShot();
    } else if (runtime().time().time - _startTime > maxShotSeconds) {
        Engine::Log::Warning(
            "{0} (Lumora.ShotRecorder): the balls still move after {1} s; the shot ends as it "
            "stands",
            sceneObject().Path(), maxShotSeconds);
        EndShot();
    }
}

void ShotRecorder::EndShot() {
    for (int ball = 0; ball <= 15; ++ball)
        if (InPlay(ball))
            if (const Engine::Rigidbody* body = _census->Ball(ball))
                _record->endPositions.push_back({ball, body->position()});
    // A moved-from optional still holds a value, so the reset below is what closes the record.
    // Both happen before the event is raised, so a listener finds recording() false and the
    // finished shot in lastShot().
    _last = std::move(_record);
    _record.reset();
    shotEnded.Invoke(*_last);
}

} // namespace Lumora
