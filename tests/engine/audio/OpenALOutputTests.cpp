/*
 * Plays clips through a real OpenAL device that writes a wave file instead of driving a sound
 * card. The first test sends a sine tone through the whole path, closes the device, parses the
 * file it wrote and measures the tone's frequency. The second checks that two open outputs do not
 * disturb each other. Both call UseWaveBackend before opening anything, because the library has to
 * find its settings at the first open, and both skip if no device opens.
 */
#include "engine/audio/AudioClip.h"
#include "engine/audio/OpenALAudioOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace Engine;

namespace {

struct Wave {
    int channels = 0;
    int rate = 0;
    std::vector<float> first; // the first channel, as floats
};

// Copying the bytes avoids reading an integer through a pointer that may not be aligned for it.
uint32_t U32(const std::vector<char>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::vector<char>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Reads a RIFF wave file of 16-bit integer or 32-bit float samples.
bool ReadWave(const std::filesystem::path& file, Wave& out) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, bits = 0;
    // After the 12-byte header come chunks, each with a four-letter name, a 32-bit size and a
    // body. Chunks other than "fmt " and "data" are stepped over.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = U32(b, at + 4);
        size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            format = U16(b, body);
            out.channels = U16(b, body + 2);
            out.rate = static_cast<int>(U32(b, body + 4));
            bits = U16(b, body + 14);
            if (format == 0xFFFE)
                format = U16(b, body + 24); // extensible: the sub-format's first two bytes
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // The size in the header may reach past the bytes really present, so the end is capped
            // at the file's own.
            size_t end = std::min(b.size(), body + size);
            // Channels and bits come from the "fmt " chunk, which must therefore come first;
            // without it bits is 0, the frame is empty and the read fails. Stereo 16-bit sound has
            // frames of 2 * 2 = 4 bytes.
            size_t frame = static_cast<size_t>(out.channels) * static_cast<size_t>(bits / 8);
            if (frame == 0)
                return false;
            // Steps over whole frames but decodes only the sample at the start of each, which is
            // the first channel's. An incomplete frame at the end is dropped.
            for (size_t p = body; p + frame <= end; p += frame) {
                if (format == 3 && bits == 32) {
                    float s;
                    std::memcpy(&s, b.data() + p, 4);
                    out.first.push_back(s);
                } else if (format == 1 && bits == 16) {
                    out.first.push_back(static_cast<int16_t>(U16(b, p)) / 32768.0f);
                } else {
                    return false;
                }
            }
            return true;
        }
        // Chunk bodies are padded to an even length that the size does not count: after a body of
        // 5 bytes the next chunk starts 6 bytes on.
        at = body + size + (size & 1);
    }
    return false;
}

// The library's file-writing backend, writing dir/out.wav. The library reads its configuration once per
// process, so every test of a process gets the same folder (made again if a test removed it).
std::filesystem::path UseWaveBackend() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("lumora-openal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto conf = dir / "alsoft.conf";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before any device is opened.
    std::ofstream(conf) << "[general]\nchannels = mono\nsample-type = float32\nfrequency = 44100\n"
                        << "[wave]\nfile = " << (dir / "out.wav").string() << "\n";
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    return dir;
}

// Renders through the library's file-writing backend, so it needs no sound card.
TEST(OpenALOutput, PlaysTheToneThroughTheDevice) {
    auto dir = UseWaveBackend();
    auto wav = dir / "out.wav";

    std::string why;
    auto output = OpenALAudioOutput::Open(&why);
    if (!output) {
        // The skip leaves the test at once, so the folder has to be removed before it.
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no OpenAL device opens: " << why;
    }
    constexpr int rate = 44100;
    auto clip = AudioClip::Create("SineWaveTone", rate, 1, rate, false);
    // One second at 500 Hz holds 500 whole cycles, so the loop joins end to start without a jump
    // that would disturb the crossing count.
    std::vector<float> samples(rate);
    for (int i = 0; i < rate; ++i)
        samples[static_cast<size_t>(i)] = std::sin(500.0f * 6.2831855f * (static_cast<float>(i) / rate));
    clip->SetData(samples, 0);

    auto voice = output->Start(clip, 1.0f, true);
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(output->IsPlaying(voice));
    // Gives the device time to render; about 0.6 s of tone leaves a wide margin over the 0.2 s
    // required below.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    output->Stop(voice);
    EXPECT_FALSE(output->IsPlaying(voice));
    output.reset(); // closing the device completes the file

    Wave wave;
    ASSERT_TRUE(ReadWave(wav, wave)) << "the backend wrote no readable wave file at " << wav;
    ASSERT_GT(wave.rate, 0);
    // The sounding stretch: from the first to the last sample of some level.
    size_t begin = 0, end = wave.first.size();
    while (begin < end && std::fabs(wave.first[begin]) < 0.05f)
        ++begin;
    while (end > begin && std::fabs(wave.first[end - 1]) < 0.05f)
        --end;
    ASSERT_GT(end - begin, static_cast<size_t>(wave.rate / 5)) << "less than 0.2 s of sound was written";
    // A sine changes sign twice per cycle, so 600 crossings in 0.6 s give 600 / 2 / 0.6 = 500 Hz.
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i)
        if ((wave.first[i - 1] < 0) != (wave.first[i] < 0))
            ++crossings;
    double seconds = static_cast<double>(end - begin) / wave.rate;
    double hertz = crossings / 2.0 / seconds;
    EXPECT_NEAR(hertz, 500.0, 10.0);
    std::filesystem::remove_all(dir);
}

// Each output drives its own context; one opened or closed after it must not take its voices along.
TEST(OpenALOutput, AnotherOutputOpeningAndClosingLeavesVoicesAlone) {
    auto dir = UseWaveBackend();

    std::string why;
    auto first = OpenALAudioOutput::Open(&why);
    if (!first) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no OpenAL device opens: " << why;
    }
    // The clip lasts only 0.1 s, so the voice loops; otherwise it could end by itself and look as
    // if the other output had stopped it.
    auto clip = AudioClip::Create("Hum", 4410, 1, 44100, false);
    auto voice = first->Start(clip, 1.0f, true);
    ASSERT_NE(voice, 0u);
    {
        // The second output opens, plays and closes within this scope while the first one's voice
        // is sounding.
        auto second = OpenALAudioOutput::Open(&why);
        ASSERT_NE(second, nullptr) << why;
        EXPECT_NE(second->Start(clip, 1.0f, true), 0u);
    }
    EXPECT_TRUE(first->IsPlaying(voice)) << "the other output's close took this one's context";
    // These calls go on using the first output after the other's close, up to starting a new
    // voice, which shows that its context still works and not just that a flag is still set.
    first->SetVolume(voice, 0.5f);
    first->Stop(voice);
    EXPECT_FALSE(first->IsPlaying(voice));
    EXPECT_NE(first->Start(clip, 1.0f, false), 0u);
    // The device is closed before its folder is removed, since it writes its file there.
    first.reset();
    std::filesystem::remove_all(dir);
}

} // namespace
