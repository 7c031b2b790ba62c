/*
 * Plays clips through OpenAL, giving each voice a source and a buffer of its own. Start uploads
 * the samples, starts the source and files both under a new id, by which the other methods look
 * them up; an unknown id is ignored. Finished voices are not noticed as they end: their memory is
 * freed by the next Start, by Stop or with the output. OpenAL calls act on the current context, so
 * methods make this output's context current before they touch a source or buffer.
 */
#include "engine/audio/OpenALAudioOutput.h"

#include "engine/core/support/Log.h"

#include <al.h>
#include <alc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Engine {

// AL_EXT_FLOAT32 formats (alext.h spells them the same way).
#ifndef AL_FORMAT_MONO_FLOAT32
#define AL_FORMAT_MONO_FLOAT32 0x10010
#define AL_FORMAT_STEREO_FLOAT32 0x10011
#endif

// Tears down in the order OpenAL needs: the context stops being current, is destroyed, and only
// then is its device closed. Either pointer may be null, which lets Open drop a half-opened device
// on any failure.
struct OpenALAudioOutput::Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ~Device() {
        if (context) {
            if (alcGetCurrentContext() == context)
                alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device)
            alcCloseDevice(device);
    }
};

std::shared_ptr<OpenALAudioOutput> OpenALAudioOutput::Open(std::string* why) {
    auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    auto device = std::make_unique<Device>();
    device->device = alcOpenDevice(nullptr);
    if (!device->device)
        return fail("no sound device opens");
    device->context = alcCreateContext(device->device, nullptr);
    if (!device->context)
        return fail("the sound device gives no context");
    if (!alcMakeContextCurrent(device->context))
        return fail("the sound device's context cannot be made current");
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<OpenALAudioOutput>(new OpenALAudioOutput(std::move(device)));
}

// Needs the context to be current already, as Open has made it, because the extension query asks
// the current context.
OpenALAudioOutput::OpenALAudioOutput(std::unique_ptr<Device> device) : _device(std::move(device)) {
    const ALCchar* deviceName = alcGetString(_device->device, ALC_DEVICE_SPECIFIER);
    _deviceName = deviceName ? deviceName : "default";
    _float32 = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
}

// The voices go first, while their context still exists; _device is destroyed after this body has
// run.
OpenALAudioOutput::~OpenALAudioOutput() {
    MakeCurrent();
    for (auto& [id, voice] : _voices)
        Release(voice);
    _voices.clear();
}

void OpenALAudioOutput::MakeCurrent() const {
    // The current context is process-wide and another output may have taken it since.
    if (alcGetCurrentContext() != _device->context)
        alcMakeContextCurrent(_device->context);
}

void OpenALAudioOutput::Release(Voice& voice) {
    // The source goes before the buffer, since OpenAL refuses to delete a buffer that is still
    // attached to a source.
    if (voice.source) {
        alSourceStop(voice.source);
        alDeleteSources(1, &voice.source);
    }
    if (voice.buffer)
        alDeleteBuffers(1, &voice.buffer);
    // Zeroed names make a second Release do nothing.
    voice = {};
}

void OpenALAudioOutput::ReleaseFinished() {
    for (auto it = _voices.begin(); it != _voices.end();) {
        // IsPlaying only reads the map, so the iterator stays valid until the erase, which hands
        // back the next one.
        if (!IsPlaying(it->first)) {
            Release(it->second);
            it = _voices.erase(it);
        } else {
            ++it;
        }
    }
}

AudioOutput::VoiceId OpenALAudioOutput::Start(const std::shared_ptr<const AudioClip>& clip, float volume,
                                              bool loop) {
    if (!clip)
        return 0;
    if (clip->channels() > 2) {
        Log::Warning("AudioClip '{0}' has {1} channels; the sound device plays mono and stereo clips only",
                     clip->name(), clip->channels());
        return 0;
    }
    MakeCurrent();
    ReleaseFinished();
    // Clears an error left by earlier calls, so that the check after alSourcePlay reports only
    // what went wrong in this start.
    alGetError();
    Voice voice;
    alGenSources(1, &voice.source);
    alGenBuffers(1, &voice.buffer);
    const bool mono = clip->channels() == 1;
    const auto& samples = clip->data();
    if (_float32) {
        alBufferData(voice.buffer, mono ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(float)), clip->frequency());
    } else {
        // Without float support the samples become 16-bit: 0.5 gives 16383.5, rounded to 16384,
        // and -1 gives -32767. The clamp keeps a sample such as 1.5 at 32767 instead of
        // overflowing. alBufferData copies the data, so pcm may end with this block.
        std::vector<int16_t> pcm(samples.size());
        std::transform(samples.begin(), samples.end(), pcm.begin(), [](float s) {
            return static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        });
        alBufferData(voice.buffer, mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                     static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), clip->frequency());
    }
    alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(voice.buffer));
    // Two-dimensional: the source sits on the listener.
    alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(voice.source, AL_POSITION, 0, 0, 0);
    alSourcef(voice.source, AL_GAIN, volume);
    alSourcei(voice.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(voice.source);
    // One check covers all the calls since the error was cleared. Names that were never generated
    // are still 0, and Release skips them.
    if (ALenum error = alGetError(); error != AL_NO_ERROR) {
        Log::Warning("The sound device could not play AudioClip '{0}' (OpenAL error 0x{1:x})", clip->name(),
                     static_cast<unsigned>(error));
        Release(voice);
        return 0;
    }
    // Counting up before use makes the first id 1 and leaves 0 to mean failure. Ids are not
    // reused, so a stale id cannot reach a later voice.
    _voices[++_next] = voice;
    return _next;
}

void OpenALAudioOutput::Stop(VoiceId voice) {
    MakeCurrent();
    auto it = _voices.find(voice);
    if (it == _voices.end())
        return;
    Release(it->second);
    _voices.erase(it);
}

void OpenALAudioOutput::SetVolume(VoiceId voice, float volume) {
    MakeCurrent();
    if (auto it = _voices.find(voice); it != _voices.end())
        alSourcef(it->second.source, AL_GAIN, volume);
}

void OpenALAudioOutput::SetLoop(VoiceId voice, bool loop) {
    MakeCurrent();
    if (auto it = _voices.find(voice); it != _voices.end())
        alSourcei(it->second.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

bool OpenALAudioOutput::IsPlaying(VoiceId voice) const {
    auto it = _voices.find(voice);
    if (it == _voices.end())
        return false;
    MakeCurrent();
    // Stays at stopped if the query fails, so the voice then counts as finished.
    ALint state = AL_STOPPED;
    alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

} // namespace Engine
