/*
 * Drives a tile's tag reader, motion sensor and tone player through a link with no real broker and
 * checks three outputs: the messages they publish, the hooks they raise and the audio they play
 * locally. Setters and tone calls queue messages, which Sent() hands back as text and removes, so
 * an expectation sees only what was sent since the previous read. Device events come in through
 * Deliver(), and Frame() moves game time for the timed stop of a tone. Linking itself publishes
 * three settings, so tests that compare sent messages exactly call LinkQuietly() first. The last
 * test checks the generated sine clip without a device.
 */
#include "ComponentFixture.h"

#include "device_components/IMU.h"
#include "device_components/LedRing.h"
#include "device_components/RFIDReader.h"
#include "device_components/TonePlayer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <gmock/gmock.h>

#include <cmath>

namespace ComponentTest {
namespace {

using Nubix::Example::IMU;
using Nubix::Example::RFIDReader;
using Nubix::Example::TonePlayer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class TileTest : public ComponentFixture {
protected:
    TileTest() {
        // The pointers taken below belong to the loaded scene; the fixture only borrows them.
        device = &LoadDevice("Tile", Json::array({{{"type", "Nubix.Example.RFIDReader"}},
                                                  {{"type", "Nubix.Example.IMU"}},
                                                  {{"type", "Nubix.Example.TonePlayer"}}}));
        reader = device->GetComponent<RFIDReader>();
        imu = device->GetComponent<IMU>();
        tone = device->GetComponent<TonePlayer>();
    }
    // Reading Sent() here throws away the three settings that linking publishes; left in the
    // queue, they would show up in the test's first expectation.
    void LinkQuietly() {
        Link(*device);
        Sent();
    }
    // Delivers a device message through the link, as the broker would.
    void Deliver(const std::string& subtopic, const std::string& payload) {
        // This call only takes the message in; the Update() below dispatches it, so hooks have
        // already run when Deliver() returns.
        link->HandleMQTTMessage("nubix/device_message/A1/" + subtopic,
                                Nubix::Payload(payload.begin(), payload.end()));
        link->Update();
    }

    Nubix::Device* device = nullptr;
    RFIDReader* reader = nullptr;
    IMU* imu = nullptr;
    TonePlayer* tone = nullptr;
};

TEST_F(TileTest, LinkingSendsEverySettingForced) {
    Link(*device);
    // The order among components is left open. The 0 after disable_rfid is the payload of an
    // action that carries no value, while 52 and 100 encode the starting sensitivity 0.975 and
    // volume 1.
    EXPECT_THAT(Sent(),
                UnorderedElementsAre("action/rfid_reader/disable_rfid 0", "action/imu/set_sensitivity 52",
                                     "action/tone_player/set_volume 100"));
    // The settings did not change between the two links, so only a forced send can produce the
    // three messages again.
    device->SetLinkStatus(false);
    Link(*device);
    EXPECT_EQ(Sent().size(), 3u) << "again after every link";
}

TEST_F(TileTest, ThresholdAndVolumePayloads) {
    LinkQuietly();
    struct Case {
        float value;
        const char* threshold;
        const char* volume;
    };
    // The thresholds fit 2047 - 2046 * value: 0.5 gives 2047 - 1023 = 1024, and 0.975 gives 52.15,
    // sent as 52. Volume is a percentage. The 0.125 row is the one that tells rounding to even
    // from rounding halves up, since 12.5 must become 12 and not 13. Each row has to differ from
    // the one before it, and the first from the starting values, because an unchanged value is not
    // sent.
    for (const Case& c : std::vector<Case>{{0.5f, "1024", "50"},
                                           {1, "1", "100"},
                                           {0, "2047", "0"},
                                           {0.975f, "52", "98"},   // 97.5 to even
                                           {0.25f, "1536", "25"},  // 1535.5 to even
                                           {0.125f, "1791", "12"}, // 12.5 to even
                                           {0.375f, "1280", "38"}, // 37.5 to even
                                           {1.5f, "-1022", "150"}, // not clamped
                                           {-0.5f, "3070", "-50"}}) {
        SCOPED_TRACE(c.value);
        imu->SetSensitivity(c.value);
        tone->SetVolume(c.value);
        EXPECT_THAT(Sent(), ElementsAre(std::string("action/imu/set_sensitivity ") + c.threshold,
                                        std::string("action/tone_player/set_volume ") + c.volume));
    }
}

TEST_F(TileTest, UnchangedSettingsAreSkippedUnlessForced) {
    LinkQuietly();
    // These three calls repeat the values the components hold after loading, so nothing may go
    // out.
    tone->SetVolume(1);
    imu->SetSensitivity(0.975f);
    reader->SetReaderEnabled(false);
    EXPECT_THAT(Sent(), IsEmpty());
    tone->SetVolume(1, true);
    imu->SetSensitivity(0.975f, true);
    reader->SetReaderEnabled(false, true);
    EXPECT_THAT(Sent(), ElementsAre("action/tone_player/set_volume 100", "action/imu/set_sensitivity 52",
                                    "action/rfid_reader/disable_rfid 0"));
    // Only the first of these two calls changes the state, hence a single message below.
    reader->SetReaderEnabled(true);
    reader->SetReaderEnabled(true);
    EXPECT_THAT(Sent(), ElementsAre("action/rfid_reader/enable_rfid 0"));

    // The reader is already enabled here, so all three writes repeat the current value and would
    // be skipped if they went through the unforced setters.
    Engine::TypeRegistry::SetField(*reader, "readerEnabled", true);
    Engine::TypeRegistry::SetField(*imu, "sensitivity", 0.975);
    Engine::TypeRegistry::SetField(*tone, "volume", 1);
    EXPECT_THAT(Sent(), ElementsAre("action/rfid_reader/enable_rfid 0", "action/imu/set_sensitivity 52",
                                    "action/tone_player/set_volume 100"))
        << "inspector changes go out forced";
}

TEST_F(TileTest, ReaderEventsRaiseHooksAndKeepTheLastTagEntered) {
    std::vector<std::string> calls;
    reader->OnEnter.AddListener([&](std::string tag) { calls.push_back("enter " + tag); });
    reader->OnExit.AddListener([&](std::string tag) { calls.push_back("exit " + tag); });
    // The device is not linked in this test: incoming events are dispatched regardless, unlike
    // outgoing actions.
    Deliver("event/rfid_reader/rfid_enter", "04:A3:5F");
    Deliver("event/rfid_reader/rfid_leave", "11:22");
    // An event name the reader does not know raises neither hook.
    Deliver("event/rfid_reader/rfid_moved", "33:44");
    EXPECT_THAT(calls, ElementsAre("enter 04:A3:5F", "exit 11:22"));
    EXPECT_EQ(reader->GetLastReadId(), "04:A3:5F") << "a leave does not change it";
    EXPECT_EQ(reader->GetLastReadIdAsBytes(), (Nubix::Payload{0x04, 0xA3, 0x5F}));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "RFID enter: 04:A3:5F"));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "RFID exit: 11:22"));

    // Enter() stores the text without checking it; the five hex digits fail only when they are
    // converted to bytes.
    reader->Enter("04:A3:5");
    EXPECT_THROW(reader->GetLastReadIdAsBytes(), Engine::FormatError) << "odd number of digits";
}

