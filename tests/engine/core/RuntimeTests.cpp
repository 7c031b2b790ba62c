/*
 * Drives runtimes frame by frame and checks what a frame does with time, routines, services,
 * physics steps and stop requests. Apart from the real-time test, frame lengths are given as
 * numbers, so the expected stamps and step counts can be worked out by hand. Behaviours, services
 * and the fake physics backend write into one shared log, Calls(), and tests compare its order
 * after clearing out what setup left there. Static calls such as Time::deltaTime() answer for the
 * runtime whose frame or load is in progress, which is why they are made from services and
 * behaviours.
 */
#include "TestBehaviours.h"

#include "engine/core/runtime/PhysicsBackend.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Time.h"

#include <atomic>
#include <chrono>
#include <limits>

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;
using Json = nlohmann::json;
using Slot = RuntimeService::Slot;

namespace {

// In nlohmann braces, a list made up of [string, value] pairs becomes an object and any other list
// an array. The extra braces around an object are what make it a one-element list, so dropping a
// pair changes the shape of the scene.
const Json TickerScene = {{"objects", {{{"name", "T"}, {"components", {{{"type", "CoreTest.Ticker"}}}}}}}};

// The component type is looked up by the name in the JSON, so RegisterTestTypes() has to run
// first. at(0) throws if no root was loaded, while the component pointer is dereferenced
// unchecked. The returned reference points into the runtime's scene and must not outlive that
// runtime.
Ticker& LoadTicker(Runtime& runtime) {
    return *SceneLoader::LoadSceneJson(runtime, TickerScene, "ticker.json").at(0)->GetComponent<Ticker>();
}

// ---- one runtime per scene ----

TEST(TwoRuntimesTest, RoutinesAndLoadsAdvanceEachOnItsOwnClock) {
    RegisterTestTypes();
    Runtime a(std::make_unique<ManualClock>());
    Runtime b(std::make_unique<ManualClock>());
    // Each 0.05 s step adds 0.025 s of game time to b and 0.05 s to a, so after four frames a
    // stands at 200 ms and b at 100 ms.
    b.time().timeScale = 0.5f;
    Ticker& ta = LoadTicker(a);
    Ticker* tb = nullptr;
    // 24 frames take a to 1.2 s and b to 0.6 s. The next ticks would come at 1.25 s and 0.725 s,
    // so a has five and b two.
    for (int frame = 1; frame <= 24; ++frame) {
        a.Step(0.05);
        b.Step(0.05);
        if (frame == 4)
            tb = &LoadTicker(b); // a load between frames reads its own runtime
    }
    EXPECT_EQ(ta.created, "0@0");
    // Started in frame 1 (0.05 s), due every 0.2 s of game time.
    EXPECT_THAT(ta.ticks, ElementsAre("250@5", "450@9", "650@13", "850@17", "1050@21"));
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->created, "100@4") << "b's game time runs at half speed";
    // Started in b's frame 5 (0.125 s).
    EXPECT_THAT(tb->ticks, ElementsAre("325@13", "525@21"));
    EXPECT_EQ(a.routines().Count(), 1u);
    EXPECT_EQ(b.routines().Count(), 1u) << "each routine lives in its own runtime's scheduler";
}

// The service runs inside a's frame, so a is active when b's scene gets built. Ticker::Stamp()
// reads the active runtime, and the three stamps show the switch: a at 250 ms, b at the 300 ms it
// was stepped to beforehand, then a again.
TEST(TwoRuntimesTest, ALoadIntoAnotherRuntimeDuringAFrameNestsAndRestores) {
    RegisterTestTypes();
    Runtime a(std::make_unique<ManualClock>());
    Runtime b(std::make_unique<ManualClock>());
    b.Step(0.3);
    Ticker* loaded = nullptr;
    std::string before, after;
    a.AddService(Slot::Update, [&](Runtime&) {
        before = Ticker::Stamp();
        loaded = &LoadTicker(b);
        after = Ticker::Stamp();
    });
    a.Step(0.25);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->created, "300@1") << "the load answers for b";
    EXPECT_EQ(before, "250@1");
    EXPECT_EQ(after, "250@1") << "a is active again once the load is over";
    EXPECT_EQ(&loaded->runtime(), &b);
    EXPECT_EQ(Runtime::Active(), nullptr) << "nothing is active between frames";
}

