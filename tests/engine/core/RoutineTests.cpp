/*
 * Checks when routines, coroutines started by a behaviour, run, resume, stop and are freed. The
 * helper behaviours append to a `trace` as their routines advance; tests start routines, step
 * frames by hand and compare the trace with the expected order. StartRoutine runs a routine up to
 * its first wait, so part of the trace exists before any frame, and some tests clear it first. The
 * later tests cover order within one frame, stopping and changes of time scale.
 */
#include "TestBehaviours.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Time.h"

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;

namespace {

class Waiter : public Behaviour {
public:
    Routine Scaled(float seconds) {
        trace.push_back("start");
        co_await WaitSeconds{seconds};
        // Game time in hundredths, rounded: 0.3 s becomes "scaled@30" whatever the real time is.
        // Real below stamps real time in the same way.
        trace.push_back("scaled@" + std::to_string(static_cast<int>(Time::time() * 100 + 0.5)));
    }
    Routine Real(float seconds) {
        co_await WaitRealtime{seconds};
        trace.push_back("real@" + std::to_string(static_cast<int>(Time::realtimeSinceStartup() * 100 + 0.5)));
    }
    Routine EveryFrame() {
        // Has no end of its own, so it runs until something stops it or its owner goes.
        for (;;) {
            trace.push_back("tick" + std::to_string(Time::frameCount()));
            co_await NextFrame{};
        }
    }
    Routine Throwing() {
        // Waits first so that the exception comes out of a step resumed by a frame, not out of
        // StartRoutine.
        co_await NextFrame{};
        throw std::runtime_error("routine broke");
    }
    Routine StopsItself() {
        trace.push_back("self");
        co_await NextFrame{};
        // Stopping from inside does not cut the running step short: the next line still runs, and
        // the wait after it is the point from which the routine does not come back.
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
    // At scale 0.5, 0.3 s of game time takes 0.6 s of real time, so the real wait ends first, yet
    // the scaled one is still stamped 30. At scale 0 game time stands still and the scaled wait
    // does not end within the ten frames.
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
        // Drops the "start" that Scaled recorded inside StartRoutine.
        w.trace.clear();
        rt.RunFrames(10, 0.1);
        EXPECT_EQ(w.trace, c.expected) << "time scale " << c.scale;
    }
}

TEST_F(RoutineFixture, NextFrameResumesOncePerFrame) {
    Waiter& w = MakeWaiter();
    w.StartRoutine(w.EveryFrame());
    Frames(2);
    // tick0 comes from the StartRoutine call, before the first frame; the two frames add one each.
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
    // Deactivating the object ends the routine inside the call, while Destroy below needs the
    // frame to finish first.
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

namespace {

// Marks `freed` when the routine's frame is destroyed.
struct FrameGuard {
    bool* freed;
    ~FrameGuard() { *freed = true; }
};

class Sequencer : public Behaviour {
public:
    // The label is taken by value so that the coroutine frame owns a copy. A reference to the
    // caller's temporary string would dangle once the routine had suspended.
    Routine Timed(std::string label, float seconds) {
        co_await WaitSeconds{seconds};
        trace.push_back(label);
    }
    Routine Real(std::string label, float seconds) {
        co_await WaitRealtime{seconds};
        trace.push_back(label);
    }
    Routine Next(std::string label) {
        co_await NextFrame{};
        trace.push_back(label);
    }
    Routine Until(std::string label, std::string after) {
        // The condition captures its own copy of `after` and looks the entry up in the trace, so
        // it turns true once another routine has recorded that label.
        WaitUntil wait{[this, after] { return std::find(trace.begin(), trace.end(), after) != trace.end(); }};
        co_await std::move(wait);
        trace.push_back(label);
    }
    // The victim comes as a pointer because its handle is assigned after this routine has started;
    // it is read when the wait is over.
    Routine Stopper(std::string label, float seconds, RoutineHandle* victim) {
        co_await WaitSeconds{seconds};
        trace.push_back(label);
        StopRoutine(*victim);
    }
    // Records `label` with the real time of the frame it resumes in, in hundredths.
    template <class Wait> Routine Stamped(Wait wait, std::string label) {
        co_await wait;
        long real = std::lround(sceneObject().scene().runtime().time().realtime * 100);
        trace.push_back(label + std::to_string(real));
    }
    Routine Guarded(bool* freed, float seconds) {
        // A local of the coroutine, so its destructor also runs when the suspended frame is
        // destroyed without resuming.
        FrameGuard guard{freed};
        co_await WaitSeconds{seconds};
        trace.push_back("guarded");
    }
    std::vector<std::string> trace;
};

class RoutineOrderFixture : public CoreFixture {
protected:
    Sequencer& Make() { return scene().CreateObject("S").AddComponent<Sequencer>(); }
};

} // namespace

// Routines due in the same frame resume in the order they were started, whatever they waited for and
// whenever their deadlines fell inside the frame; a WaitUntil sees what routines started before it did in
// that frame, and not what later ones did.
TEST_F(RoutineOrderFixture, DueInOneFrameResumeInStartOrder) {
    Sequencer& s = Make();
    s.StartRoutine(s.Timed("game 0.09", 0.09f));
    s.StartRoutine(s.Until("until after game 0.09", "game 0.09"));
    s.StartRoutine(s.Real("real 0.05", 0.05f));
    s.StartRoutine(s.Until("until after late", "late"));
    s.StartRoutine(s.Timed("game 0.01", 0.01f));
    s.StartRoutine(s.Next("next"));
    s.StartRoutine(s.Timed("late", 0.15f));
    // The deadlines 0.09, 0.05 and 0.01 all fall inside this frame, but the trace follows the
    // start order, not the deadlines. "late" is due at 0.15 and so waits for the second frame.
    Frame(0.1);
    EXPECT_THAT(s.trace, ElementsAre("game 0.09", "until after game 0.09", "real 0.05", "game 0.01", "next"));
    s.trace.clear();
    Frame(0.1);
    EXPECT_THAT(s.trace, ElementsAre("late")) << "the condition was asked before 'late' resumed";
    Frame(0.1);
    EXPECT_THAT(s.trace, ElementsAre("late", "until after late"));
}

TEST_F(RoutineOrderFixture, AStoppedWaitingRoutineNeverResumesAndIsFreed) {
    struct Case {
        const char* name;
        bool stopByOther; // stopped by a routine due in the same frame, started before it
    };
    for (const Case& c :
         {Case{"stopped between frames", false}, Case{"stopped in the frame it is due", true}}) {
        Runtime rt(std::make_unique<ManualClock>());
        Sequencer& s = rt.scene().CreateObject("S").AddComponent<Sequencer>();
        bool freed = false;
        RoutineHandle victim;
        // Started before its victim and due at the same 0.05 s, so it resumes first and stops a
        // routine that is already due in this frame.
        if (c.stopByOther)
            s.StartRoutine(s.Stopper("stopper", 0.05f, &victim));
        victim = s.StartRoutine(s.Guarded(&freed, 0.05f));
        if (!c.stopByOther) {
            s.StopRoutine(victim);
            EXPECT_TRUE(freed) << c.name << ": the frame goes at once";
        }
        rt.RunFrames(5, 0.1);
        EXPECT_TRUE(freed) << c.name;
        EXPECT_FALSE(victim.IsRunning()) << c.name;
        // The stopped routine must also leave the scheduler's count, not merely stay silent.
        EXPECT_EQ(rt.routines().Count(), 0u) << c.name;
        EXPECT_EQ(std::count(s.trace.begin(), s.trace.end(), "guarded"), 0) << c.name;
    }
}

// Many long waits started and stopped: the stopped ones leave nothing behind, and the live ones still
// resume at their time.
TEST_F(RoutineOrderFixture, StoppingManyWaitsKeepsTheRestOnTime) {
    Sequencer& s = Make();
    std::vector<RoutineHandle> stopped;
    for (int i = 0; i < 500; ++i)
        stopped.push_back(s.StartRoutine(s.Timed("stopped", 1000.0f + static_cast<float>(i))));
    s.StartRoutine(s.Timed("kept 0.3", 0.3f));
    s.StartRoutine(s.Real("kept real 0.5", 0.5f));
    for (auto& h : stopped)
        s.StopRoutine(h);
    // Counted before any frame runs: the 500 stopped waits are gone at once, not when their
    // deadlines of 1000 s and more come round.
    EXPECT_EQ(runtime.routines().Count(), 2u);
    Frames(3, 0.1);
    EXPECT_THAT(s.trace, ElementsAre("kept 0.3"));
    Frames(2, 0.1);
    EXPECT_THAT(s.trace, ElementsAre("kept 0.3", "kept real 0.5"));
    EXPECT_EQ(runtime.routines().Count(), 0u);
}

// A WaitSeconds deadline is a point in scaled game time, fixed when the wait starts: a time-scale change
// mid-wait changes how much real time is left (from the next frame on). A WaitRealtime does not notice.
TEST_F(RoutineOrderFixture, ScaledWaitWhenTheTimeScaleChangesMidWait) {
    struct Case {
        float newScale;
        std::vector<std::string> expected; // stamped in real time; frames of 0.1 s, the change after 0.5 s
    };
    // Half a second of the scaled wait is left at the change. At 0.5 it takes 1.0 s more, ending
    // at 1.5 s. At 2 it takes 0.25 s, and 0.75 s falls in the frame that ends at 0.8 s, where the
    // real wait is due too and comes second because it was started second. At 0 it does not end.
    for (const Case& c : {Case{1.0f, {"real@80", "scaled@100"}}, Case{0.5f, {"real@80", "scaled@150"}},
                          Case{2.0f, {"scaled@80", "real@80"}}, Case{0.0f, {"real@80"}}}) {
        Runtime rt(std::make_unique<ManualClock>());
        Sequencer& s = rt.scene().CreateObject("S").AddComponent<Sequencer>();
        s.StartRoutine(s.Stamped(WaitSeconds{1.0f}, "scaled@"));
        s.StartRoutine(s.Stamped(WaitRealtime{0.8f}, "real@"));
        rt.RunFrames(5, 0.1);
        EXPECT_TRUE(s.trace.empty());
        rt.time().timeScale = c.newScale;
        // Runs on to 2.0 s, past the latest expected end at 1.5 s, so a wait missing from the
        // trace has not resumed.
        rt.RunFrames(15, 0.1);
        EXPECT_EQ(s.trace, c.expected) << "time scale 1 -> " << c.newScale;
    }
}
