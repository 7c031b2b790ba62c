#pragma once

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioOutput.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <memory>

namespace Engine {

// Plays one clip on the current audio output. Disabling or destroying the source stops it.
class AudioSource : public Behaviour {
public:
    // Also without OnDestroy (an edited scene runs no lifecycle), the voice ends with its source.
    ~AudioSource() override;

    std::shared_ptr<AudioClip> clip() const { return _clip; }
    // A new clip stops what plays.
    void SetClip(std::shared_ptr<AudioClip> clip);
    float volume() const { return _volume; }
    // Clamped into 0..1.
    void SetVolume(float volume);
    bool loop() const { return _loop; }
    void SetLoop(bool loop);
    // Play when the source becomes enabled.
    bool playOnCreate() const { return _playOnCreate; }
    void SetPlayOnCreate(bool play) { _playOnCreate = play; }
    // 0 fully two-dimensional, 1 fully positioned in the scene; clamped into 0..1.
    float spatialBlend() const { return _spatialBlend; }
    void SetSpatialBlend(float blend);

    // From the clip's start, restarting what plays. Without a clip it logs a warning and plays nothing.
    void Play();
    void Stop();
    bool isPlaying() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnSettingChanged(std::string_view field) override;

    static void Describe(TypeBuilder<AudioSource>& t);

private:
    std::shared_ptr<AudioClip> _clip;
    float _volume = 1;
    bool _loop = false;
    bool _playOnCreate = true;
    float _spatialBlend = 0;
    std::shared_ptr<AudioOutput> _output; // where the voice plays
    AudioOutput::VoiceId _voice = 0;
};

} // namespace Engine
