// The pool table's physics cost, each against a baseline measured in the same run (no pass/fail):
//  1. a physics step of the full table (all rules, the predictor aimed at the cue ball) during a break,
//     against a raw Bullet world of the same bodies and sub-steps;
//  2. the contact job over 100 000 headers, parallel against the same job run serially;
//  3. the predictor's cost per step (the table with the predictor minus the table without it).
// Five rounds; each round measures the figure and its baseline one after the other, so that a change in the
// machine's load between rounds moves both, and the ratio is taken per round (min / median / max printed).
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/jobs/Jobs.h"
#include "engine/jobs/NativeArray.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketTypes.h"
#include "table_physics/AddForceJob.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/LowLevelRailBounce.h"
#include "table_physics/PathPredictorTrainingWheels.h"
#include "table_physics/TablePhysicsTypes.h"

#include <btBulletDynamicsCommon.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 5;
constexpr int StepsPerBreak = 150; // 3 s of play after the shot
constexpr float Step = 0.02f;
constexpr float BreakSpeed = 7;

struct Figures {
    double min, median, max;
};

Figures Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void Print(const char* what, Figures f, const char* unit, double scale) {
    std::printf("%-44s min %9.2f  median %9.2f  max %9.2f %s\n", what, f.min * scale, f.median * scale,
                f.max * scale, unit);
}

nlohmann::json TableJson() {
    std::ifstream in(Engine::AssetDatabase::DefaultRoot() / "templates/pool_table.json");
    return nlohmann::json::parse(in);
}

const nlohmann::json& Child(const nlohmann::json& o, const std::string& name) {
    for (const auto& c : o["children"])
        if (c["name"] == name)
            return c;
    throw std::runtime_error("no child " + name);
}

const nlohmann::json& Fields(const nlohmann::json& o, const std::string& type) {
    for (const auto& c : o["components"])
        if (c["type"] == type)
            return c["fields"];
    throw std::runtime_error("no component " + type);
}

btVector3 V(const nlohmann::json& a) {
    return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()};
}

// Seconds per physics step of the table during a break.
double TableStep(bool predictor) {
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    Engine::PhysicsWorld::Install(runtime);
    Engine::SceneLoader::Instantiate(runtime, *runtime.assets().LoadTemplate("templates/pool_table.json"));
    runtime.RunFor(0.5, Step);
    runtime.scene().FindObjectOfType<PathPredictorTrainingWheels>()->SetEnabled(predictor);
    auto* cue = runtime.scene().FindObjectOfType<DesktopCue>();
    cue->Shoot({0, 0, 1}, BreakSpeed);
    // The cue stays aimed behind the cue ball's start, so the predictor keeps searching and casting.
    const auto start = Clock::now();
    for (int i = 0; i < StepsPerBreak; ++i)
        runtime.Step(Step);
    return std::chrono::duration<double>(Clock::now() - start).count() / StepsPerBreak;
}

// The same bodies in a bare Bullet world, stepped in the same sub-steps.
double RawBulletStep() {
    const nlohmann::json table = TableJson();
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity({0, -9.81f, 0});
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    auto add = [&](std::unique_ptr<btCollisionShape> shape, btVector3 at, float mass, float friction,
                   float rolling, float bounce) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        states.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape.get(), inertia);
        info.m_friction = friction;
        info.m_rollingFriction = rolling;
        info.m_restitution = bounce;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        shapes.push_back(std::move(shape));
        return bodies.back().get();
    };

    // Slate: the same twelve triangles as its mesh.
    btTriangleMesh triangles;
    {
        std::ifstream in(Engine::AssetDatabase::DefaultRoot() / "meshes/slate.json");
        const auto mesh = nlohmann::json::parse(in)["fields"];
        const auto& v = mesh["vertices"];
        const auto& idx = mesh["subMeshes"][0];
        for (size_t i = 0; i + 2 < idx.size(); i += 3)
            triangles.addTriangle(V(v[idx[i].get<int>()]), V(v[idx[i + 1].get<int>()]),
                                  V(v[idx[i + 2].get<int>()]));
    }
    add(std::make_unique<btBvhTriangleMeshShape>(&triangles, true, true), {0, 0, 0}, 0, 0.4f, 0.0008f, 0);
    for (const char* group : {"Cushions", "PocketLiners"})
        for (const auto& c : Child(table, group)["children"]) {
            const auto& box = Fields(c, "Engine.BoxCollider");
            const btVector3 centre = V(c["transform"]["position"]) +
                                     (box.contains("center") ? V(box["center"]) : btVector3(0, 0, 0));
            add(std::make_unique<btBoxShape>(V(box["size"]) * 0.5f), centre, 0, 0.3f, 0, 0.8f);
        }
    btRigidBody* cueBall = nullptr;
    for (const auto& b : Child(table, "Balls")["children"]) {
        btRigidBody* body = add(std::make_unique<btSphereShape>(0.028575f), V(b["transform"]["position"]),
                                0.17f, 0.5f, 0, 0.95f);
        body->setDamping(0, 1.0f - std::exp(-0.05f));
        body->setSleepingThresholds(0.01f, 0.05f);
        if (b["name"] == "BallCue")
            cueBall = body;
    }
    const int subSteps = static_cast<int>(std::ceil(Step / (1.0f / 240.0f) - 1e-4f));
    const float sub = Step / static_cast<float>(subSteps);
    for (int i = 0; i < 25; ++i)
        for (int s = 0; s < subSteps; ++s)
            world.stepSimulation(sub, 0);
    cueBall->activate(true);
    cueBall->setLinearVelocity({0, 0, BreakSpeed});
    const auto start = Clock::now();
    for (int i = 0; i < StepsPerBreak; ++i)
        for (int s = 0; s < subSteps; ++s)
            world.stepSimulation(sub, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / StepsPerBreak;
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
    return seconds;
}

