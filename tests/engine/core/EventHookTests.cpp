#include "TestBehaviours.h"

#include "engine/core/objects/Scene.h"

#include <gmock/gmock.h>

using namespace Engine;
using namespace CoreTest;
using ::testing::HasSubstr;
using Json = nlohmann::json;

namespace {

// Raises its own event from the method a binding calls: a scene can bind the event back to the method.
class Relay : public Behaviour {
public:
    void Pass() {
        ++passes;
        OnPassed.Invoke();
    }
    void Count() { ++counted; }
    EventHook<> OnPassed;
    int passes = 0;
    int counted = 0;
    static void Describe(TypeBuilder<Relay>& t) {
        t.Name("CoreTest.Relay");
        t.Field("OnPassed", &Relay::OnPassed);
        t.Method("Pass", &Relay::Pass);
        t.Method("Count", &Relay::Count);
    }
};

Json Binding(int target, const char* method) {
    return {{"target", target}, {"component", "CoreTest.Relay"}, {"method", method}};
}

Json RelayObject(int id, const char* name, Json bindings) {
    return {{"id", id},
            {"name", name},
            {"components", {{{"type", "CoreTest.Relay"}, {"fields", {{"OnPassed", std::move(bindings)}}}}}}};
}

class EventHookLoopTest : public CoreFixture {
protected:
    EventHookLoopTest() { TypeRegistry::Register<Relay>(); }
    Relay& RelayOf(const char* name) { return *scene().Find(name)->GetComponent<Relay>(); }
};

} // namespace

// A binding that raises the event that called it, directly or through another object's event, used to
// recurse until the stack ran out. The loop is cut at a small depth with one error naming its round, the
// calls under way return, and the next event works as before.
TEST_F(EventHookLoopTest, AnEventThatRaisesItselfIsStoppedWithOneErrorNamingTheChain) {
    const struct {
        const char* what;
        Json objects;
        const char* chain;
    } cases[] = {
        {"an event bound to the method that raises it",
         Json::array({RelayObject(1, "Reader", {Binding(1, "Pass")})}),
         "CoreTest.Relay.Pass on 'Reader' -> the same event again"},
        {"two events bound to each other's methods",
         Json::array({RelayObject(1, "A", {Binding(2, "Pass")}), RelayObject(2, "B", {Binding(1, "Pass")})}),
         "CoreTest.Relay.Pass on 'B' -> CoreTest.Relay.Pass on 'A' -> the same event again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadScene({{"objects", c.objects}});
        Relay& first = RelayOf(c.objects[0]["name"].get<std::string>().c_str());
        log.Clear();
        first.Pass();
        const auto errors = log.Messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], HasSubstr(c.chain));
        EXPECT_LE(first.passes, Detail::HookCalls::MaxDepth + 1);

        log.Clear();
        first.passes = 0;
        first.Pass();
        EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u) << "each loop is cut again, on its own";
        for (SceneObject* root : scene().roots())
            Destroy(*root);
        Frame();
    }
}

// An event may call into itself a few times on purpose; the other bindings of the events around a cut
// loop still run.
TEST_F(EventHookLoopTest, CallsOutsideTheLoopStillRun) {
    LoadScene({{"objects", Json::array({RelayObject(1, "Outer", {Binding(2, "Pass"), Binding(1, "Count")}),
                                        RelayObject(2, "Loop", {Binding(2, "Pass")})})}});
    Relay& outer = RelayOf("Outer");
    outer.Pass();
    EXPECT_EQ(outer.counted, 1) << "the binding after the loop's call ran";
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);

    int depth = 0, deepest = 0;
    EventHook<> nested;
    nested.AddListener([&] {
        deepest = std::max(deepest, ++depth);
        if (depth < Detail::HookCalls::MaxDepth)
            nested.Invoke();
        --depth;
    });
    log.Clear();
    nested.Invoke();
    EXPECT_EQ(deepest, Detail::HookCalls::MaxDepth) << "re-entry up to the depth is allowed";
    EXPECT_THAT(log.Messages(LogLevel::Error), ::testing::IsEmpty());
}
