/*
 * Simulates playback by bookkeeping: each Start appends a record with its start time, and whether
 * a voice still plays is worked out from the clock when someone asks. Settled does that working
 * out on a copy; Live also writes the result back before a change is made. Records stay in start
 * order until Clear.
 */
#include "engine/audio/SilentAudioOutput.h"

#include "engine/core/runtime/Runtime.h"

#include <chrono>
#include <cmath>

namespace Engine {

SilentAudioOutput::SilentAudioOutput(std::function<double()> now) : _now(std::move(now)) {
    if (!_now) {
        auto origin = std::chrono::steady_clock::now();
        // The runtime is looked up at each call, so the clock follows whichever runtime is active
        // at that moment.
        _now = [origin] {
            if (Runtime* runtime = Runtime::Active())
                return runtime->time().realtime;
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
        };
    }
}

AudioOutput::VoiceId SilentAudioOutput::Start(const std::shared_ptr<const AudioClip>& clip, float volume,
                                              bool loop) {
    if (!clip)
        return 0;
    Playback p;
    p.voice = ++_next;
    p.clip = clip;
    p.clipName = clip->name();
    p.volume = volume;
    p.loop = loop;
    p.startTime = _now();
    p.passStart = p.startTime;
    _playbacks.push_back(std::move(p));
    ReleaseOldClips();
    return _next;
}

void SilentAudioOutput::ReleaseOldClips() {
    // A long headless run starts thousands of voices; the history keeps them, but only the recent ones keep
    // their samples alive (a tone clip is 176 KB).
    if (_playbacks.size() <= KeptClips)
        return;
    // Written as a sum because the sizes are unsigned. With 66 records it visits indexes 0 and 1
    // and leaves the last 64 alone.
    for (size_t i = 0; i + KeptClips < _playbacks.size(); ++i) {
        Playback& old = _playbacks[i];
        if (!old.clip)
            continue;
        old = Settled(old);
        // A voice that is still playing keeps its clip however old it is, because Settled needs
        // the clip's length. A record without a clip therefore has a stop time.
        if (old.stopTime)
            old.clip.reset();
    }
}

SilentAudioOutput::Playback SilentAudioOutput::Settled(const Playback& p) const {
    Playback out = p;
    // The stop time is the computed end, not the moment of asking: a 2 second clip started at 10
    // and queried at 15 stopped at 12.
    if (!out.stopTime && !out.loop) {
        double end = out.passStart + static_cast<double>(out.clip->length());
        if (_now() >= end)
            out.stopTime = end;
    }
    return out;
}

// Returns null for an unknown or ended voice, so that a late Stop or SetVolume cannot alter a
// finished record. The pointer is good only until _playbacks next changes size.
SilentAudioOutput::Playback* SilentAudioOutput::Live(VoiceId voice) {
    for (auto& p : _playbacks)
        if (p.voice == voice) {
            p = Settled(p); // a clip that ran out keeps its natural end time
            return p.stopTime ? nullptr : &p;
        }
    return nullptr;
}

void SilentAudioOutput::Stop(VoiceId voice) {
    if (Playback* p = Live(voice))
        p->stopTime = _now();
}

void SilentAudioOutput::SetVolume(VoiceId voice, float volume) {
    if (Playback* p = Live(voice))
        p->volume = volume;
}

void SilentAudioOutput::SetLoop(VoiceId voice, bool loop) {
    Playback* p = Live(voice);
    if (!p || p->loop == loop)
        return;
    if (!loop) {
        double length = static_cast<double>(p->clip->length());
        // Finds the start of the current pass, so that the voice ends with it: started at 10 with
        // a 2 second clip and now at 15, two passes are complete, the third began at 14 and the
        // voice ends at 16.
        p->passStart = p->startTime + std::floor((_now() - p->startTime) / length) * length;
    }
    p->loop = loop;
}

bool SilentAudioOutput::IsPlaying(VoiceId voice) const {
    auto p = Find(voice);
    return p && !p->stopTime;
}

std::vector<SilentAudioOutput::Playback> SilentAudioOutput::History() const {
    std::vector<Playback> out;
    for (auto& p : _playbacks)
        out.push_back(Settled(p));
    return out;
}

std::vector<SilentAudioOutput::Playback> SilentAudioOutput::Playing() const {
    std::vector<Playback> out;
    for (auto& p : _playbacks)
        if (Playback s = Settled(p); !s.stopTime)
            out.push_back(std::move(s));
    return out;
}

std::optional<SilentAudioOutput::Playback> SilentAudioOutput::Find(VoiceId voice) const {
    for (auto& p : _playbacks)
        if (p.voice == voice)
            return Settled(p);
    return std::nullopt;
}

} // namespace Engine