// Both runtimes run one routine of the same kind, so a handle that asked the wrong scheduler could
// look right by chance. Stopping b's routines first tells the two apart.
TEST(TwoRuntimesTest, RoutineHandlesAskTheirOwnersRuntime) {
    RegisterTestTypes();
    Runtime a(std::make_unique<ManualClock>());
    Runtime b(std::make_unique<ManualClock>());
    Ticker& ta = LoadTicker(a);
    Ticker& tb = LoadTicker(b);
    a.Step(0.05);
    b.Step(0.05);
    auto running = ta.RunningRoutines();
    ASSERT_EQ(running.size(), 1u);
    RoutineHandle handle = running[0];
    EXPECT_TRUE(handle.IsRunning());
    tb.StopAllRoutines();
    EXPECT_TRUE(handle.IsRunning()) << "stopping b's routines leaves a's alone";
    ta.StopRoutine(handle);
    EXPECT_FALSE(handle.IsRunning());
}

// The runtime exists and has finished a frame, yet no frame is in progress, so the static calls
// have no runtime to answer for and end the process. EXPECT_DEATH runs the statement in a child
// process and matches its error output against a regular expression, hence the escaped
// parentheses.
TEST(FacadeDeathTest, TimeOutsideAFrameNamesTheCallAndTheWayOut) {
    RegisterTestTypes();
    Runtime runtime(std::make_unique<ManualClock>());
    runtime.Step(0.02);
    EXPECT_DEATH(Time::time(), "Time::time\\(\\) asked for outside a frame.*runtime.time\\(\\)");
    EXPECT_DEATH(Application::Quit(), "Application::Quit\\(\\) asked for outside a frame");
}

// ---- services at the slots of a frame ----

class FakePhysics : public PhysicsBackend {
public:
    // Records the step length next to the delta that Time reports inside the step, so a test can
    // tell the fixed delta from the frame's. Rounding to whole milliseconds hides float noise:
    // 0.02f becomes 20.
    void Simulate(float dt) override {
        Calls().Add("Simulate " + std::to_string(std::lround(dt * 1000)) + " delta " +
                    std::to_string(std::lround(Time::deltaTime() * 1000)));
    }
    void DispatchEvents() override { Calls().Add("Dispatch"); }
};

// Entries carry no object name, so two steppers in a scene show up as two equal entries in a row.
class Stepper : public Behaviour {
public:
    void OnPhysicsStep() override { Calls().Add("OnPhysicsStep"); }
    void OnUpdate() override { Calls().Add("OnUpdate"); }
    void OnDestroy() override { Calls().Add("OnDestroy"); }
    // Waits before it records, so starting it leaves no entry and the first "routine" comes from a
    // later frame.
    Routine EveryFrame() {
        for (;;) {
            co_await NextFrame{};
            Calls().Add("routine");
        }
    }
};

class ServiceFixture : public CoreFixture {
protected:
    void AddRecorders(Runtime& target) {
        // The loop below counts down from index 5, so it has to follow the size of this table.
        // Each recorder copies the name pointer, which stays valid after the function returns
        // because it points at a string literal.
        const std::pair<Slot, const char*> slots[] = {
            {Slot::Input, "Input"},       {Slot::FixedStep, "FixedStep"}, {Slot::Update, "Update"},
            {Slot::Routines, "Routines"}, {Slot::Destroys, "Destroys"},   {Slot::Present, "Present"}};
        // Registered back to front: the slot, not the registration order, decides when a service runs.
        for (int i = 5; i >= 0; --i)
            target.AddService(slots[i].first, [name = slots[i].second](Runtime&) { Calls().Add(name); });
    }
};

