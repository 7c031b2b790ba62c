#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/physics/PhysicsFixture.h"
#include "table_physics/TablePhysicsTypes.h"

#include <functional>

namespace TablePhysicsTest {

// Runs a callback inside the next physics step, where the time and diagnostic facades work, before any
// other behaviour; `everyStep` runs in every step.
class StepHook : public Engine::Behaviour {
public:
    void OnPhysicsStep() override {
        if (callback) {
            auto run = std::move(callback);
            callback = nullptr;
            run();
        }
        if (everyStep)
            everyStep();
    }
    std::function<void()> callback;
    std::function<void()> everyStep;
    static void Describe(Engine::TypeBuilder<StepHook>& t) {
        t.Name("TablePhysicsTest.StepHook");
        t.ExecutionOrder(-1000);
    }
};

// Runs `everyStep` in every physics step after the other behaviours.
class LateStepHook : public Engine::Behaviour {
public:
    void OnPhysicsStep() override {
        if (everyStep)
            everyStep();
    }
    std::function<void()> everyStep;
    static void Describe(Engine::TypeBuilder<LateStepHook>& t) {
        t.Name("TablePhysicsTest.LateStepHook");
        t.ExecutionOrder(1000);
    }
};

class TablePhysicsFixture : public PhysicsTest::PhysicsFixture {
protected:
    TablePhysicsFixture() {
        Lumora::RegisterTablePhysicsTypes();
        physics.SetGravity({0, 0, 0});
    }

    StepHook& Early() {
        if (!_hook)
            _hook = &scene().CreateObject("StepHook").AddComponent<StepHook>();
        return *_hook;
    }
    LateStepHook& Late() {
        if (!_late)
            _late = &scene().CreateObject("LateStepHook").AddComponent<LateStepHook>();
        return *_late;
    }
    // Runs `body` inside one physics step of the next frame.
    void InStep(std::function<void()> body) {
        Early().callback = std::move(body);
        Frame();
    }

private:
    StepHook* _hook = nullptr;
    LateStepHook* _late = nullptr;
};

} // namespace TablePhysicsTest
