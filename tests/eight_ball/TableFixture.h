#pragma once

#include "eight_ball/EightBallTypes.h"
#include "eight_ball/ShotRecorder.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "table_physics/DesktopCue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace EightBallTest {

// The shipped table on its own runtime with a shot recorder, driven in frames of 1/60 s as the app runs it.
class TableFixture : public ::testing::Test {
protected:
    static constexpr float HalfX = 0.635f, HalfZ = 1.27f, R = 0.028575f;
    static constexpr double Frame = 1.0 / 60;

    TableFixture() {
        Lumora::RegisterEightBallTypes();
        Engine::PhysicsWorld::Install(runtime);
        Engine::SceneLoader::Instantiate(runtime,
                                         *runtime.assets().LoadTemplate("templates/pool_table.json"));
        recorder = &runtime.scene().CreateObject("Recorder").AddComponent<Lumora::ShotRecorder>();
        recorder->shotEnded.AddListener([this](const Lumora::ShotRecord& r) { ended = r; });
        runtime.RunFor(0.5, Frame); // the balls settle on the slate
    }

    Engine::Rigidbody& Ball(int n) {
        return *runtime.scene()
                    .Find(fmt::format("PoolTable/Balls/{0}",
                                      n == 0 ? std::string("BallCue") : fmt::format("Ball{0:02d}", n)))
                    ->GetComponent<Engine::Rigidbody>();
    }
    DesktopCue& Cue() { return *runtime.scene().FindObjectOfType<DesktopCue>(); }

    // Strikes and runs frames until the recorder ends the shot (or `limit` seconds of game time pass).
    std::optional<Lumora::ShotRecord> Shoot(Engine::Vector3 direction, float speed, double limit = 40) {
        ended.reset();
        Cue().Shoot(direction, speed);
        recorder->BeginShot(Cue().aim(), speed);
        for (double t = 0; t < limit && !ended; t += Frame)
            runtime.Step(Frame);
        return ended;
    }
    // Moves a ball to (x, z) on the slate, at rest.
    void Place(int n, float x, float z) {
        Engine::Rigidbody& b = Ball(n);
        b.SetPosition({x, R, z});
        b.SetVelocity({});
        b.SetAngularVelocity({});
    }

    Engine::Runtime runtime{std::make_unique<Engine::ManualClock>()};
    Lumora::ShotRecorder* recorder = nullptr;
    std::optional<Lumora::ShotRecord> ended;
};

} // namespace EightBallTest
