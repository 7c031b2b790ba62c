#include "engine/core/files/AssetDatabase.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketDetector.h"
#include "pockets/PocketTypes.h"
#include "engine/physics/BoxCollider.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/Impact.h"
#include "table_physics/OffTableGuard.h"
#include "table_physics/SimpleRailBounce.h"
#include "table_physics/TriggerRailBounce.h"
#include "table_physics/TablePhysicsTypes.h"
#include "engine/physics/PhysicsFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Engine;

namespace {

constexpr float HalfX = 0.635f, HalfZ = 1.27f, R = 0.028575f;

enum class Rule { Solid, Trigger };

struct Shot {
    float cueBallX = 0; // the cue ball's place on the head string
    Vector3 direction{0, 0, 1};
    float speed = 6;
    Rule rule = Rule::Solid; // the cushion rule in play, or the trigger rule instead
};

// The selectable trigger rule in place of the one in play, as the table's README describes it.
void UseTriggerCushions(Scene& scene) {
    for (auto* solid : scene.FindObjectsOfType<SimpleRailBounce>()) {
        solid->SetEnabled(false);
        solid->sceneObject().GetComponent<TriggerRailBounce>()->SetEnabled(true);
        solid->sceneObject().GetComponent<BoxCollider>()->isTrigger = true;
    }
}

struct BreakOutcome {
    uint64_t hash = 0;
    std::map<std::string, std::string> pocketed; // ball → pocket
    std::vector<std::string> faults;             // balls off the table without a pocket, NaNs
    float deepest = 0;                           // furthest a ball on the slate went into a cushion, m
    float highest = 0;                           // highest a ball's centre rose above its resting height, m
    int left = 0, notFinite = 0;                 // balls off the table without a pocket; balls gone NaN
    float lateRebound = 0; // trigger rule: deepest a ball's surface was in a cushion as the rule acted, m
};

constexpr float CornerGap = 0.08f, SideGap = 0.065f; // the pockets' mouths along each cushion line

// How deep past the cushion's face (the play area's edge) each trigger rebound found the ball's surface;
// rebounds off a cushion's end (a ball in a pocket's mouth) are left out.
float LatestRebound(Scene& scene) {
    float late = 0;
    for (const TriggerRailBounce* rule : scene.FindObjectsOfType<TriggerRailBounce>())
        for (const Impact& impact : rule->impacts()) {
            const Vector3 p = impact.BallPosition;
            const bool alongEnd = std::fabs(p.x) < HalfX - CornerGap;
            const bool alongSide = std::fabs(p.z) > SideGap && std::fabs(p.z) < HalfZ - CornerGap;
            if (alongEnd && std::fabs(std::fabs(impact.Point.z) - HalfZ) < 1e-3f)
                late = std::max(late, std::fabs(p.z) - HalfZ + R);
            if (alongSide && std::fabs(std::fabs(impact.Point.x) - HalfX) < 1e-3f)
                late = std::max(late, std::fabs(p.x) - HalfX + R);
        }
    return late;
}

// One break on a table of its own (own runtime and world), run for `seconds` of game time in frames of
// 1/60 s, as the lumora app runs them: the physics steps keep the template's 0.02 s and sub-steps, and
// some frames have none.
BreakOutcome RunBreak(const Shot& shot, double seconds) {
    Lumora::RegisterTablePhysicsTypes();
    Lumora::RegisterPocketTypes();
    Runtime runtime(std::make_unique<ManualClock>());
    PhysicsWorld::Install(runtime);
    SceneLoader::Instantiate(runtime, *runtime.assets().LoadTemplate("templates/pool_table.json"));
    if (shot.rule == Rule::Trigger)
        UseTriggerCushions(runtime.scene());
    std::map<std::string, PhysicsTest::EventProbe*> probes;
    for (auto* detector : runtime.scene().FindObjectsOfType<PocketDetector>())
        probes[detector->sceneObject().name()] =
            &detector->sceneObject().AddComponent<PhysicsTest::EventProbe>();
    std::vector<Rigidbody*> balls;
    for (int n = 0; n <= 15; ++n)
        balls.push_back(
            runtime.scene()
                .Find(n == 0 ? "PoolTable/Balls/BallCue" : fmt::format("PoolTable/Balls/Ball{0:02d}", n))
                ->GetComponent<Rigidbody>());

    runtime.RunFor(0.5, 0.02);
    balls[0]->SetPosition({shot.cueBallX, balls[0]->position().y, -HalfZ / 2});
    runtime.scene().FindObjectOfType<DesktopCue>()->Shoot(shot.direction, shot.speed);
    // Beyond a cushion line at slate height is allowed only in a pocket's mouth (the cushion gaps).
    BreakOutcome out;
    constexpr float Margin = 0.01f;
    constexpr double Frame = 1.0 / 60;
    for (int frame = 0; frame < static_cast<int>(seconds / Frame + 0.5); ++frame) {
        runtime.Step(Frame);
        for (const Rigidbody* b : balls) {
            const Vector3 p = b->position();
            if (p.y < 0)
                continue;
            const bool alongSide = std::fabs(p.z) > SideGap && std::fabs(p.z) < HalfZ - CornerGap;
            const bool alongEnd = std::fabs(p.x) < HalfX - CornerGap;
            const bool onSlate = p.y < R + 0.005f; // a ball in the air may pass over a cushion's line
            if (alongSide && onSlate)
                out.deepest = std::max(out.deepest, std::fabs(p.x) - HalfX + R);
            if (alongEnd && onSlate)
                out.deepest = std::max(out.deepest, std::fabs(p.z) - HalfZ + R);
            if (std::fabs(p.x) < HalfX && std::fabs(p.z) < HalfZ)
                out.highest = std::max(out.highest, p.y - R);
            const bool acrossSide = std::fabs(p.x) > HalfX + Margin && alongSide;
            const bool acrossEnd = std::fabs(p.z) > HalfZ + Margin && alongEnd;
            if (acrossSide || acrossEnd)
                out.faults.push_back(fmt::format("{0} crossed a cushion at {1} (t = {2})",
                                                 b->sceneObject().name(), p, runtime.time().time));
        }
    }

    out.lateRebound = LatestRebound(runtime.scene());
    for (const BallLeftTable& r : runtime.scene().FindObjectOfType<OffTableGuard>()->caught())
        out.faults.push_back(fmt::format("{0} left the table at {1} (caught)", r.name, r.position));
    for (auto& [pocket, probe] : probes)
        for (const std::string& call : probe->calls)
            if (call.rfind("Enter(", 0) == 0)
                out.pocketed[call.substr(6, call.size() - 7)] = pocket;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](float f) {
        h ^= std::bit_cast<uint32_t>(f);
        h *= 1099511628211ull;
    };
    for (const Rigidbody* b : balls) {
        const Vector3 p = b->position(), v = b->velocity(), w = b->angularVelocity();
        const Quaternion q = b->rotation();
        for (float f : {p.x, p.y, p.z, v.x, v.y, v.z, w.x, w.y, w.z, q.x, q.y, q.z, q.w}) {
            mix(f);
            if (!std::isfinite(f))
                out.faults.push_back(b->sceneObject().name() + " has a value that is not finite");
        }
        if (!std::isfinite(p.x + p.y + p.z + v.x + v.y + v.z + w.x + w.y + w.z))
            ++out.notFinite;
        const std::string& name = b->sceneObject().name();
        const bool onTable = std::fabs(p.x) <= HalfX && std::fabs(p.z) <= HalfZ && p.y > R - 0.002f;
        if (!onTable && !out.pocketed.count(name)) {
            out.faults.push_back(fmt::format("{0} left the table without a pocket, at {1}", name, p));
            ++out.left;
        }
    }
    out.hash = h;
    return out;
}

