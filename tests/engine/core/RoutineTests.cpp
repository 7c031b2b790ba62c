#include "TestBehaviours.h"

#include "engine/core/Scene.h"
#include "engine/core/Time.h"

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;

namespace {

class Waiter : public Behaviour {
public:
    Routine Scaled(float seconds) {
        trace.push_back("start");
        co_await WaitSeconds{seconds};
        trace.push_back("scaled@" + std::to_string(static_cast<int>(Time::time() * 100 + 0.5)));
    }
    Routine Real(float seconds) {
        co_await WaitRealtime{seconds};
        trace.push_back("real@" + std::to_string(static_cast<int>(Time::realtimeSinceStartup() * 100 + 0.5)));
    }
    Routine EveryFrame() {
        for (;;) {
            trace.push_back("tick" + std::to_string(Time::frameCount()));
            co_await NextFrame{};
        }
    }
    Routine Throwing() {
        co_await NextFrame{};
        throw std::runtime_error("routine broke");
    }
    Routine StopsItself() {
        trace.push_back("self");
        co_await NextFrame{};
        StopAllRoutines();
        trace.push_back("after stop");
        co_await NextFrame{};
        trace.push_back("never");
    }
    std::vector<std::string> trace;
};

class RoutineFixture : public CoreFixture {
protected:
    Waiter& MakeWaiter(const char* name = "W") { return scene().CreateObject(name).AddComponent<Waiter>(); }
};

} // namespace

TEST_F(RoutineFixture, FirstStepRunsInsideTheCall) {
    Waiter& w = MakeWaiter();
    RoutineHandle h = w.StartRoutine(w.Scaled(1), "Scaled");
    EXPECT_THAT(w.trace, ElementsAre("start"));
    EXPECT_TRUE(h.IsRunning());
    EXPECT_EQ(h.ToString(), fmt::format("Routine#{0} Scaled", h.Id()));
}

TEST_F(RoutineFixture, ScaledAndRealWaitsUnderTimeScale) {
    struct Case {
        float scale;
        std::vector<std::string> expected;
    };
    // 10 frames of 0.1 s real time; waits of 0.3 s.
    for (const Case& c : {Case{1.0f, {"scaled@30", "real@30"}}, Case{0.5f, {"real@30", "scaled@30"}},
                          Case{0.0f, {"real@30"}}}) {
        Runtime rt(std::make_unique<ManualClock>());
        rt.time().timeScale = c.scale;
        Waiter& w = rt.scene().CreateObject("W").AddComponent<Waiter>();
        w.StartRoutine(w.Scaled(0.3f));
        w.StartRoutine(w.Real(0.3f));
        w.trace.clear();
        rt.RunFrames(10, 0.1);
        EXPECT_EQ(w.trace, c.expected) << "time scale " << c.scale;
    }
}

TEST_F(RoutineFixture, NextFrameResumesOncePerFrame) {
    Waiter& w = MakeWaiter();
    w.StartRoutine(w.EveryFrame());
    Frames(2);
    EXPECT_THAT(w.trace, ElementsAre("tick0", "tick1", "tick2"));
}

TEST_F(RoutineFixture, StopOneAndStopAll) {
    Waiter& w = MakeWaiter();
    RoutineHandle a = w.StartRoutine(w.EveryFrame(), "A");
    RoutineHandle b = w.StartRoutine(w.Scaled(5));
    w.StopRoutine(a);
    EXPECT_FALSE(a.IsRunning());
    EXPECT_TRUE(b.IsRunning());
    w.StopAllRoutines();
    EXPECT_FALSE(b.IsRunning());
    w.trace.clear();
    Frames(3);
    EXPECT_TRUE(w.trace.empty());
}

TEST_F(RoutineFixture, RoutinesEndWithTheirBehaviourOrDeactivationButNotDisable) {
    Waiter& w = MakeWaiter();
    RoutineHandle h = w.StartRoutine(w.EveryFrame());
    w.SetEnabled(false);
    Frame();
    EXPECT_TRUE(h.IsRunning()) << "disabling the behaviour alone keeps its routines";
    w.sceneObject().SetActive(false);
    EXPECT_FALSE(h.IsRunning());

    Waiter& v = MakeWaiter("V");
    RoutineHandle g = v.StartRoutine(v.EveryFrame());
    Destroy(v.sceneObject());
    Frame();
    EXPECT_FALSE(g.IsRunning());
}

TEST_F(RoutineFixture, ThrowingRoutineIsLoggedAndEnds) {
    Waiter& w = MakeWaiter();
    RoutineHandle h = w.StartRoutine(w.Throwing(), "Throwing");
    Frames(2);
    EXPECT_FALSE(h.IsRunning());
    EXPECT_TRUE(log.Contains(LogLevel::Error, fmt::format("{0} on 'W' failed in routine {1}: routine broke",
                                                          w.TypeName(), h.ToString())))
        << ::testing::PrintToString(log.Messages());
}

TEST_F(RoutineFixture, RoutineThatStopsItselfFinishesItsStep) {
    Waiter& w = MakeWaiter();
    RoutineHandle h = w.StartRoutine(w.StopsItself());
    Frames(3);
    EXPECT_THAT(w.trace, ElementsAre("self", "after stop"));
    EXPECT_FALSE(h.IsRunning());
}
