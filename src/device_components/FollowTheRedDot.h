#pragma once

#include "device_components/ScoreKeeper.h"
#include "device_link/Device.h"
#include "device_link/NubixManager.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/core/runtime/Routine.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"

#include <cstdint>
#include <random>

namespace Nubix::Example {

// The reaction game: one linked device shows the dot; a tap on it scores a point and moves the dot to
// another linked device at random. With `time` > 0 a newly lit device fades out over `time` seconds of game
// time, and a tap that comes too late restarts the game on the first linked device. Each device carries an
// LedRing, a TonePlayer and an IMU on its own object; its IMU's OnTap is bound to OnTapped with the device.
//
// A restart that finds no linked device (they all went while the dot was fading) leaves no dot, keeps the
// score at 0 and waits, frame by frame, for a device to link; then it restarts on it.
// Main thread only.
class FollowTheRedDot : public Engine::Behaviour {
public:
    // A tap on `device`: a point and the next dot when it shows the dot, nothing otherwise.
    void OnTapped(Engine::Ref<Device> device);
    // Score 0, the dot on the first linked device, every other linked device dark; no time limit.
    void Restart();
    // The dot to another linked device (see the class comment); with fewer than two it stays, without limit.
    void SetNextActive();

    // Draws of the next device come from a generator seeded from the system by default; tests fix it.
    void SetRandomSeed(uint32_t seed) { _random.seed(seed); }

    void OnCreate() override;
    void OnStart() override;

    static void Describe(Engine::TypeBuilder<FollowTheRedDot>& t);

    static constexpr int32_t ToneFrequency = 500;
    static constexpr float ToneSeconds = 0.1f;

    Engine::Ref<NubixManager> nubixManager;
    bool waitForAllConnected = false;
    Engine::Color color{1, 0, 0, 1};
    float intensity = 0.5f;
    // The fade runs from y down to x.
    Engine::Vector2 fadeIntensity{0, 1};
    // Seconds the player has to tap a newly lit device; 0 or less: no limit and no fade.
    float time = 0;
    Engine::Ref<Device> active;
    Engine::Ref<ScoreKeeper> scoreKeeper;

private:
    Engine::Routine Startup();
    Engine::Routine FadeRoutine();
    Engine::Routine WaitForDeviceRoutine();
    void Light(Device& device);
    void Darken(Device& device);
    void Beep(Device& device);

    std::mt19937 _random{std::random_device{}()};
};

} // namespace Nubix::Example
