#include "TestBehaviours.h"

#include <latch>
#include <thread>

using namespace Engine;
using namespace CoreTest;
using Json = nlohmann::json;

namespace {

// What one runtime's thread saw.
struct Outcome {
    std::string created;
    std::vector<std::string> ticks;
    std::string copyCreated;
    long frames = 0;
};

// Loads a scene, runs 200 fast frames at 100 fps and copies the ticker halfway, all on the calling thread.
Outcome RunOne(float timeScale, std::latch& ready) {
    Runtime runtime(std::make_unique<ManualClock>());
    runtime.time().timeScale = timeScale;
    ready.arrive_and_wait(); // both threads load and run at once
    const Json scene = {{"objects", {{{"name", "T"}, {"components", {{{"type", "CoreTest.Ticker"}}}}}}}};
    Ticker& ticker = *SceneLoader::LoadSceneJson(runtime, scene, "ticker.json").at(0)->GetComponent<Ticker>();
    Outcome out;
    runtime.AddService(RuntimeService::Slot::Update, [&](Runtime& r) {
        if (r.time().frameCount == 100)
            out.copyCreated = Instantiate(ticker.sceneObject()).GetComponent<Ticker>()->created;
    });
    Runtime::RunOptions options;
    options.fps = 100;
    options.fast = true;
    options.frames = 200;
    out.frames = runtime.Run(options).frames;
    out.created = ticker.created;
    out.ticks = ticker.ticks;
    return out;
}

std::vector<std::string> Expected(int firstMs, int firstFrame, int stepMs, int stepFrames, int count) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k)
        out.push_back(std::to_string(firstMs + k * stepMs) + "@" +
                      std::to_string(firstFrame + k * stepFrames));
    return out;
}

TEST(RuntimeThreadsTest, TwoRuntimesOnTwoThreadsKeepTheirOwnClocks) {
    RegisterTestTypes(); // the type registry is filled before any thread reads it
    std::latch ready(2);
    Outcome a, b;
    std::thread ta([&] { a = RunOne(1.0f, ready); });
    std::thread tb([&] { b = RunOne(0.5f, ready); });
    ta.join();
    tb.join();

    EXPECT_EQ(a.frames, 200);
    EXPECT_EQ(b.frames, 200);
    EXPECT_EQ(a.created, "0@0");
    EXPECT_EQ(b.created, "0@0");
    // Started in frame 1; due every 0.2 s of game time: 20 frames at scale 1, 40 at scale 0.5.
    EXPECT_EQ(a.ticks, Expected(210, 21, 200, 20, 9));
    EXPECT_EQ(b.ticks, Expected(205, 41, 200, 40, 4));
    EXPECT_EQ(a.copyCreated, "1000@100");
    EXPECT_EQ(b.copyCreated, "500@100");
}

} // namespace
