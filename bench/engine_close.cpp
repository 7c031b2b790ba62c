// Closing a scene of many root objects, against closing the same objects as the children of one root in the
// same run: both tear down the same behaviours and free the same objects, so the ratio is what the roots'
// bookkeeping costs. Interleaved: each of the 5 runs closes both shapes of every size. Goal: closing N roots
// costs at most twice closing N children (linear, as the children are), at 100 000 and 200 000.
#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/support/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Runs = 5;
constexpr double Goal = 2.0;

// Something for the teardown to call, as in a real scene.
class Counter : public Engine::Behaviour {
public:
    void OnDestroy() override { ++destroyed; }
    static inline long destroyed = 0;
};

// Seconds to close a scene of `count` objects, built (untimed) as roots or as children of one root.
double Close(int count, bool asRoots) {
    auto runtime = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>());
    Engine::SceneObject* parent = asRoots ? nullptr : &runtime->scene().CreateObject("Parent");
    for (int i = 0; i < count; ++i)
        runtime->scene().CreateObject("O", parent).AddComponent<Counter>();
    runtime->Step(0.001);
    const auto start = std::chrono::steady_clock::now();
    runtime->CloseScene();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runtime.reset();
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    const int sizes[] = {100000, 200000};
    std::vector<double> roots[2], children[2];
    for (int run = 1; run <= Runs; ++run) {
        for (int s = 0; s < 2; ++s) {
            children[s].push_back(Close(sizes[s], false));
            roots[s].push_back(Close(sizes[s], true));
        }
    }
    std::printf("engine_close: closing a scene, seconds, min / median / max of %d runs\n", Runs);
    for (int s = 0; s < 2; ++s) {
        std::vector<double> ratios;
        for (int run = 0; run < Runs; ++run)
            ratios.push_back(roots[s][run] / children[s][run]);
        std::sort(roots[s].begin(), roots[s].end());
        std::sort(children[s].begin(), children[s].end());
        const double ratio = Median(ratios);
        std::printf("  %6d roots    %8.3f / %8.3f / %8.3f\n", sizes[s], roots[s].front(), Median(roots[s]),
                    roots[s].back());
        std::printf("  %6d children %8.3f / %8.3f / %8.3f\n", sizes[s], children[s].front(),
                    Median(children[s]), children[s].back());
        std::printf("  %6d roots / children: median %.2f x (goal at most %.1f x: %s)\n", sizes[s], ratio, Goal,
                    ratio <= Goal ? "met" : "not met");
    }
    return 0;
}
