/*
 * Watches the bodies below its object and freezes those that leave the play area. OnEnable
 * subscribes Check to the world's contact event; Check measures the table on its first successful
 * run, then judges each body by height and position. _potted remembers balls that went down
 * through a pocket zone, _out those already caught, and both carry over from one step to the next.
 */
#include "table_physics/OffTableGuard.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/physics/Collider.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

void OffTableGuard::Describe(Engine::TypeBuilder<OffTableGuard>& t) {
    t.Name("OffTableGuard");
    t.Field("pocketLayerMask", &OffTableGuard::pocketLayerMask);
}

void OffTableGuard::OnEnable() {
    _world = Engine::PhysicsWorld::Of(runtime());
    if (!_world) {
        Engine::Log::Error("{0} (OffTableGuard): the runtime has no physics world, so balls that leave the "
                           "table are not caught; install one with PhysicsWorld::Install before loading",
                           sceneObject().Path());
        return;
    }
    // Enabling again discards the old measurement, so a table moved while the guard was disabled
    // is measured anew.
    _measured = false;
    _listener = _world->contactEvent.AddListener(
        [this](Engine::PhysicsWorld&, Engine::PhysicsWorld::ContactHeaders) { Check(); });
}

void OffTableGuard::OnDisable() {
    if (_world && _listener)
        _world->contactEvent.RemoveListener(_listener);
    _listener = 0;
    _world = nullptr;
}

// The slate's top, the table's bounds and the pockets' zones, once: the table does not move while played.
bool OffTableGuard::Measure() {
    Engine::SceneObject* slate = sceneObject().scene().FindWithTag("TableSlate");
    Engine::Collider* surface = slate ? slate->GetComponent<Engine::Collider>() : nullptr;
    // Fails before changing anything, so Check does nothing and tries again at the next contact
    // event until the slate exists.
    if (!surface)
        return false;
    _slateTop = surface->bounds().max().y;
    bool first = true;
    _pockets.clear();
    for (Engine::Collider* c : sceneObject().GetComponentsInChildren<Engine::Collider>()) {
        // A collider sharing its object with a body, as on a ball, is no part of the table;
        // counting it would stretch the bounds to wherever the ball lay.
        if (c->sceneObject().GetComponent<Engine::Rigidbody>())
            continue;
        if (c->isTrigger) {
            if (Engine::LayerMask::Contains(static_cast<uint32_t>(pocketLayerMask), c->sceneObject().layer()))
                _pockets.push_back(c->bounds());
            continue;
        }
        if (first)
            _table = c->bounds();
        else
            _table.Encapsulate(c->bounds());
        first = false;
    }
    _measured = true;
    return true;
}

bool OffTableGuard::InPocketZone(const Engine::Vector3& p) const {
    // Height is ignored, so a ball already beneath a trigger's box still counts as being over that
    // pocket.
    for (const Engine::Bounds& b : _pockets)
        if (p.x >= b.min().x && p.x <= b.max().x && p.z >= b.min().z && p.z <= b.max().z)
            return true;
    return false;
}

void OffTableGuard::Check() {
    if (!isActiveAndEnabled() || (!_measured && !Measure()))
        return;
    std::vector<BallLeftTable> found;
    for (Engine::Rigidbody* ball : sceneObject().GetComponentsInChildren<Engine::Rigidbody>()) {
        const uint64_t id = ball->GetInstanceId();
        const Engine::Vector3 p = ball->position();
        const bool below = p.y < _slateTop;
        if (_out.count(id)) {
            // Both conditions matter: a ball caught beyond the table's edge may still be above the
            // slate, and height alone would release it at the next check.
            if (!below && !ball->isKinematic())
                _out.erase(id); // put back in play
            continue;
        }
        // A potted ball stays potted until it rises again. With the slate at 0.8, one seen at 0.75
        // inside a zone may roll on at 0.6 outside it without being caught, unless it leaves the
        // table's bounds.
        if (!below) {
            _potted.erase(id);
        } else if (!_potted.count(id) && InPocketZone(p)) {
            _potted.insert(id);
        }
        const Engine::Vector3 min = _table.min(), max = _table.max();
        const bool outside = p.x < min.x || p.x > max.x || p.z < min.z || p.z > max.z || p.y < min.y;
        if (outside || (below && !_potted.count(id)))
            Catch(*ball, found);
    }
    for (const BallLeftTable& report : found)
        ballLeftTable.Invoke(report);
}

void OffTableGuard::Catch(Engine::Rigidbody& ball, std::vector<BallLeftTable>& found) {
    const std::string& name = ball.sceneObject().name();
    // "Ball07" is logged as "07" and "BallCue" as "Cue"; a bare "Ball" or another name is logged
    // whole.
    const bool numbered = name.rfind("Ball", 0) == 0 && name.size() > 4;
    Engine::Log::Warning("Ball {0} left the table", numbered ? name.substr(4) : name);
    BallLeftTable report{Engine::Ref<Engine::Rigidbody>(&ball), name, ball.position(), runtime().time().time};
    ball.SetVelocity({});
    ball.SetAngularVelocity({});
    ball.SetKinematic(true);
    _out.insert(ball.GetInstanceId());
    _potted.erase(ball.GetInstanceId());
    _caught.push_back(report);
    found.push_back(std::move(report));
}
