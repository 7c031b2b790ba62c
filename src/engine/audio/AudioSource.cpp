/*
 * Ties a clip and its settings to at most one voice on an audio output. Play remembers the output
 * that gave the voice, so later calls reach that same output even after another has become
 * current. Stop forgets both, and every way a source can end goes through it.
 */
#include "engine/audio/AudioSource.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/math/Mathf.h"

namespace Engine {

AudioSource::~AudioSource() {
    Stop();
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    // Setting the same clip again must not cut off what plays.
    if (clip == _clip)
        return;
    Stop();
    _clip = std::move(clip);
}

void AudioSource::SetVolume(float volume) {
    _volume = Mathf::Clamp01(volume);
    // A voice other than 0 implies that _output is set, which every use below relies on.
    if (_voice)
        _output->SetVolume(_voice, _volume);
}

void AudioSource::SetLoop(bool loop) {
    _loop = loop;
    if (_voice)
        _output->SetLoop(_voice, _loop);
}

void AudioSource::SetSpatialBlend(float blend) {
    _spatialBlend = Mathf::Clamp01(blend);
}

void AudioSource::Play() {
    Stop();
    if (!_clip) {
        Log::Warning("AudioSource on '{0}' has no clip to play; give it a clip first", sceneObject().Path());
        return;
    }
    _output = AudioOutput::CurrentShared();
    // Start may return 0; the source then simply counts as not playing.
    _voice = _output->Start(_clip, _volume, _loop);
}

void AudioSource::Stop() {
    if (_voice)
        _output->Stop(_voice);
    _voice = 0;
    _output.reset();
}

bool AudioSource::isPlaying() const {
    return _voice != 0 && _output->IsPlaying(_voice);
}

void AudioSource::OnEnable() {
    if (_playOnCreate && _clip)
        Play();
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::OnDestroy() {
    Stop();
}

void AudioSource::OnSettingChanged(std::string_view field) {
    // The setter given its own field clamps the value and passes it on to a running voice.
    if (field == "volume")
        SetVolume(_volume);
    if (field == "loop")
        SetLoop(_loop);
}

void AudioSource::Describe(TypeBuilder<AudioSource>& t) {
    t.Name("Engine.AudioSource");
    t.Field("volume", &AudioSource::_volume, Range(0, 1));
    t.Field("loop", &AudioSource::_loop);
    t.Field("playOnCreate", &AudioSource::_playOnCreate);
    t.Field("spatialBlend", &AudioSource::_spatialBlend, Range(0, 1));
}

} // namespace Engine