TEST_F(TileTest, EachComponentSeesOnlyItsOwnEvents) {
    int taps = 0, enters = 0;
    imu->OnTap.AddListener([&] { ++taps; });
    reader->OnEnter.AddListener([&](std::string) { ++enters; });
    // Both messages pair a known event with the wrong component, so a match on the event name
    // alone would raise a counter.
    Deliver("event/rfid_reader/tapped", "");
    Deliver("event/imu/rfid_enter", "04");
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(enters, 0);
    // The length is given explicitly because a "\0" literal would convert to an empty string.
    Deliver("event/imu/tapped", std::string(1, '\0'));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Tap!"));
    imu->Tap();
    EXPECT_EQ(taps, 2) << "a control can tap too";
}

TEST_F(TileTest, ToneGoesToTheDeviceAndPlaysLocallyForItsDuration) {
    LinkQuietly();
    Engine::AudioSource& source = *tone->GetAudioSource();
    EXPECT_FALSE(source.playOnCreate());
    EXPECT_EQ(source.spatialBlend(), 0.0f);
    EXPECT_FALSE(source.isPlaying());

    tone->SetVolume(0.5f);
    // Drops the volume message so that the next read holds only the tone.
    Sent();
    tone->PlayTone(500, 0.1f);
    // The payload is frequency/duration with the duration in milliseconds: 0.1 s becomes 100.
    EXPECT_THAT(Sent(), ElementsAre("action/tone_player/tone 500/100"));
    EXPECT_EQ(tone->GetFrequency(), 500);
    ASSERT_EQ(audio->Playing().size(), 1u);
    auto played = audio->Playing()[0];
    EXPECT_EQ(played.clipName, "SineWaveTone");
    // The clip lasts one second whatever the tone's duration, so looping carries longer tones and
    // a delayed stop ends them.
    EXPECT_TRUE(played.loop);
    EXPECT_FLOAT_EQ(played.volume, 0.5f);
    EXPECT_FLOAT_EQ(played.clip->length(), 1.0f);

    Frame(0.05);
    EXPECT_TRUE(source.isPlaying());
    // Game time since the start is now 0.05 + 0.06 = 0.11 s, past the 0.1 s duration.
    Frame(0.06);
    EXPECT_FALSE(source.isPlaying()) << "stopped after 0.1 s of game time";
    EXPECT_TRUE(source.loop()) << "the delayed stop leaves looping on";
    EXPECT_THAT(Sent(), IsEmpty()) << "the device times its own tone";
}

