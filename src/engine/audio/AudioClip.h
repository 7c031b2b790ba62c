#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine {

// Float samples in -1..1, interleaved by channel. Made in code with Create and filled with SetData; shared
// by the sources that play it. Main thread only.
class AudioClip {
public:
    // A silent clip of lengthSamples sample frames. Throws ArgumentError for a length, channel count or
    // frequency that is not positive.
    static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream);

    const std::string& name() const { return _name; }
    // Length in sample frames (one sample per channel each).
    int samples() const { return _samples; }
    int channels() const { return _channels; }
    int frequency() const { return _frequency; }
    bool stream() const { return _stream; }
    // Seconds.
    float length() const { return static_cast<float>(_samples) / static_cast<float>(_frequency); }

    // Writes interleaved samples from frame offsetSamples on. Throws ArgumentOutOfRangeError when they do not
    // fit into the clip.
    void SetData(std::span<const float> data, int offsetSamples);
    // Reads interleaved samples from frame offsetSamples on; same range rule as SetData.
    void GetData(std::span<float> data, int offsetSamples) const;
    const std::vector<float>& data() const { return _data; }

private:
    struct Token {};

public:
    AudioClip(Token, std::string name, int samples, int channels, int frequency, bool stream);

private:
    void CheckRange(size_t count, int offsetSamples, const char* operation) const;

    std::string _name;
    int _samples;
    int _channels;
    int _frequency;
    bool _stream;
    std::vector<float> _data;
};

} // namespace Engine
