// The pool table's physics cost, each against a baseline measured in the same run, goals printed beside:
//  1. a physics step of the full table (all rules, the predictor aimed at the cue ball) during a break,
//     against a raw Bullet world of the same bodies, sub-steps and motion clamping (Continuous balls);
//  2. the contact job over 100 000 headers (and 1 000 000, to show how the split scales with the work),
//     parallel against the same job run serially, once with the workers woken at every call and once
//     back to back, and against a fixed split over threads kept spinning, the machine's ceiling for the
//     job (its turns start once oneTBB's workers sleep, so the two sets of threads never share the cores);
//     then how many threads took part in each call, counted up to the worker count (`--contact-job` runs
//     only this part, for a profiler);
//  3. the predictor's cost per step (the table with the predictor minus the table without it).
// Five rounds; within a round the figure and its baseline take turns (25 steps each for the table, one
// call or twenty each for the contact job), so that a change in the machine's load moves both, and the ratio
// is taken per round (min / median / max printed).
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

#include "SpinningSplit.h"

#include <btBulletDynamicsCommon.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A goal on a figure's median, printed beside it.
void Goal(const char* what, Figures f, bool atMost, double bound) {
    const bool met = atMost ? f.median <= bound : f.median >= bound;
    std::printf("  goal: %s median %s %.2f: %.2f, %s\n", what, atMost ? "<=" : ">=", bound, f.median,
                met ? "met" : "NOT met");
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

// The table during a break, one physics step at a time.
class TableBreak {
public:
    explicit TableBreak(bool predictor) : _runtime(std::make_unique<Engine::ManualClock>()) {
        Engine::PhysicsWorld::Install(_runtime);
        Engine::SceneLoader::Instantiate(_runtime,
                                         *_runtime.assets().LoadTemplate("templates/pool_table.json"));
        _runtime.RunFor(0.5, Step);
        _runtime.scene().FindObjectOfType<PathPredictorTrainingWheels>()->SetEnabled(predictor);
        // The cue stays aimed behind the cue ball's start, so the predictor keeps searching and casting.
        _runtime.scene().FindObjectOfType<DesktopCue>()->Shoot({0, 0, 1}, BreakSpeed);
    }
    void StepOnce() { _runtime.Step(Step); }

private:
    Engine::Runtime _runtime;
};

// The same bodies in a bare Bullet world, stepped in the same sub-steps, during the same break.
class RawBreak {
public:
    RawBreak() {
        const nlohmann::json table = TableJson();
        _world.setGravity({0, -9.81f, 0});
        _world.getDispatchInfo().m_allowedCcdPenetration = 1e-4f;
        AddStatics(table);
        btRigidBody* cueBall = AddBalls(table);
        for (int i = 0; i < 25; ++i)
            StepOnce();
        cueBall->activate(true);
        cueBall->setLinearVelocity({0, 0, BreakSpeed});
    }
    ~RawBreak() {
        for (auto& b : _bodies)
            _world.removeRigidBody(b.get());
    }
    void StepOnce() {
        for (int s = 0; s < _subSteps; ++s)
            _world.stepSimulation(_sub, 0);
    }

private:
    // Friction and rolling friction as the table's materials give them.
    static nlohmann::json Material(const char* name) {
        std::ifstream in(Engine::AssetDatabase::DefaultRoot() / "materials/physics" / name);
        return nlohmann::json::parse(in)["fields"];
    }
    btRigidBody* AddBody(std::unique_ptr<btCollisionShape> shape, btVector3 at, float mass, float friction,
                         float rolling, float bounce) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        _states.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, _states.back().get(), shape.get(), inertia);
        info.m_friction = friction;
        info.m_rollingFriction = rolling;
        info.m_restitution = bounce;
        _bodies.push_back(std::make_unique<btRigidBody>(info));
        _world.addRigidBody(_bodies.back().get());
        _shapes.push_back(std::move(shape));
        return _bodies.back().get();
    }
    // The slate, the cushions' beds, the cushions and the pocket liners.
    void AddStatics(const nlohmann::json& table) {
        const auto cloth = Material("cloth.json"), cushion = Material("cushion.json");
        {
            const auto& box = Fields(Child(table, "Slate"), "Engine.BoxCollider");
            AddBody(std::make_unique<btBoxShape>(V(box["size"]) * 0.5f), V(box["center"]), 0,
                    cloth["friction"], cloth["rollingFriction"], 0);
        }
        for (const auto& c : Child(table, "CushionBeds")["children"]) {
            const auto& box = Fields(c, "Engine.BoxCollider");
            AddBody(std::make_unique<btBoxShape>(V(box["size"]) * 0.5f), V(c["transform"]["position"]), 0,
                    cloth["friction"], cloth["rollingFriction"], 0);
        }
        for (const char* group : {"Cushions", "PocketLiners"})
            for (const auto& c : Child(table, group)["children"]) {
                const auto& box = Fields(c, "Engine.BoxCollider");
                const btVector3 centre = V(c["transform"]["position"]) +
                                         (box.contains("center") ? V(box["center"]) : btVector3(0, 0, 0));
                AddBody(std::make_unique<btBoxShape>(V(box["size"]) * 0.5f), centre, 0, cushion["friction"],
                        0, cushion["bounciness"]);
            }
    }
    // The balls; returns the cue ball.
    btRigidBody* AddBalls(const nlohmann::json& table) {
        const auto ball = Material("ball.json");
        btRigidBody* cueBall = nullptr;
        for (const auto& b : Child(table, "Balls")["children"]) {
            btRigidBody* body =
                AddBody(std::make_unique<btSphereShape>(0.028575f), V(b["transform"]["position"]), 0.17f,
                        ball["friction"], 0, ball["bounciness"]);
            body->setDamping(0, 1.0f - std::exp(-0.05f));
            body->setSleepingThresholds(0.01f, 0.05f);
            // Continuous balls: Bullet's motion clamping as the world sets it up for a table without stopping
            // triggers (moves longer than a sphere 1 mm inside the ball are swept with it), and its costs.
            if (Fields(b, "Engine.Rigidbody").value("collisionDetectionMode", "Discrete") == "Continuous") {
                body->setCcdMotionThreshold(0.028575f - 0.001f);
                body->setCcdSweptSphereRadius(0.028575f - 0.001f);
            }
            if (b["name"] == "BallCue")
                cueBall = body;
        }
        return cueBall;
    }
    const int _subSteps = static_cast<int>(std::ceil(Step / (1.0f / 240.0f) - 1e-4f));
    const float _sub = Step / static_cast<float>(_subSteps);
    btDefaultCollisionConfiguration _config;
    btCollisionDispatcher _dispatcher{&_config};
    btDbvtBroadphase _broadphase;
    btSequentialImpulseConstraintSolver _solver;
    // Without predictive contacts, as the engine's world.
    struct ClampingWorld : btDiscreteDynamicsWorld {
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
        void createPredictiveContacts(btScalar) override {}
    };
    ClampingWorld _world{&_dispatcher, &_broadphase, &_solver, &_config};
    std::vector<std::unique_ptr<btCollisionShape>> _shapes;
    std::vector<std::unique_ptr<btRigidBody>> _bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> _states;
};

