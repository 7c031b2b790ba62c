/*
 * Tests audio sources against an output that makes no sound but records each voice, and then
 * checks clip data by itself. In the fixture the output takes its time from the runtime's clock,
 * so Frame moves both the scene and the voices forward by exact amounts and no test waits in real
 * time. A source is driven through Play, Stop and its setters, and the effect is read back from
 * the output's History and Playing. The current output is set through a static call, so tests that
 * install one clear it again.
 */
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioTypes.h"
#include "engine/audio/SilentAudioOutput.h"
#include "support/RuntimeFixture.h"

#include <array>

using namespace Engine;

namespace {

class AudioFixture : public Testing::RuntimeFixture {
protected:
    // The output member is already built when this body runs, so it can be installed before the
    // source is added.
    AudioFixture() {
        RegisterAudioTypes();
        AudioOutput::SetCurrent(output);
        source = &scene().CreateObject("Speaker").AddComponent<AudioSource>();
    }
    // The output's clock function captures this fixture, so it must not stay installed for a later
    // test once the fixture is gone.
    ~AudioFixture() override { AudioOutput::SetCurrent(nullptr); }

    // One second at 100 Hz sampling keeps the clips small.
    static std::shared_ptr<AudioClip> Clip(const std::string& name, float seconds = 1) {
        return AudioClip::Create(name, static_cast<int>(seconds * 100), 1, 100, false);
    }

    // Sources play and are queried between frames: the output reads this runtime's clock.
    std::shared_ptr<SilentAudioOutput> output =
        std::make_shared<SilentAudioOutput>([this] { return runtime.time().realtime; });
    AudioSource* source = nullptr;
};

TEST_F(AudioFixture, SilentOutputRecordsWhatPlaysAndWhen) {
    source->SetClip(Clip("Beep"));
    source->SetVolume(0.5f);
    Frame(0.25);
    source->Play();
    ASSERT_EQ(output->History().size(), 1u);
    auto p = output->History()[0];
    EXPECT_EQ(p.clipName, "Beep");
    EXPECT_FLOAT_EQ(p.volume, 0.5f);
    EXPECT_FALSE(p.loop);
    // One frame of 0.25 s ran before Play, so that is the voice's start time.
    EXPECT_DOUBLE_EQ(p.startTime, 0.25);
    EXPECT_TRUE(source->isPlaying());

    source->SetVolume(0.8f);
    EXPECT_FLOAT_EQ(output->Playing().at(0).volume, 0.8f) << "a playing voice follows the source's volume";

    // The clip lasts 1 s from 0.25. After this frame the clock is at 0.75 and the voice still
    // sounds; the next one brings it to 1.25, exactly the end.
    Frame(0.5);
    EXPECT_TRUE(source->isPlaying());
    Frame(0.5);
    EXPECT_FALSE(source->isPlaying()) << "a clip that does not loop ends after its length";
    EXPECT_DOUBLE_EQ(*output->History()[0].stopTime, 1.25);
}

TEST_F(AudioFixture, LongRunsKeepTheHistoryButOnlyRecentSamples) {
    std::weak_ptr<AudioClip> first;
    const size_t voices = SilentAudioOutput::KeptClips + 10;
    for (size_t i = 0; i < voices; ++i) {
        // The clip is local to the loop body, so after each pass only the output can keep its
        // samples alive. That makes the weak pointer a test of what the output holds.
        auto clip = Clip("Tone" + std::to_string(i));
        if (i == 0)
            first = clip;
        auto voice = output->Start(clip, 1, i + 1 == voices); // the last one loops and stays
        if (i + 1 < voices)
            output->Stop(voice);
    }
    auto history = output->History();
    ASSERT_EQ(history.size(), voices);
    EXPECT_TRUE(first.expired()) << "an old ended voice no longer holds its samples";
    EXPECT_EQ(history.front().clipName, "Tone0");
    // Index voices - 2 is the last voice that was stopped, recent enough for its clip to be kept,
    // unlike that of the first.
    EXPECT_NE(history[voices - 2].clip, nullptr);
    EXPECT_TRUE(output->IsPlaying(history.back().voice));
}

TEST_F(AudioFixture, LoopingPlaysUntilStoppedOrTheLoopIsTurnedOff) {
    source->SetClip(Clip("Tone"));
    source->SetLoop(true);
    source->Play();
    Frame(2.5);
    EXPECT_TRUE(source->isPlaying());
    // At 2.5 s the third pass is under way, running from 2 to 3. The voice is still there at 2.9
    // and gone at 3.1, and its stop time is the end of the pass, 3.0, not the time of the frame
    // that found it ended.
    source->SetLoop(false);
    Frame(0.4);
    EXPECT_TRUE(source->isPlaying()) << "the pass under way plays to its end";
    Frame(0.2);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_DOUBLE_EQ(*output->History()[0].stopTime, 3.0);

    source->SetLoop(true);
    source->Play();
    Frame(1);
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    // The second Play began at 3.1 and one more second passed. Stop records the current time even
    // in the middle of a loop.
    EXPECT_DOUBLE_EQ(*output->History()[1].stopTime, 4.1);
    EXPECT_TRUE(output->Playing().empty());
}

TEST_F(AudioFixture, PlayRestartsAndANewClipOrDisablingStops) {
    source->SetClip(Clip("A"));
    source->SetLoop(true);
    source->Play();
    source->Play();
    auto history = output->History();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_TRUE(history[0].stopTime.has_value()) << "a second Play restarts rather than layering";
    EXPECT_EQ(output->Playing().size(), 1u);

    source->SetClip(Clip("B"));
    EXPECT_FALSE(source->isPlaying());
    source->Play();
    source->SetEnabled(false);
    EXPECT_TRUE(output->Playing().empty());
}

TEST_F(AudioFixture, PlayOnCreateAndMissingClip) {
    source->Play();
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "AudioSource on 'Speaker' has no clip to play; give it a clip first"));
    EXPECT_TRUE(output->History().empty());

    source->SetClip(Clip("Awake"));
    // The source was created without a clip, so it is switched off and on again to reach the
    // automatic start.
    source->SetEnabled(false);
    source->SetEnabled(true);
    EXPECT_TRUE(source->isPlaying()) << "playOnCreate is on by default";
    source->SetPlayOnCreate(false);
    // Disabling also stops the voice started above, so a voice found after re-enabling could only
    // be a new one.
    source->SetEnabled(false);
    source->SetEnabled(true);
    EXPECT_FALSE(source->isPlaying());
}

