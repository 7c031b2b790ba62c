#pragma once

#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Engine {

// Where audio sources play: a sound device (OpenALAudioOutput) or nothing at all (SilentAudioOutput, which
// still records what it was asked to play). One output is current per process; sources start their voices
// on it. Main thread only; a device output mixes on its own thread.
class AudioOutput {
public:
    // One playing clip. 0 is never a valid voice.
    using VoiceId = uint64_t;

    virtual ~AudioOutput() = default;

    // "openal: <device name>" or "silent".
    virtual std::string name() const = 0;
    // Starts the clip from its beginning. Returns 0 when the clip cannot be played (logged).
    virtual VoiceId Start(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual void SetVolume(VoiceId voice, float volume) = 0;
    virtual void SetLoop(VoiceId voice, bool loop) = 0;
    // Started, not stopped, and (unless looping) not yet at the clip's end.
    virtual bool IsPlaying(VoiceId voice) const = 0;

    // The current output, opened on first use: silent when $LUMORA_AUDIO is "silent", else a sound device
    // when one opens, else silent.
    static AudioOutput& Current();
    static std::shared_ptr<AudioOutput> CurrentShared();
    // Replaces the current output (tests install a SilentAudioOutput). nullptr goes back to opening one on
    // next use.
    static void SetCurrent(std::shared_ptr<AudioOutput> output);
    // The output that Current() would open.
    static std::shared_ptr<AudioOutput> OpenDefault();
};

} // namespace Engine
