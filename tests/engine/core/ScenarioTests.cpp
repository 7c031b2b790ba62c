#include "TestBehaviours.h"

#include "engine/core/Scenario.h"
#include "engine/core/Scene.h"

using namespace Engine;
using namespace CoreTest;
using ::testing::ElementsAre;
using Json = nlohmann::json;

TEST_F(CoreFixture, ScenarioCallsMethodsAndSetsFieldsAtGameTimes) {
    SceneObject& table = scene().CreateObject("Table");
    SceneObject& pocket = scene().CreateObject("SW", &table);
    pocket.AddComponent<Probe>();
    pocket.SetTag("Pocket");
    Scenario s = Scenario::FromJson(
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
        "s.json");
    Calls().Clear();
    for (int i = 0; i < 10 && !runtime.QuitRequested(); ++i) {
        Frame(0.1);
        s.Tick(runtime);
    }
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

TEST_F(CoreFixture, BadScenarioFiles) {
    struct Case {
        Json scenario;
        std::string error;
    };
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
    };
    for (auto& c : cases) {
        try {
            Scenario::FromJson(c.scenario, "s.json");
            ADD_FAILURE() << c.scenario.dump();
        } catch (const LoadError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}
