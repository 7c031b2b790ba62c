/*
 * Keeps one process-wide output and opens it lazily, on the first request after the start or after
 * a reset to nullptr. Opening falls back to silence, so OpenDefault never returns null and Current
 * can dereference what it gets.
 */
#include "engine/audio/AudioOutput.h"

#include "engine/audio/OpenALAudioOutput.h"
#include "engine/audio/SilentAudioOutput.h"
#include "engine/core/support/Log.h"

#include <cstdlib>
#include <string_view>

namespace Engine {

namespace {
std::shared_ptr<AudioOutput>& CurrentSlot() {
    static std::shared_ptr<AudioOutput> current;
    return current;
}
} // namespace

std::shared_ptr<AudioOutput> AudioOutput::OpenDefault() {
    const char* choice = std::getenv("LUMORA_AUDIO");
    // Only the exact text "silent" matches; any other value goes on to try the sound device.
    if (choice && std::string_view(choice) == "silent")
        return std::make_shared<SilentAudioOutput>();
    std::string why;
    if (auto device = OpenALAudioOutput::Open(&why)) {
        Log::Info("Audio output: {0}", device->name());
        return device;
    }
    Log::Info("Audio output: silent ({0})", why);
    return std::make_shared<SilentAudioOutput>();
}

AudioOutput& AudioOutput::Current() {
    return *CurrentShared();
}

std::shared_ptr<AudioOutput> AudioOutput::CurrentShared() {
    auto& slot = CurrentSlot();
    if (!slot)
        slot = OpenDefault();
    return slot;
}

void AudioOutput::SetCurrent(std::shared_ptr<AudioOutput> output) {
    CurrentSlot() = std::move(output);
}

} // namespace Engine
