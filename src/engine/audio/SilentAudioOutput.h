#pragma once

#include "engine/audio/AudioOutput.h"

#include <functional>
#include <optional>
#include <vector>

namespace Engine {

// Plays nothing, but keeps the same state a device would: which clip each voice plays, at what volume,
// looping or not, and when it started and stopped. Headless runs and tests behave as with a device.
class SilentAudioOutput : public AudioOutput {
public:
    struct Playback {
        VoiceId voice = 0;
        std::shared_ptr<const AudioClip> clip;
        std::string clipName;
        float volume = 1;
        bool loop = false;
        double startTime = 0;
        // Where the pass through the clip that is playing began (a voice that stops looping ends with it).
        double passStart = 0;
        // When Stop was called, or when a clip that does not loop ran out.
        std::optional<double> stopTime;
    };

    // `now` gives the time in seconds; by default the active runtime's real time (its frame start), or a
    // steady clock outside any frame. Tests that play and query between frames pass their runtime's clock.
    explicit SilentAudioOutput(std::function<double()> now = {});

    std::string name() const override { return "silent"; }
    VoiceId Start(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) override;
    void Stop(VoiceId voice) override;
    void SetVolume(VoiceId voice, float volume) override;
    void SetLoop(VoiceId voice, bool loop) override;
    bool IsPlaying(VoiceId voice) const override;

    // Every voice ever started, in start order, as of now. Ended voices beyond the last KeptClips drop their
    // clip (clipName stays).
    static constexpr size_t KeptClips = 64;
    // Every voice ever started, in start order, as of now.
    std::vector<Playback> History() const;
    // The voices playing now.
    std::vector<Playback> Playing() const;
    std::optional<Playback> Find(VoiceId voice) const;
    void Clear() { _playbacks.clear(); }

private:
    Playback Settled(const Playback& p) const;
    void ReleaseOldClips();
    Playback* Live(VoiceId voice);

    std::function<double()> _now;
    std::vector<Playback> _playbacks;
    VoiceId _next = 0;
};

} // namespace Engine
