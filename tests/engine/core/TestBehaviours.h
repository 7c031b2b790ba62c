/*
 * Supplies small behaviours whose lifecycle steps leave text behind, so tests can check which
 * steps ran and in what order. Probe, Early and Thrower write to one log shared by the whole
 * process, while Ticker keeps its time stamps in its own fields. CoreFixture registers the types
 * and empties that log before each test body, so a test starts with only its own calls to read.
 */
#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "support/RuntimeFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace CoreTest {

// The static lives inside an inline function, so every source file that includes the header shares
// one recorder, built on first use.
inline Testing::CallRecorder& Calls() {
    static Testing::CallRecorder recorder;
    return recorder;
}

// Records every lifecycle step as "<object>.<Step>".
class Probe : public Engine::Behaviour {
public:
    void OnCreate() override { Record("OnCreate"); }
    void OnEnable() override { Record("OnEnable"); }
    void OnStart() override { Record("OnStart"); }
    void OnUpdate() override { Record("OnUpdate"); }
    void OnPhysicsStep() override { Record("OnPhysicsStep"); }
    void OnDisable() override { Record("OnDisable"); }
    void OnDestroy() override { Record("OnDestroy"); }
    void OnSettingChanged(std::string_view field) override {
        Record("OnSettingChanged(" + std::string(field) + ")");
    }
    void Record(const std::string& step) { Calls().Add(name() + "." + step); }

    void Ping() { Record("Ping"); }
    void Say(std::string text) { Record("Say(" + text + ")"); }
    // b is cut towards zero before the sum, so Add(2, 3.9f) records "Add(5)".
    void Add(int a, float b) { Record("Add(" + std::to_string(a + static_cast<int>(b)) + ")"); }

    static void Describe(Engine::TypeBuilder<Probe>& t) {
        t.Name("CoreTest.Probe");
        t.Field("count", &Probe::count, Engine::Range(0, 100));
        t.Field("label", &Probe::label);
        t.Field("other", &Probe::other);
        t.Field("target", &Probe::target);
        t.Field("numbers", &Probe::numbers);
        t.Field("OnFired", &Probe::OnFired);
        t.Field("OnText", &Probe::OnText);
        t.Method("Ping", &Probe::Ping);
        t.Method("Say", &Probe::Say);
        t.Method("Add", &Probe::Add);
    }

    int count = 1;
    std::string label = "default";
    Engine::Ref<Engine::SceneObject> other;
    Engine::Ref<Probe> target;
    std::vector<int> numbers;
    Engine::EventHook<> OnFired;
    Engine::EventHook<std::string> OnText;
};

// Runs before Probe in every step.
class Early : public Engine::Behaviour {
public:
    void OnCreate() override { Calls().Add(name() + ".Early.OnCreate"); }
    void OnStart() override { Calls().Add(name() + ".Early.OnStart"); }
    void OnUpdate() override { Calls().Add(name() + ".Early.OnUpdate"); }
    static void Describe(Engine::TypeBuilder<Early>& t) { t.Name("CoreTest.Early").ExecutionOrder(-10); }
};

class Needy : public Engine::Behaviour {
public:
    // Needy overrides no step and so logs nothing itself; only the Probe it requires can leave
    // lines.
    static void Describe(Engine::TypeBuilder<Needy>& t) { t.Name("CoreTest.Needy").Requires<Probe>(); }
};

class Thrower : public Engine::Behaviour {
public:
    // Throws before anything is logged, so a "Thrower.OnUpdate" line can only mean that updates
    // still reached the object afterwards.
    void OnCreate() override { throw std::runtime_error("boom"); }
    void OnUpdate() override { Calls().Add("Thrower.OnUpdate"); }
    static void Describe(Engine::TypeBuilder<Thrower>& t) { t.Name("CoreTest.Thrower"); }
};

// Stamps its own runtime's clock, as behaviour code sees it through Time: when it is created, and from a
// routine every `period` seconds of game time. A stamp is "<game time in ms>@<frame>".
class Ticker : public Engine::Behaviour {
public:
    // Rounding to the nearest millisecond hides float error in the clock: 0.3999 s in frame 8
    // gives "400@8", where truncating would give 399.
    static std::string Stamp() {
        return std::to_string(std::lround(Engine::Time::time() * 1000)) + "@" +
               std::to_string(Engine::Time::frameCount());
    }
    void OnCreate() override { created = Stamp(); }
    void OnStart() override { StartRoutine(Tick(), "Tick"); }
    Engine::Routine Tick() {
        for (;;) {
            // The wait comes before the stamp, so nothing is pushed at start. period is read again
            // on each pass, so a new value counts from the next wait. The loop has no end of its
            // own and uses this object's fields, so it must not be resumed once the object is
            // gone.
            co_await Engine::WaitSeconds{period};
            ticks.push_back(Stamp());
        }
    }
    static void Describe(Engine::TypeBuilder<Ticker>& t) {
        t.Name("CoreTest.Ticker");
        t.Field("period", &Ticker::period);
    }

    float period = 0.2f;
    std::string created;
    std::vector<std::string> ticks;
};

inline void RegisterTestTypes() {
    Engine::TypeRegistry::Register<Probe>();
    Engine::TypeRegistry::Register<Early>();
    Engine::TypeRegistry::Register<Needy>();
    Engine::TypeRegistry::Register<Thrower>();
    Engine::TypeRegistry::Register<Ticker>();
}

class CoreFixture : public Testing::RuntimeFixture {
protected:
    // Runs once per test, so the same types are registered repeatedly in one process. Clearing
    // comes last, to drop whatever was logged during setup.
    CoreFixture() {
        RegisterTestTypes();
        Calls().Clear();
    }
};

} // namespace CoreTest