// Two steppers live through frame 2, whose 0.02 s hold one fixed step, so the physics and update
// callbacks appear twice and the routine once. Destroy(doomed) is called in the Update slot, but
// OnDestroy comes after the routines, just ahead of the Destroys slot.
TEST_F(ServiceFixture, EachSlotRunsAtItsPlaceInTheFrame) {
    Stepper& stepper = scene().CreateObject("S").AddComponent<Stepper>();
    SceneObject& doomed = scene().CreateObject("D");
    doomed.AddComponent<Stepper>();
    AddRecorders(runtime);
    runtime.AddService(Slot::Update, [&](Runtime&) {
        if (runtime.time().frameCount == 2)
            Destroy(doomed);
    });
    Frame(0.02);
    stepper.StartRoutine(stepper.EveryFrame());
    Calls().Clear();
    Frame(0.02);
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Input", "OnPhysicsStep", "OnPhysicsStep", "FixedStep", "OnUpdate", "OnUpdate",
                            "Update", "routine", "Routines", "OnDestroy", "Destroys", "Present"));

    Runtime editor(std::make_unique<ManualClock>(), Runtime::Mode::Edit);
    AddRecorders(editor);
    Calls().Clear();
    editor.Step(0.02);
    EXPECT_THAT(Calls().Calls(), ElementsAre("Input", "Destroys", "Present"))
        << "an edited scene does not play";
}

// A frame of 0.05 s holds two steps of 0.02 s. Each step runs OnPhysicsStep, Simulate and
// DispatchEvents before the next one begins, and OnUpdate follows once after the last.
TEST_F(ServiceFixture, ThePhysicsBackendStepsAfterOnPhysicsStepWithTheFixedDelta) {
    scene().CreateObject("S").AddComponent<Stepper>();
    runtime.AddService(std::make_unique<FakePhysics>());
    Frame(0.02); // OnStart
    Calls().Clear();
    Frame(0.05);
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("OnPhysicsStep", "Simulate 20 delta 20", "Dispatch", "OnPhysicsStep",
                            "Simulate 20 delta 20", "Dispatch", "OnUpdate"));
    Calls().Clear();
    Frame(0.05); // 0.01 left over + 0.05: three steps
    EXPECT_EQ(std::count(Calls().Calls().begin(), Calls().Calls().end(), "Dispatch"), 3);
}

TEST_F(ServiceFixture, AServiceRemovedDuringItsOwnSlotRunsNoMore) {
    int runs = 0;
    // The lambda captures self by reference, so it sees the address stored after AddService
    // returns, in time for frame 1. The removal happens inside the service's own call, and the
    // lambda uses none of its captures afterwards.
    RuntimeService* self = nullptr;
    self = &runtime.AddService(Slot::Update, [&](Runtime& r) {
        ++runs;
        r.RemoveService(*self);
    });
    int others = 0;
    runtime.AddService(Slot::Update, [&](Runtime&) { ++others; });
    Frames(3);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(others, 3) << "the service after the removed one still runs";
}

// ---- Run ----

TEST(RunTest, RunStopsAtTheFirstLimitReached) {
    // quitAt and stopAt are compared with frameCount in the Update slot, where the first frame is
    // 1, so 0 means the request is not made. expectedFrames includes the frame in which the
    // request came.
    struct Case {
        const char* what;
        std::optional<long> frames;
        std::optional<double> seconds;
        int quitAt, stopAt;
        long expectedFrames;
        Runtime::StopReason reason;
    };
    // fps 4: frames of 0.25 s, exact in binary.
    const Case cases[] = {
        {"frame limit", 7, std::nullopt, 0, 0, 7, Runtime::StopReason::Frames},
        {"game time limit", std::nullopt, 2.0, 0, 0, 8, Runtime::StopReason::Seconds},
        {"a quit request", 100, std::nullopt, 3, 0, 3, Runtime::StopReason::Quit},
        {"the stop flag", 100, std::nullopt, 0, 2, 2, Runtime::StopReason::Stopped},
    };
    for (const Case& c : cases) {
        // A new runtime for each case, because game time and a quit request belong to the runtime
        // and would carry over.
        Runtime fresh(std::make_unique<ManualClock>());
        std::atomic<bool> stop{false};
        fresh.AddService(Slot::Update, [&](Runtime& r) {
            if (static_cast<int>(r.time().frameCount) == c.quitAt)
                Application::Quit();
            if (static_cast<int>(r.time().frameCount) == c.stopAt)
                stop = true;
        });
        Runtime::RunOptions options;
        options.fps = 4;
        options.fast = true;
        options.frames = c.frames;
        options.seconds = c.seconds;
        // Handed over by address, so the flag has to outlive Run. In the two request cases the
        // limit of 100 frames makes a missed request end in a wrong result instead of an endless
        // test.
        options.stop = &stop;
        Runtime::RunResult result = fresh.Run(options);
        EXPECT_EQ(result.frames, c.expectedFrames) << c.what;
        EXPECT_EQ(result.reason, c.reason) << c.what;
        EXPECT_DOUBLE_EQ(fresh.time().time, 0.25 * static_cast<double>(c.expectedFrames)) << c.what;
    }
}

