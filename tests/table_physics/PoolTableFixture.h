/*
 * Loads the pool table template into a test scene and gives tests direct access to its balls,
 * pockets and cue. The constructor registers the types, sets gravity, loads the scene and only
 * then collects the balls and attaches the probes, since these need the loaded objects. Tests move
 * the balls and run the simulation, then ask where each ball went, whether it is still on the
 * table or what the exact state of all balls is.
 */
#pragma once

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketDetector.h"
#include "pockets/PocketTypes.h"
#include "table_physics/DesktopCue.h"
#include "TablePhysicsFixture.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TablePhysicsTest {

// The table template on its own (no device manager), with gravity, and a probe on every pocket that
// records which balls entered it.
class PoolTableFixture : public TablePhysicsFixture {
protected:
    static constexpr float HalfX = 0.635f, HalfZ = 1.27f, R = 0.028575f;

    PoolTableFixture() {
        Lumora::RegisterPocketTypes();
        physics.SetGravity({0, -9.81f, 0});
        LoadScene(
            {{"name", "PoolTableTest"},
             {"objects",
              {{{"name", "Table"},
                {"components",
                 {{{"type", "PoolTableSpawner"}, {"fields", {{"table", "templates/pool_table.json"}}}}}}}}}});
        table = scene().Find("Table/PoolTable");
        for (auto* detector : scene().FindObjectsOfType<PocketDetector>())
            probes[detector->sceneObject().name()] =
                &detector->sceneObject().AddComponent<PhysicsTest::EventProbe>();
        // The index in the list is the ball's number, with the cue ball at 0. A ball that is not
        // found stays in the list as null, so later numbers do not shift.
        for (int n = 0; n <= 15; ++n)
            balls.push_back(Body(n));
    }

    Engine::Rigidbody* Body(int number) {
        const std::string name = number == 0 ? "BallCue" : fmt::format("Ball{0:02d}", number);
        Engine::SceneObject* o = scene().Find("Table/PoolTable/Balls/" + name);
        return o ? o->GetComponent<Engine::Rigidbody>() : nullptr;
    }
    // Requires a DesktopCue in the loaded scene, as the result is dereferenced unchecked.
    DesktopCue& Cue() { return *scene().FindObjectOfType<DesktopCue>(); }

    // The pockets each ball entered.
    std::map<std::string, std::string> Pocketed() const {
        // A call such as "Enter(Ball03)" has 13 characters. Skipping the first 6 and taking 13 - 7
        // = 6 leaves "Ball03". If a ball entered several pockets, the last one in name order is
        // kept.
        std::map<std::string, std::string> out;
        for (auto& [pocket, probe] : probes)
            for (const std::string& call : probe->calls)
                if (call.rfind("Enter(", 0) == 0)
                    out[call.substr(6, call.size() - 7)] = pocket;
        return out;
    }

    // A ball that has not been pocketed must be on the play area, resting on the slate.
    ::testing::AssertionResult OnTheTable(const Engine::Rigidbody& ball) const {
        const Engine::Vector3 p = ball.position();
        // NaN needs its own check: every comparison with it is false, so the range test below
        // would let it pass.
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
            return ::testing::AssertionFailure() << ball.sceneObject().name() << " is at NaN";
        if (std::fabs(p.x) > HalfX || std::fabs(p.z) > HalfZ || p.y < R - 0.002f || p.y > 0.3f)
            return ::testing::AssertionFailure() << ball.sceneObject().name() << " left the table: " << p;
        return ::testing::AssertionSuccess();
    }

    // Every body's pose and velocities, bit for bit.
    uint64_t StateHash() const {
        // Each value is mixed in by xor and a multiplication, so the order of balls and components
        // counts. Because bits are compared, even 0.0 and -0.0 give different results. All balls
        // must have been found.
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](float f) {
            h ^= std::bit_cast<uint32_t>(f);
            h *= 1099511628211ull;
        };
        for (const Engine::Rigidbody* b : balls) {
            for (const Engine::Vector3& v : {b->position(), b->velocity(), b->angularVelocity()}) {
                mix(v.x);
                mix(v.y);
                mix(v.z);
            }
            const Engine::Quaternion q = b->rotation();
            mix(q.x);
            mix(q.y);
            mix(q.z);
            mix(q.w);
        }
        return h;
    }

    Engine::SceneObject* table = nullptr;
    std::vector<Engine::Rigidbody*> balls;
    std::map<std::string, PhysicsTest::EventProbe*> probes;
};

} // namespace TablePhysicsTest
