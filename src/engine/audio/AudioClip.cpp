/*
 * Keeps a sound clip's values in one interleaved float buffer whose size is fixed at creation.
 * Create checks the dimensions before constructing, and SetData and GetData both pass through
 * CheckRange before copying. Offsets count samples, while spans count single values, so one sample
 * takes as many values as there are channels.
 */
#include "engine/audio/AudioClip.h"

#include "engine/core/support/Errors.h"

#include <fmt/format.h>

#include <algorithm>

namespace Engine {

// Both factors are widened before multiplying, so a long clip does not overflow int. The buffer
// starts silent, and negative dimensions would become huge sizes here, which is why Create rejects
// them.
AudioClip::AudioClip(Token, std::string name, int samples, int channels, int frequency, bool stream)
    : _name(std::move(name)), _samples(samples), _channels(channels), _frequency(frequency), _stream(stream),
      _data(static_cast<size_t>(samples) * static_cast<size_t>(channels), 0.0f) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream) {
    if (lengthSamples <= 0)
        throw ArgumentError(fmt::format("AudioClip '{0}': length of {1} samples; give at least one sample",
                                        name, lengthSamples));
    if (channels <= 0)
        throw ArgumentError(
            fmt::format("AudioClip '{0}': {1} channels; give at least one channel", name, channels));
    if (frequency <= 0)
        throw ArgumentError(fmt::format("AudioClip '{0}': frequency of {1} Hz; give a positive sample rate",
                                        name, frequency));
    return std::make_shared<AudioClip>(Token{}, std::move(name), lengthSamples, channels, frequency, stream);
}

// With 100 samples of 2 channels the buffer has 200 values; offset 90 starts at 180, so at most 20
// values fit. Testing start first keeps the subtraction from wrapping below zero. An empty span at
// offset 100 still passes.
void AudioClip::CheckRange(size_t count, int offsetSamples, const char* operation) const {
    size_t start =
        offsetSamples < 0 ? 0 : static_cast<size_t>(offsetSamples) * static_cast<size_t>(_channels);
    if (offsetSamples < 0 || start > _data.size() || count > _data.size() - start)
        throw ArgumentOutOfRangeError(fmt::format(
            "AudioClip '{0}': {1} of {2} values at sample {3} does not fit its {4} samples of {5} channel(s)",
            _name, operation, count, offsetSamples, _samples, _channels));
}

void AudioClip::SetData(std::span<const float> data, int offsetSamples) {
    CheckRange(data.size(), offsetSamples, "SetData");
    std::copy(data.begin(), data.end(),
              _data.begin() + static_cast<std::ptrdiff_t>(offsetSamples) * _channels);
}

// The span's length decides how much is read; a request beyond the end throws rather than being
// shortened or wrapped round.
void AudioClip::GetData(std::span<float> data, int offsetSamples) const {
    CheckRange(data.size(), offsetSamples, "GetData");
    auto from = _data.begin() + static_cast<std::ptrdiff_t>(offsetSamples) * _channels;
    std::copy(from, from + static_cast<std::ptrdiff_t>(data.size()), data.begin());
}

} // namespace Engine