// A time scale past what the machine can step slows the game down instead of piling up fixed steps without
// end (1e30 never ended, NaN stepped nothing and turned game time to NaN).
TEST(RunTest, AFrameRunsABoundedNumberOfPhysicsStepsWhateverTheScale) {
    const struct {
        const char* what;
        float scale;
    } cases[] = {
        {"the largest scale allowed", Time::MaximumTimeScale},
        {"a scale no option lets through", 1e30f},
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime runtime(std::make_unique<ManualClock>());
        int steps = 0;
        runtime.AddService(Slot::FixedStep, [&](Runtime&) { ++steps; });
        // Written straight to the field, since Time::SetTimeScale rejects NaN and values above the
        // maximum. This way the frame's own limit is what gets tested.
        runtime.time().timeScale = c.scale;
        const int bound = runtime.time().maximumStepsPerFrame;
        // Game time is cut to the same amount as the steps. With time advancing by the whole
        // scaled frame, the clock would run ahead of the physics.
        const double most = bound * static_cast<double>(runtime.time().fixedDeltaTime);
        runtime.Step(1.0 / 60);
        EXPECT_EQ(steps, bound);
        EXPECT_NEAR(runtime.time().time, most, 1e-9);
        runtime.Step(1.0 / 60);
        EXPECT_LE(steps, 2 * bound);
        EXPECT_NEAR(runtime.time().time, 2 * most, 1e-9);
    }
}

// A stop request (Ctrl-C, SIGTERM) does not wait for the frame's remaining physics steps.
TEST(RunTest, TheStopFlagIsHonouredBetweenPhysicsSteps) {
    Runtime runtime(std::make_unique<ManualClock>());
    std::atomic<bool> stop{false};
    int steps = 0;
    // The 25 s would hold far more than three steps, so a count of 3 shows that the flag is read
    // between steps. The frame that was broken off still counts as one.
    runtime.AddService(Slot::FixedStep, [&](Runtime&) {
        if (++steps == 3)
            stop = true;
    });
    runtime.time().timeScale = 100; // 25 s of game time in a frame of 1/4 s
    Runtime::RunOptions options;
    options.fps = 4;
    options.fast = true;
    options.frames = 10;
    options.stop = &stop;
    const Runtime::RunResult result = runtime.Run(options);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(result.frames, 1);
    EXPECT_EQ(result.reason, Runtime::StopReason::Stopped);
}

// SetTimeScale answers for the active runtime, so it is called from a service. The last check also
// shows that the service ran, as the scale would otherwise still be 1.
TEST(TimeTest, TheTimeScaleIsANumberInItsRange) {
    Runtime runtime(std::make_unique<ManualClock>());
    runtime.AddService(Slot::Update, [](Runtime&) {
        for (float bad : {-1.0f, Time::MaximumTimeScale * 2, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()})
            EXPECT_THROW(Time::SetTimeScale(bad), ArgumentOutOfRangeError) << bad;
        Time::SetTimeScale(Time::MaximumTimeScale);
    });
    runtime.Step(0.001);
    EXPECT_EQ(runtime.time().timeScale, Time::MaximumTimeScale);
}

// With the default clock and without the fast option, Run waits between frames. There is no upper
// bound, as a busy machine can make frames late; 1 ms of slack covers timer rounding, so 24 ms
// still passes.
TEST(RunTest, RealTimeFramesWaitForTheirTurn) {
    Runtime runtime; // steady clock
    Runtime::RunOptions options;
    options.fps = 200;
    options.frames = 5;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runtime.Run(options).frames, 5);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 5 / 200.0 - 1e-3) << "five frames at 200 fps take at least 25 ms";
    EXPECT_GT(runtime.time().time, 0.0);
}

} // namespace
