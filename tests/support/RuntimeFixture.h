#pragma once

#include "engine/core/runtime/Clock.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Testing {

// A runtime on a manual clock, with the log captured. Frames advance real and game time exactly.
class RuntimeFixture : public ::testing::Test {
protected:
    RuntimeFixture() : clock(new Engine::ManualClock()), runtime(std::unique_ptr<Engine::Clock>(clock)) {}

    Engine::Scene& scene() { return runtime.scene(); }
    // One frame of `seconds` (default 0.02 s).
    void Frame(double seconds = 0.02) { runtime.Step(seconds); }
    void Frames(int count, double seconds = 0.02) { runtime.RunFrames(count, seconds); }
    // Frames of `frame` seconds until `seconds` have passed.
    void RunFor(double seconds, double frame = 0.02) { runtime.RunFor(seconds, frame); }

    std::vector<Engine::SceneObject*> LoadScene(const nlohmann::json& scene,
                                                const std::string& name = "test.json") {
        return Engine::SceneLoader::LoadSceneJson(runtime, scene, name);
    }

    Engine::LogCapture log;
    Engine::ManualClock* clock; // owned by the runtime
    Engine::Runtime runtime;
};

// Records calls in order, for asserting callback order.
class CallRecorder {
public:
    void Add(std::string entry) { _calls.push_back(std::move(entry)); }
    const std::vector<std::string>& Calls() const { return _calls; }
    void Clear() { _calls.clear(); }

private:
    std::vector<std::string> _calls;
};

} // namespace Testing
