#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector3.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Engine {
class PhysicsWorld;
class Rigidbody;
} // namespace Engine

// One ball that left the play area without a pocket, as the guard reports it.
struct BallLeftTable {
    Engine::Ref<Engine::Rigidbody> ball; // null once the ball is destroyed
    std::string name;                    // the ball object's name, e.g. "Ball07"
    Engine::Vector3 position;            // where it was caught, world space
    double time = 0;                     // game time of the step that caught it, s
};

// Catches the balls of its table (every body below its object) that leave the play area: a ball whose
// centre drops below the slate's top outside the pockets' zones (trigger colliders on `pocketLayerMask`), or
// that is outside the table's bounds (its static colliders). Such a ball is stopped (made kinematic, still),
// logged once as "Ball NN left the table" and reported through `ballLeftTable`; it is not watched again
// until a game puts it back above the slate and makes it move (not kinematic).
//
// Checked after every physics step (from the world's contact event); the reports of a step are collected
// and dispatched together after the check, so a listener may move or destroy balls. Main thread only.
class OffTableGuard : public Engine::Behaviour {
public:
    Engine::EventHook<const BallLeftTable&> ballLeftTable;

    // The balls caught so far, in order.
    const std::vector<BallLeftTable>& caught() const { return _caught; }

    void OnEnable() override;
    void OnDisable() override;

    static void Describe(Engine::TypeBuilder<OffTableGuard>& t);

    // Layers of the pockets' trigger volumes: a ball dropping below the slate inside one is potted.
    int pocketLayerMask = 0;

private:
    void Check();
    bool Measure();
    bool InPocketZone(const Engine::Vector3& p) const;
    void Catch(Engine::Rigidbody& ball, std::vector<BallLeftTable>& found);

    Engine::PhysicsWorld* _world = nullptr;
    uint64_t _listener = 0;
    bool _measured = false;
    float _slateTop = 0;
    Engine::Bounds _table;
    std::vector<Engine::Bounds> _pockets;
    std::unordered_set<uint64_t> _potted; // below the slate through a pocket
    std::unordered_set<uint64_t> _out;    // caught, until back in play
    std::vector<BallLeftTable> _caught;
};