// 100 000 contact headers, one begun pair of two points each.
struct ManyHeaders {
    static constexpr int Count = 100000;
    ManyHeaders() : headers(Count, Engine::Allocator::Persistent) {
        points.resize(2 * Count);
        pairs.resize(Count);
        for (int i = 0; i < Count; ++i) {
            points[2 * i] = {{}, {1, 0, 0}, 0, 0};
            points[2 * i + 1] = {{}, {0, 0, 1}, 0, 0};
            pairs[i] = {1, 2, true, 2, &points[2 * i]};
            headers[i] = {static_cast<uint64_t>(i + 1), 0, 1, &pairs[i]};
        }
    }
    std::vector<Engine::ContactPairPoint> points;
    std::vector<Engine::ContactPair> pairs;
    Engine::NativeArray<Engine::ContactPairHeader> headers;
};

} // namespace

int main() {
    Lumora::RegisterTablePhysicsTypes();
    Lumora::RegisterPocketTypes();

    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, f))
            std::printf("load average at start: %s", line);
        std::fclose(f);
    }
    std::vector<double> rawRuns, tableRuns, bareRuns, ratioRuns, predictorRuns;
    for (int run = 0; run < Runs; ++run) {
        rawRuns.push_back(RawBulletStep());
        tableRuns.push_back(TableStep(true));
        bareRuns.push_back(TableStep(false));
        ratioRuns.push_back(tableRuns.back() / rawRuns.back());
        predictorRuns.push_back(tableRuns.back() - bareRuns.back());
    }
    Print("raw Bullet step (same bodies, sub-steps)", Spread(rawRuns), "us", 1e6);
    Print("table step, all rules and the predictor", Spread(tableRuns), "us", 1e6);
    Print("table step without the predictor", Spread(bareRuns), "us", 1e6);
    Print("table / raw Bullet, per round (goal <= 1.25)", Spread(ratioRuns), "x", 1);
    Print("predictor per step, per round", Spread(predictorRuns), "us", 1e6);

    ManyHeaders many;
    const auto view = many.headers.AsReadOnly(ManyHeaders::Count);
    Engine::NativeArray<JobResultStruct> serialResults(ManyHeaders::Count, Engine::Allocator::Persistent);
    // The serial baseline is the same job on the same data, its Execute inlined in a loop as each batch
    // of the parallel run has it.
    auto serial = [&] {
        const auto start = Clock::now();
        for (int rep = 0; rep < 10; ++rep) {
            const AddForceJob job{view, &serialResults};
            for (int i = 0; i < ManyHeaders::Count; ++i)
                job.Execute(i);
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / 10;
    };
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    auto& physics = Engine::PhysicsWorld::Install(runtime);
    auto& rule = runtime.scene().CreateObject("Table").AddComponent<LowLevelRailBounce>();
    rule.OnPhysicsContact(physics, view); // grows the results once, outside the timing
    (void)rule.result(0);
    auto parallel = [&] {
        const auto start = Clock::now();
        for (int rep = 0; rep < 10; ++rep) {
            rule.OnPhysicsContact(physics, view);
            (void)rule.result(0); // waits for the job
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / 10;
    };
    std::vector<double> serialRuns, parallelRuns, speedUps;
    for (int run = 0; run < Runs; ++run) {
        serialRuns.push_back(serial());
        parallelRuns.push_back(parallel());
        speedUps.push_back(serialRuns.back() / parallelRuns.back());
    }
    const int workers = Engine::Jobs::WorkerCount();
    Print("contact job, 100 000 headers, serial", Spread(serialRuns), "ms", 1e3);
    Print("contact job, 100 000 headers, parallel", Spread(parallelRuns), "ms", 1e3);
    Print("speed-up, per round", Spread(speedUps), "x", 1);
    std::printf("speed-up goal: >= 0.6 x cores = %.1f on %d workers\n", 0.6 * workers, workers);
    return 0;
}