TEST_F(TileTest, AnEarlierTonesStopCutsALaterTone) {
    LinkQuietly();
    tone->PlayTone(440, 0.3f);
    Frame(0.1);
    tone->PlayTone(880, 1.0f);
    // The first tone's stop is due at 0.3 s. These frames reach 0.1 + 2 * 0.08 = 0.26 s, and the
    // next one reaches 0.36 s, although the second tone was meant to last until 1.1 s. Starting a
    // tone does not cancel a stop already scheduled.
    Frames(2, 0.08);
    EXPECT_TRUE(tone->GetAudioSource()->isPlaying());
    Frame(0.1);
    EXPECT_FALSE(tone->GetAudioSource()->isPlaying()) << "the first tone's stop came due";
    EXPECT_THAT(Sent(), ElementsAre("action/tone_player/tone 440/300", "action/tone_player/tone 880/1000"));
    EXPECT_EQ(audio->History().back().clipName, "SineWaveTone");
}

TEST_F(TileTest, StopToneSilencesAndEndsLooping) {
    LinkQuietly();
    tone->PlayTone(500, 5);
    tone->StopTone();
    EXPECT_THAT(Sent(), ElementsAre("action/tone_player/tone 500/5000", "action/tone_player/no_tone 0"));
    EXPECT_FALSE(tone->GetAudioSource()->isPlaying());
    // Unlike the timed stop, which leaves the flag set, an explicit stop also clears looping.
    EXPECT_FALSE(tone->GetAudioSource()->loop());
}

TEST_F(TileTest, UnlinkedComponentsKeepTheirLocalEffects) {
    log.Clear();
    tone->SetVolume(0.25f);
    tone->PlayTone(300, 1);
    reader->SetReaderEnabled(true);
    imu->SetSensitivity(0.5f);
    // One warning for each of the four calls above; the failed send must not keep the local value
    // or sound from changing.
    EXPECT_EQ(log.Count("Not linked"), 4u);
    EXPECT_FLOAT_EQ(tone->GetAudioSource()->volume(), 0.25f);
    EXPECT_TRUE(tone->GetAudioSource()->isPlaying());
    EXPECT_TRUE(reader->readerEnabled);
    EXPECT_EQ(imu->sensitivity, 0.5f);
    EXPECT_THAT(Sent(), IsEmpty());
}

TEST(ToneClip, OneSecondOfFullSineFromPhaseZero) {
    // At 44100 samples per second, 441 Hz gives a period of exactly 100 samples, which puts the
    // peak at 25, the zero crossing at 50 and the trough at 75.
    auto clip = TonePlayer::CreateToneClip(441, 1);
    EXPECT_EQ(clip->name(), "SineWaveTone");
    EXPECT_EQ(clip->samples(), 44100);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 44100);
    EXPECT_FALSE(clip->stream());
    const auto& s = clip->data();
    ASSERT_EQ(s.size(), 44100u);
    EXPECT_EQ(s[0], 0.0f);
    for (size_t i : {1u, 25u, 50u, 75u, 1234u, 44099u}) {
        SCOPED_TRACE(i);
        // Multiplies in 32-bit floats in this order on purpose: near the end the phase is about
        // 2770 radians, where rounding alone exceeds the 2e-6 tolerance unless both sides round
        // alike.
        const float phase = 441.0f * 6.2831855f * (static_cast<float>(i) / 44100.0f);
        EXPECT_NEAR(s[i], std::sin(phase), 2e-6f);
    }
    EXPECT_NEAR(s[25], 1.0f, 1e-6) << "a quarter period of 100 samples";
    EXPECT_NEAR(s[75], -1.0f, 1e-6);
    // The phase is a 32-bit float, good to about 2e-4 radians near the end of the second.
    EXPECT_NEAR(s[44099], -s[1], 5e-4) << "the last sample leads back into the first: no click on looping";

    // The sample count follows the duration: 0.5 * 44100 = 22050.
    EXPECT_EQ(TonePlayer::CreateToneClip(500, 0.5f)->samples(), 22050);
}

} // namespace
} // namespace ComponentTest
