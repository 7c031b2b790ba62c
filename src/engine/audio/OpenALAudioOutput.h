#pragma once

#include "engine/audio/AudioOutput.h"

#include <map>
#include <memory>
#include <string>

namespace Engine {

// Plays through the system's default sound device. Each voice is one source with its own buffer, freed when
// the voice is stopped or found finished.
class OpenALAudioOutput : public AudioOutput {
public:
    // The default device, or nullptr with the reason in `why` when none opens.
    static std::shared_ptr<OpenALAudioOutput> Open(std::string* why = nullptr);
    ~OpenALAudioOutput() override;
    OpenALAudioOutput(const OpenALAudioOutput&) = delete;
    OpenALAudioOutput& operator=(const OpenALAudioOutput&) = delete;

    std::string name() const override { return "openal: " + _deviceName; }
    VoiceId Start(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) override;
    void Stop(VoiceId voice) override;
    void SetVolume(VoiceId voice, float volume) override;
    void SetLoop(VoiceId voice, bool loop) override;
    bool IsPlaying(VoiceId voice) const override;

private:
    struct Device;
    struct Voice {
        unsigned source = 0;
        unsigned buffer = 0;
    };
    explicit OpenALAudioOutput(std::unique_ptr<Device> device);
    void MakeCurrent() const;
    void Release(Voice& voice);
    void ReleaseFinished();

    std::unique_ptr<Device> _device;
    std::string _deviceName;
    bool _float32 = false;
    std::map<VoiceId, Voice> _voices;
    VoiceId _next = 0;
};

} // namespace Engine