// Seconds per physics step of the raw world, the table, and the table without the predictor, over one
// break. The three take turns every few steps, so that a change in the machine's load falls on all three.
struct RoundTimes {
    double raw = 0, table = 0, bare = 0;
};
RoundTimes BreakRound() {
    RawBreak raw;
    TableBreak table(true), bare(false);
    RoundTimes t;
    constexpr int Turn =
        25; // long enough that the worlds do not evict each other from the caches at every turn
    auto time = [](auto& world, double& total) {
        const auto start = Clock::now();
        for (int i = 0; i < Turn; ++i)
            world.StepOnce();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (int step = 0; step < StepsPerBreak; step += Turn) {
        time(raw, t.raw);
        time(table, t.table);
        time(bare, t.bare);
    }
    t.raw /= StepsPerBreak;
    t.table /= StepsPerBreak;
    t.bare /= StepsPerBreak;
    return t;
}

// Contact headers, one begun pair of two points each.
struct ManyHeaders {
    explicit ManyHeaders(int n) : count(n), headers(n, Engine::Allocator::Persistent) {
        points.resize(2 * static_cast<size_t>(n));
        pairs.resize(static_cast<size_t>(n));
        for (int i = 0; i < count; ++i) {
            points[2 * i] = {{}, {1, 0, 0}, 0, 0};
            points[2 * i + 1] = {{}, {0, 0, 1}, 0, 0};
            pairs[i] = {1, 2, true, 2, &points[2 * i]};
            headers[i] = {static_cast<uint64_t>(i + 1), 0, 1, &pairs[i]};
        }
    }
    int count;
    std::vector<Engine::ContactPairPoint> points;
    std::vector<Engine::ContactPair> pairs;
    Engine::NativeArray<Engine::ContactPairHeader> headers;
};

// AddForceJob that also counts the threads taking part in a call (each thread once per generation).
struct CountingJob {
    Engine::NativeArray<Engine::ContactPairHeader>::ReadOnly headers;
    Engine::NativeArray<JobResultStruct>* results;
    std::atomic<int>* generation;
    std::atomic<int>* taking;
    void Execute(int index) const {
        thread_local int seen = -1;
        if (index % LowLevelRailBounce::BatchSize == 0) {
            const int now = generation->load(std::memory_order_relaxed);
            if (seen != now) {
                seen = now;
                taking->fetch_add(1, std::memory_order_relaxed);
            }
        }
        AddForceJob{headers, results}.Execute(index);
    }
};

// Threads of this process, other than the calling one, that are running or ready to run (state R): oneTBB's
// workers spin for a while after a job before they sleep, and a figure taken meanwhile shares the cores
// with them.
int OtherRunningThreads() {
    int running = 0;
    const std::string self = std::to_string(static_cast<long>(::gettid()));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "tid (name) S ...": the state follows the name's closing parenthesis, which may hold spaces.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R')
            ++running;
    }
    return running;
}

