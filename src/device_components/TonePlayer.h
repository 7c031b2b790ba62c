#pragma once

#include "device_link/DeviceComponent.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/Routine.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {
class AudioClip;
class AudioSource;
} // namespace Engine

namespace Nubix::Example {

// The "tone_player" component: the device's buzzer. Every tone also plays locally through an audio source
// on this object, so it can be heard without hardware. Main thread only.
class TonePlayer : public DeviceComponent {
public:
    static constexpr int SampleRate = 44100;

    std::string GetComponentType() const override { return "tone_player"; }

    void OnConnect();

    // Sends "set_volume" when the value changes (or when forced); the local source follows.
    void SetVolume(float volume, bool forceUpdate = false);
    // Sends the tone to the device and plays it locally for `duration` seconds of game time. A later tone
    // does not cancel an earlier one's local stop.
    void PlayTone(int32_t frequency, float duration);
    // Sends "no_tone" and silences the local source.
    void StopTone();

    int32_t GetFrequency() const { return frequency; }
    Engine::AudioSource* GetAudioSource() const { return audioSource.Get(); }

    // A full-amplitude sine of `frequency` Hz from phase 0, mono at 44100 Hz, named "SineWaveTone".
    static std::shared_ptr<Engine::AudioClip> CreateToneClip(int32_t frequency, float length);

    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<TonePlayer>& t);

    float volume = 1;

protected:
    void OnCreate() override;

private:
    Engine::Routine StopAfter(float seconds);

    Engine::Ref<Engine::AudioSource> audioSource;
    int32_t frequency = 0;
};

} // namespace Nubix::Example