// An edited scene runs no lifecycle, so its sources never get OnDestroy; a looping voice would outlive them.
TEST(AudioSourceLifetime, ASourceThatGoesAwayStopsItsVoice) {
    RegisterAudioTypes();
    auto output = std::make_shared<SilentAudioOutput>();
    AudioOutput::SetCurrent(output);
    {
        // The runtime and its source end with this inner scope while the output lives on, so the
        // check after it sees what destruction did to the looping voice.
        Runtime editor(std::make_unique<ManualClock>(), Runtime::Mode::Edit);
        auto& source = editor.scene().CreateObject("Preview").AddComponent<AudioSource>();
        source.SetClip(AudioClip::Create("Loop", 100, 1, 100, false));
        source.SetLoop(true);
        source.Play();
        ASSERT_EQ(output->Playing().size(), 1u);
    }
    EXPECT_TRUE(output->Playing().empty());
    AudioOutput::SetCurrent(nullptr);
}

TEST(AudioClipData, CreateAndSetDataCheckTheirArguments) {
    EXPECT_THROW(AudioClip::Create("x", 0, 1, 44100, false), ArgumentError);
    EXPECT_THROW(AudioClip::Create("x", 10, 0, 44100, false), ArgumentError);
    EXPECT_THROW(AudioClip::Create("x", 10, 1, 0, false), ArgumentError);

    // Four frames of two channels make 8 samples, and 4 frames at 8 per second last 0.5 s.
    auto clip = AudioClip::Create("Stereo", 4, 2, 8, true);
    EXPECT_EQ(clip->data().size(), 8u);
    EXPECT_FLOAT_EQ(clip->length(), 0.5f);
    EXPECT_TRUE(clip->stream());
    std::array<float, 4> frames{0.1f, 0.2f, 0.3f, 0.4f};
    // Offsets count frames, not samples: frame 2 of a stereo clip starts at index 4. The four
    // values are two frames, so an offset of 3 would need a fifth frame and throws.
    clip->SetData(frames, 2);
    EXPECT_EQ(clip->data(), (std::vector<float>{0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_THROW(clip->SetData(frames, 3), ArgumentOutOfRangeError) << "runs past the end";
    EXPECT_THROW(clip->SetData(frames, -1), ArgumentOutOfRangeError);
    std::array<float, 2> back{};
    clip->GetData(back, 3);
    EXPECT_EQ(back, (std::array<float, 2>{0.3f, 0.4f}));
}

} // namespace
