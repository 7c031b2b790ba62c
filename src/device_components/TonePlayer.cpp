/*
 * Sends volume and tone commands to the device and mirrors them on an audio source created on the
 * same object. PlayTone sends the action, then loops a generated one-second sine locally until
 * StopAfter ends it; StopTone ends both at once. The volume field is the shared setting, sent
 * again on connecting and after an edit.
 */
#include "device_components/TonePlayer.h"

#include "device_components/PayloadScale.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/SceneObject.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Nubix::Example {

void TonePlayer::Describe(Engine::TypeBuilder<TonePlayer>& t) {
    DeviceComponent::Describe(t);
    t.Name("Nubix.Example.TonePlayer");
    t.Field("volume", &TonePlayer::volume, Engine::Range(0, 1));
    t.Method("OnConnect", &TonePlayer::OnConnect);
    t.Method("PlayTone", &TonePlayer::PlayTone);
    t.Method("StopTone", &TonePlayer::StopTone);
}

void TonePlayer::OnCreate() {
    // The base call comes first: it finds the device and stores the component type that SendAction
    // puts in the topic.
    DeviceComponent::OnCreate();
    auto& source = sceneObject().AddComponent<Engine::AudioSource>();
    source.SetPlayOnCreate(false);
    source.SetSpatialBlend(0);
    source.Stop();
    source.SetVolume(volume);
    audioSource = Engine::Ref<Engine::AudioSource>(&source);
}

void TonePlayer::OnConnect() {
    // Forced, since the value equals the stored one and would be skipped.
    SetVolume(volume, true);
}

void TonePlayer::SetVolume(float value, bool forceUpdate) {
    if (value == volume && !forceUpdate)
        return;
    volume = value;
    if (auto* source = audioSource.Get())
        source->SetVolume(value);
    // Sent as a whole percentage in text: 0.3 gives "30", and 0.125 gives 12.5, which rounds to
    // the even "12".
    SendAction("set_volume", std::to_string(PayloadScale::Percent(value)));
}

void TonePlayer::PlayTone(int32_t toneFrequency, float duration) {
    frequency = toneFrequency;
    // Frequency and milliseconds in one text: 440 Hz for 0.5 s is sent as "440/500".
    SendAction("tone", fmt::format("{0}/{1}", toneFrequency, PayloadScale::Milliseconds(duration)));
    auto* source = audioSource.Get();
    if (!source)
        return;
    // One second holds a whole number of cycles for an integer frequency, so the loop joins
    // without a jump. The audible length comes from StopAfter, not from the clip.
    source->SetClip(CreateToneClip(toneFrequency, 1.0f));
    source->SetLoop(true);
    source->Play();
    StartRoutine(StopAfter(duration), "StopTone");
}

Engine::Routine TonePlayer::StopAfter(float seconds) {
    co_await Engine::WaitSeconds{seconds};
    // Looping stays on: only StopTone turns it off.
    if (auto* source = audioSource.Get())
        source->Stop();
}

void TonePlayer::StopTone() {
    SendAction("no_tone");
    if (auto* source = audioSource.Get()) {
        source->Stop();
        source->SetLoop(false);
    }
}

std::shared_ptr<Engine::AudioClip> TonePlayer::CreateToneClip(int32_t toneFrequency, float length) {
    const int count = static_cast<int>(length * static_cast<float>(SampleRate));
    std::vector<float> samples(static_cast<size_t>(std::max(count, 0)));
    const float cycle = static_cast<float>(toneFrequency) * 6.2831855f;
    for (int i = 0; i < count; ++i) {
        // Phase in radians, as 6.2831855 is a full turn. At 441 Hz, sample 25 is a quarter cycle
        // in (441 * 25 / 44100 = 0.25), so the sine is at its peak of about 1.
        const float phase = cycle * (static_cast<float>(i) / static_cast<float>(SampleRate));
        samples[static_cast<size_t>(i)] = static_cast<float>(std::sin(static_cast<double>(phase)));
    }
    auto clip = Engine::AudioClip::Create("SineWaveTone", count, 1, SampleRate, false);
    clip->SetData(samples, 0);
    return clip;
}

void TonePlayer::OnSettingChanged(std::string_view field) {
    if (field == "volume")
        SetVolume(volume, true);
}

} // namespace Nubix::Example