// Waits until every other thread sleeps, at most 100 ms; says whether they did. The waits are kept in
// `waited` (seconds), to show how long the workers spin after a job.
bool WaitForOtherThreadsToSleep(std::vector<double>* waited = nullptr) {
    const auto start = Clock::now();
    while (OtherRunningThreads() != 0) {
        if (Clock::now() - start > std::chrono::milliseconds(100))
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (waited)
        waited->push_back(std::chrono::duration<double>(Clock::now() - start).count());
    return true;
}

// Per round of the contact job: each run's mean call (seconds) and the speed-ups between them.
struct ContactRounds {
    std::vector<double> serial, parallel, split, speedUps, splitSpeedUps, ofSplit;
};

void PrintContactRounds(int count, int block, const ContactRounds& r, const std::vector<double>& waits,
                        int busyTurns) {
    std::printf("contact job, %d headers, turns of %d\n", count, block);
    Print("  serial", Spread(r.serial), "ms", 1e3);
    Print("  parallel", Spread(r.parallel), "ms", 1e3);
    Print("  fixed split, threads spinning", Spread(r.split), "ms", 1e3);
    Print("  speed-up, per round", Spread(r.speedUps), "x", 1);
    Print("  fixed split's speed-up, per round", Spread(r.splitSpeedUps), "x", 1);
    Print("  parallel's speed / fixed split's, per round", Spread(r.ofSplit), "x", 1);
    if (count >= 100000)
        Goal(block == 1 ? "cold, parallel / fixed split" : "back to back, parallel / fixed split",
             Spread(r.ofSplit), false, block == 1 ? 0.7 : 0.9);
    if (!waits.empty())
        Print("  wait for the workers to sleep, per turn", Spread(waits), "ms", 1e3);
    if (busyTurns != 0)
        std::printf("  fixed split: %d turns began with other threads still running after 100 ms\n",
                    busyTurns);
}

// How many threads (the waiting one included) ran batches of a parallel call, over turns like the timed
// ones: the same job through the job system, each batch noting its thread.
template <class View>
void PrintThreadsTakingPart(const View& view, Engine::NativeArray<JobResultStruct>& results, int count,
                            int block, const std::function<double()>& serial) {
    const int workers = Engine::Jobs::WorkerCount();
    std::atomic<int> generation{0}, taking{0};
    std::vector<int> histogram(static_cast<size_t>(workers) + 1);
    CountingJob counted{view, &results, &generation, &taking};
    for (int rep = 0; rep < 100; rep += block) {
        WaitForOtherThreadsToSleep(); // as in the timed turns, a block starts with the workers asleep
        for (int i = 0; i < block; ++i)
            serial();
        for (int i = 0; i < block; ++i) {
            generation.fetch_add(1);
            taking.store(0);
            Engine::Jobs::Schedule(counted, count, LowLevelRailBounce::BatchSize).Complete();
            ++histogram[static_cast<size_t>(std::min(taking.load(), workers))];
        }
    }
    std::printf("  threads taking part, calls of 100:");
    for (int t = 1; t <= workers; ++t)
        std::printf(" %d: %d", t, histogram[static_cast<size_t>(t)]);
    std::printf("\n");
}

// The three runs take turns in blocks of `block` calls, `Runs` rounds of them.
struct ContactRuns {
    std::function<double()> serial, parallel, fixedSplit; // each returns its call's seconds
};

ContactRounds TimeContactRounds(int count, int block, const ContactRuns& runs, Bench::SpinningSplit& split,
                                std::vector<double>& waits, int& busyTurns) {
    ContactRounds rounds;
    const int reps = std::clamp(2000000 / count, 20, 2000);
    for (int run = 0; run < Runs; ++run) {
        double serialTotal = 0, parallelTotal = 0, splitTotal = 0;
        for (int rep = 0; rep < reps; rep += block) {
            for (int i = 0; i < block; ++i)
                serialTotal += runs.serial();
            for (int i = 0; i < block; ++i)
                parallelTotal += runs.parallel();
            // The fixed split starts once oneTBB's workers sleep, so that its threads have the cores to
            // themselves, and gets the data as the parallel run does: just touched by the main thread.
            if (!WaitForOtherThreadsToSleep(&waits))
                ++busyTurns;
            for (int i = 0; i < block; ++i)
                runs.serial();
            split.Wake();
            for (int i = 0; i < block; ++i)
                splitTotal += runs.fixedSplit();
            split.Park();
        }
        const int done = (reps + block - 1) / block * block;
        rounds.serial.push_back(serialTotal / done);
        rounds.parallel.push_back(parallelTotal / done);
        rounds.split.push_back(splitTotal / done);
        rounds.speedUps.push_back(serialTotal / parallelTotal);
        rounds.splitSpeedUps.push_back(serialTotal / splitTotal);
        rounds.ofSplit.push_back(splitTotal / parallelTotal);
    }
    return rounds;
}

// The contact job over `count` headers: the rule's parallel job against the same job run serially on the
// same data, and against the fixed split (SpinningSplit.h). Within a round the three take turns in blocks of
// `block` calls: a block of 1 wakes the workers at every call (a serial run lies between two parallel ones,
// as a physics step lies between two contact events), a longer block shows the steady state of back-to-back
// calls.
void ContactJob(int count, int block) {
    ManyHeaders many(count);
    const auto view = many.headers.AsReadOnly(count);
    Engine::NativeArray<JobResultStruct> serialResults(count, Engine::Allocator::Persistent);
    Engine::NativeArray<JobResultStruct> splitResults(count, Engine::Allocator::Persistent);
    // The serial baseline is the same job on the same data, its Execute inlined in a loop as each batch
    // of the parallel run has it.
    auto serial = [&] {
        const auto start = Clock::now();
        const AddForceJob job{view, &serialResults};
        for (int i = 0; i < count; ++i)
            job.Execute(i);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    auto& physics = Engine::PhysicsWorld::Install(runtime);
    auto& rule = runtime.scene().CreateObject("Table").AddComponent<LowLevelRailBounce>();
    rule.OnPhysicsContact(physics, view); // grows the results once, outside the timing
    (void)rule.result(0);
    auto parallel = [&] {
        const auto start = Clock::now();
        rule.OnPhysicsContact(physics, view);
        (void)rule.result(0); // waits for the job
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    Bench::SpinningSplit split(Engine::Jobs::WorkerCount());
    const AddForceJob splitJob{view, &splitResults};
    auto fixedSplit = [&] {
        const auto start = Clock::now();
        split.Run(count, LowLevelRailBounce::BatchSize, [&splitJob](int begin, int end) {
            for (int i = begin; i != end; ++i)
                splitJob.Execute(i);
        });
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> waits;
    int busyTurns = 0; // fixed-split turns started while other threads of the process still ran
    const ContactRounds rounds =
        TimeContactRounds(count, block, {serial, parallel, fixedSplit}, split, waits, busyTurns);
    PrintContactRounds(count, block, rounds, waits, busyTurns);
    PrintThreadsTakingPart(view, splitResults, count, block, serial);
}

// The most contact headers that one physics step of the table's break raises.
int BreakHeaderCount() {
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    auto& physics = Engine::PhysicsWorld::Install(runtime);
    Engine::SceneLoader::Instantiate(runtime, *runtime.assets().LoadTemplate("templates/pool_table.json"));
    int most = 0;
    physics.contactEvent.AddListener([&](Engine::PhysicsWorld&, Engine::PhysicsWorld::ContactHeaders h) {
        most = std::max(most, static_cast<int>(h.Length()));
    });
    runtime.RunFor(0.5, Step);
    runtime.scene().FindObjectOfType<DesktopCue>()->Shoot({0, 0, 1}, BreakSpeed);
    runtime.RunFor(3, Step);
    return std::max(most, 1);
}

} // namespace

int main(int argc, char** argv) {
    // --contact-job: only the contact job figures (for profiling it alone).
    const bool contactOnly = argc > 1 && std::string(argv[1]) == "--contact-job";
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come, also into a file
    Lumora::RegisterTablePhysicsTypes();
    Lumora::RegisterPocketTypes();

    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, f))
            std::printf("load average at start: %s", line);
        std::fclose(f);
    }
    if (!contactOnly) {
        std::vector<double> rawRuns, tableRuns, bareRuns, ratioRuns, predictorRuns;
        for (int run = 0; run < Runs; ++run) {
            const RoundTimes t = BreakRound();
            rawRuns.push_back(t.raw);
            tableRuns.push_back(t.table);
            bareRuns.push_back(t.bare);
            ratioRuns.push_back(tableRuns.back() / rawRuns.back());
            predictorRuns.push_back(tableRuns.back() - bareRuns.back());
        }
        Print("raw Bullet step (same bodies, sub-steps)", Spread(rawRuns), "us", 1e6);
        Print("table step, all rules and the predictor", Spread(tableRuns), "us", 1e6);
        Print("table step without the predictor", Spread(bareRuns), "us", 1e6);
        Print("table / raw Bullet, per round", Spread(ratioRuns), "x", 1);
        Goal("table / raw Bullet", Spread(ratioRuns), true, 1.25);
        Print("predictor per step, per round", Spread(predictorRuns), "us", 1e6);
    }
    const int breakHeaders = BreakHeaderCount();
    std::printf("contact headers of a real break: at most %d in a step\n", breakHeaders);
    for (int count : {breakHeaders, 100000, 1000000})
        for (int block : {1, 20})
            ContactJob(count, block);
    const int workers = Engine::Jobs::WorkerCount();
    std::printf("speed-up goal: >= 0.6 x cores = %.1f on %d workers\n", 0.6 * workers, workers);
    return 0;
}
