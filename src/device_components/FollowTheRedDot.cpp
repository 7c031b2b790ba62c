/*
 * Runs a tap game over the linked devices, with `active` as the shared state that says where the
 * dot is. Startup waits for a device and calls Restart, which puts the dot on the first one;
 * OnTapped then scores and hands over to SetNextActive, which moves it. With a time limit,
 * FadeRoutine calls Restart unless a tap comes first. Restart and SetNextActive both begin by
 * stopping the running routines, so the timeout of an earlier dot cannot end the turn of a later
 * one.
 */
#include "device_components/FollowTheRedDot.h"

#include "device_components/LedRing.h"
#include "device_components/TonePlayer.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Nubix::Example {

void FollowTheRedDot::Describe(Engine::TypeBuilder<FollowTheRedDot>& t) {
    t.Name("Nubix.Example.FollowTheRedDot");
    t.Requires<ScoreKeeper>();
    t.Field("nubixManager", &FollowTheRedDot::nubixManager);
    t.Field("waitForAllConnected", &FollowTheRedDot::waitForAllConnected);
    t.Field("color", &FollowTheRedDot::color);
    t.Field("intensity", &FollowTheRedDot::intensity, Engine::Range(0, 1));
    t.Field("fadeIntensity", &FollowTheRedDot::fadeIntensity, Engine::Range(0, 1));
    t.Field("time", &FollowTheRedDot::time);
    t.Field("active", &FollowTheRedDot::active);
    t.Field("scoreKeeper", &FollowTheRedDot::scoreKeeper);
    t.Method("OnTapped", &FollowTheRedDot::OnTapped);
    t.Method("Restart", &FollowTheRedDot::Restart);
    t.Method("SetNextActive", &FollowTheRedDot::SetNextActive);
}

void FollowTheRedDot::OnCreate() {
    if (!nubixManager)
        throw Engine::NullValueError("nubixManager is not set; point it at the scene's Nubix.NubixManager");
}

void FollowTheRedDot::OnStart() {
    // Replaces whatever the registered field held. It must be set before Startup runs, since
    // Restart resets the score through it.
    scoreKeeper = Engine::Ref<ScoreKeeper>(GetComponent<ScoreKeeper>());
    StartRoutine(Startup(), "Startup");
}

Engine::Routine FollowTheRedDot::Startup() {
    if (waitForAllConnected) {
        Engine::Log::Info("Waiting for devices");
        while (!nubixManager || !nubixManager->AllDevicesConnected())
            co_await Engine::NextFrame{};
    }
    // An `active` that is already set skips this loop and the Restart in it. Otherwise the first
    // check for devices comes one frame later.
    while (!active) {
        co_await Engine::NextFrame{};
        if (nubixManager && !nubixManager->GetConnectedDevices().empty())
            Restart();
    }
    Engine::Log::Info("Startup complete");
}

void FollowTheRedDot::Restart() {
    StopAllRoutines();
    if (scoreKeeper)
        scoreKeeper->SetScore(0);
    const std::vector<Engine::Ref<Device>> devices =
        nubixManager ? nubixManager->GetConnectedDevices() : std::vector<Engine::Ref<Device>>{};
    if (devices.empty()) {
        // With no active device, OnTapped ignores taps until WaitForDeviceRoutine restarts the
        // game.
        active.Reset();
        Engine::Log::Warning("Follow the red dot: no linked device to restart on; waiting for one");
        StartRoutine(WaitForDeviceRoutine(), "WaitForDevice");
        return;
    }
    for (size_t i = 1; i < devices.size(); ++i)
        Darken(*devices[i]);
    active = devices.front();
    // A timeout restarts on the first device, which may be the one whose fade just ran out: a device
    // carries a running fade on from a new intensity, so it must stop first or it ends dark.
    if (LedRing* ring = active->GetComponent<LedRing>())
        ring->StopFading();
    Light(*active);
    Beep(*active);
}

Engine::Routine FollowTheRedDot::WaitForDeviceRoutine() {
    while (!nubixManager || nubixManager->GetConnectedDevices().empty())
        co_await Engine::NextFrame{};
    Restart();
}

void FollowTheRedDot::OnTapped(Engine::Ref<Device> device) {
    // Only the device showing the dot counts. SetNextActive changes `active`, so a second tap on
    // the device just left scores nothing.
    if (!device || !(device == active))
        return;
    if (scoreKeeper)
        scoreKeeper->SetScore(scoreKeeper->Score() + 1);
    SetNextActive();
}

void FollowTheRedDot::SetNextActive() {
    // Comes before the size check, so the time limit is lifted even when there is no other device
    // to move to.
    StopAllRoutines();
    std::vector<Engine::Ref<Device>> devices =
        nubixManager ? nubixManager->GetConnectedDevices() : std::vector<Engine::Ref<Device>>{};
    if (devices.size() < 2)
        return;
    // The old device must go dark while `active` still refers to it, before the reassignment
    // below.
    if (active)
        Darken(*active);
    std::erase_if(devices, [this](const Engine::Ref<Device>& device) { return device == active; });
    // At least two devices were listed and the active one is taken out, so the upper bound does
    // not wrap below 0: with three linked, two remain and the index is 0 or 1.
    std::uniform_int_distribution<size_t> pick(0, devices.size() - 1);
    active = devices[pick(_random)];
    if (time > 0)
        StartRoutine(FadeRoutine(), "Fade");
    else
        Light(*active);
    Beep(*active);
}

// The ring gets one fade command and this routine only keeps the deadline. With the default
// fadeIntensity (0, 1) and a time of 3, the light falls from 1 to 0 while the wait runs 3 seconds,
// then the game restarts.
Engine::Routine FollowTheRedDot::FadeRoutine() {
    if (LedRing* ring = active ? active->GetComponent<LedRing>() : nullptr)
        ring->StartFading(color, fadeIntensity.y, fadeIntensity.x, time);
    co_await Engine::WaitSeconds{time};
    Restart();
}

// Sets the colour as well as the intensity, because Darken leaves the ring black.
void FollowTheRedDot::Light(Device& device) {
    if (LedRing* ring = device.GetComponent<LedRing>()) {
        ring->SetColor(color);
        ring->SetIntensity(intensity);
    }
}

void FollowTheRedDot::Darken(Device& device) {
    if (LedRing* ring = device.GetComponent<LedRing>()) {
        // The fade stops before black is set, so that it does not go on driving the ring.
        ring->StopFading();
        ring->SetColor(Engine::Color(0, 0, 0, 1));
    }
}

void FollowTheRedDot::Beep(Device& device) {
    if (TonePlayer* tone = device.GetComponent<TonePlayer>())
        tone->PlayTone(ToneFrequency, ToneSeconds);
}

} // namespace Nubix::Example