TEST(Break, TheScriptedBreakSpreadsTheRackAndEveryBallEndsOnTheTableOrInAPocket) {
    const BreakOutcome outcome = RunBreak(Shot{}, 15);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{});
    for (auto& [ball, pocket] : outcome.pocketed)
        std::cout << ball << " -> " << pocket << "\n";
}

TEST(Break, TheSameBreakTwiceGivesBitIdenticalBalls) {
    const Shot shot{0.1f, {0.02f, 0, 1}, 7};
    const BreakOutcome a = RunBreak(shot, 6);
    const BreakOutcome b = RunBreak(shot, 6);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.pocketed, b.pocketed);
}

// Seeded breaks at 7, 10, 14 and 18 m/s with the cue ball anywhere on the head string and the aim off the
// rack by up to 0.05 rad, for the cushion rule in play and for the trigger rule: no ball leaves the table
// through a cushion or the slate, nothing turns NaN; the balls that left, the NaNs, the deepest a ball on the
// slate went into a cushion and the highest a ball rose over the play area (seen after each frame) are
// printed. LUMORA_SOAK_BREAKS sets how many breaks per rule (default 2, for the default suite; the soak label
// runs 2000), LUMORA_SOAK_SEED the first seed, LUMORA_SOAK_RULE one rule only (solid, trigger); a failure
// prints its seed.
TEST(Soak, SeededBreaksKeepEveryBallOnTheTableOrInAPocket) {
    int breaks = 2;
    if (const char* env = std::getenv("LUMORA_SOAK_BREAKS"); env && *env)
        breaks = std::atoi(env);
    uint32_t firstSeed = 1;
    if (const char* env = std::getenv("LUMORA_SOAK_SEED"); env && *env)
        firstSeed = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    const float speeds[] = {7, 10, 14, 18};
    const char* only = std::getenv("LUMORA_SOAK_RULE");
    for (Rule rule : {Rule::Solid, Rule::Trigger}) {
        if (only && *only && std::string(only) != (rule == Rule::Solid ? "solid" : "trigger"))
            continue;
        float deepest = 0, highest = 0, lateRebound = 0;
        int failed = 0, left = 0, notFinite = 0;
        for (uint32_t seed = firstSeed; seed < firstSeed + static_cast<uint32_t>(breaks); ++seed) {
            std::mt19937 rng(seed);
            std::uniform_real_distribution<float> x(-0.4f, 0.4f), angle(-0.05f, 0.05f);
            Shot shot;
            shot.rule = rule;
            shot.cueBallX = x(rng);
            const float toRack = std::atan2(-shot.cueBallX, HalfZ) + angle(rng);
            shot.direction = {std::sin(toRack), 0, std::cos(toRack)};
            shot.speed = speeds[seed % 4];
            const BreakOutcome outcome = RunBreak(shot, 8);
            deepest = std::max(deepest, outcome.deepest);
            highest = std::max(highest, outcome.highest);
            lateRebound = std::max(lateRebound, outcome.lateRebound);
            failed += outcome.faults.empty() ? 0 : 1;
            left += outcome.left;
            notFinite += outcome.notFinite;
            if (outcome.highest > 0.02f)
                std::cout << fmt::format("{0} cushions, seed {1}: a ball rose {2:.1f} mm\n",
                                         rule == Rule::Solid ? "solid" : "trigger", seed, outcome.highest * 1000);
            EXPECT_EQ(outcome.faults, std::vector<std::string>{})
                << (rule == Rule::Solid ? "solid" : "trigger") << " cushions, seed " << seed << ": cue ball at x "
                << shot.cueBallX << ", " << shot.speed << " m/s along " << shot.direction;
        }
        std::cout << fmt::format("{0} cushions: {1} breaks, {2} with a fault, {3} balls left the table, {4} NaN; "
                                 "deepest into a cushion {5:.1f} mm (the centre {6:.1f} mm past its face); "
                                 "highest {7:.1f} mm\n",
                                 rule == Rule::Solid ? "solid" : "trigger", breaks, failed, left, notFinite,
                                 deepest * 1000, (deepest - R) * 1000, highest * 1000);
        if (rule == Rule::Trigger)
            std::cout << fmt::format("trigger cushions: as the rule acted, a ball was up to {0:.1f} mm into a "
                                     "cushion (its centre {1:.1f} mm past the face)\n",
                                     lateRebound * 1000, (lateRebound - R) * 1000);
    }
}

} // namespace
