/*
 * Runs scripted steps against a scene at given game times and checks their effects and the
 * messages for bad scripts. Scenario::FromJson checks times, types and methods up front, so
 * component types must be registered before it is called. The result is added to the runtime as a
 * service, which looks up the target objects and carries out the steps as frames advance.
 */
#include "TestBehaviours.h"

#include "engine/core/runtime/Scenario.h"
#include "engine/core/objects/Scene.h"

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;
using Json = nlohmann::json;

TEST_F(CoreFixture, ScenarioCallsMethodsAndSetsFieldsAtGameTimes) {
    SceneObject& table = scene().CreateObject("Table");
    SceneObject& pocket = scene().CreateObject("SW", &table);
    pocket.AddComponent<Probe>();
    pocket.SetTag("Pocket");
    // Steps are listed out of time order and run by their "at": 0.1, 0.3, 0.5, then 0.6. Targets
    // are found by path, tag or bare name, and the tag step names no component. The step for
    // 'Missing' logs an error and the script goes on, so the quit at 0.7 still happens.
    Scenario& s = runtime.AddService(std::make_unique<Scenario>(Scenario::FromJson(
        {{"steps",
          {{{"at", 0.5},
            {"object", "Table/SW"},
            {"component", "CoreTest.Probe"},
            {"method", "Say"},
            {"args", {"late"}}},
           {{"at", 0.1}, {"tag", "Pocket"}, {"method", "Add"}, {"args", {2, 3.0}}},
           {{"at", 0.3}, {"object", "SW"}, {"component", "CoreTest.Probe"}, {"set", {{"count", 9}}}},
           {{"at", 0.6}, {"object", "Missing"}, {"method", "Ping"}},
           {{"at", 0.7}, {"quit", true}}}}},
        "s.json")));
    Calls().Clear();
    // Ten frames of 0.1 s reach past the last step, so a missing quit ends the loop and fails the
    // check below.
    for (int i = 0; i < 10 && !runtime.QuitRequested(); ++i)
        Frame(0.1);
    // Drops the Probe's frame callbacks, which would otherwise sit between the scripted calls.
    std::vector<std::string> calls;
    for (auto& c : Calls().Calls())
        if (c.find("Update") == std::string::npos && c.find("Physics") == std::string::npos &&
            c.find("Start") == std::string::npos)
            calls.push_back(c);
    EXPECT_THAT(calls, ElementsAre("SW.Add(5)", "SW.OnSettingChanged(count)", "SW.Say(late)"));
    EXPECT_TRUE(runtime.QuitRequested());
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "s.json: /steps/3: no object named 'Missing' in the scene"));
}

// A scripted call runs in the frame, between the update pass and the routines, seeing what OnUpdate saw.
class Clocked : public Behaviour {
public:
    void OnStart() override { StartRoutine(EveryFrame()); }
    void OnUpdate() override { Calls().Add("OnUpdate " + Ticker::Stamp()); }
    void Mark() { Calls().Add("Mark " + Ticker::Stamp()); }
    // Started in frame 1, so its first entry comes in frame 2, the one the test looks at.
    Routine EveryFrame() {
        for (;;) {
            co_await NextFrame{};
            Calls().Add("routine " + Ticker::Stamp());
        }
    }
    static void Describe(TypeBuilder<Clocked>& t) {
        t.Name("CoreTest.Clocked");
        t.Method("Mark", &Clocked::Mark);
    }
};

TEST_F(CoreFixture, AScriptedCallSeesTheFrameAsOnUpdateDoes) {
    TypeRegistry::Register<Clocked>();
    scene().CreateObject("C").AddComponent<Clocked>();
    runtime.AddService(std::make_unique<Scenario>(
        Scenario::FromJson({{"steps", {{{"at", 0.2}, {"object", "C"}, {"method", "Mark"}}}}}, "s.json")));
    // Runs OnStart and ends at 0.1 s, before the step is due.
    Frames(1, 0.1);
    Calls().Clear();
    Frames(1, 0.1);
    EXPECT_THAT(Calls().Calls(), ElementsAre("OnUpdate 200@2", "Mark 200@2", "routine 200@2"));
}

TEST_F(CoreFixture, BadScenarioFiles) {
    struct Case {
        Json scenario;
        std::string error;
    };
    // No object 'A' exists here and none is needed: these errors come from the file and the
    // registered types.
    std::vector<Case> cases = {
        {{{"steps", {{{"object", "A"}, {"method", "Ping"}}}}},
         "s.json: /steps/0/at: every step needs \"at\" (game seconds)"},
        {{{"steps", {{{"at", 1}, {"component", "Nope"}, {"object", "A"}, {"method", "Ping"}}}}},
         "s.json: /steps/0/component: unknown component type 'Nope'"},
        {{{"steps", {{{"at", 1}, {"component", "CoreTest.Probe"}, {"object", "A"}, {"method", "Pong"}}}}},
         "s.json: /steps/0/method: CoreTest.Probe has no method 'Pong' (methods: Ping, Say, Add)"},
        {{{"steps", {{{"at", 1}, {"method", "Ping"}}}}},
         "s.json: /steps/0: a step with a method or \"set\" needs an \"object\" or a \"tag\""},
        {{{"steps", {{{"at", -1}, {"quit", true}}}}},
         "s.json: /steps/0/at: expected game time in seconds (0 or more)"},
        {{{"name", 7}, {"steps", Json::array()}},
         "s.json: /name: expected the scenario's name as a string, got an integer (7)"},
    };
    for (auto& c : cases) {
        try {
            Scenario::FromJson(c.scenario, "s.json");
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << c.scenario.dump();
        } catch (const LoadError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}
