/*
 * Checks the two effects of a LedRing call: the action messages it sends to the device, and the
 * state of its mirror, the colour ring that shows the same thing in the scene. A test loads a ring
 * through the fixture, calls it, then compares what Sent() returns with the mirror and the ring's
 * stored fields. Sent() also empties the record, so each check covers just the calls since the one
 * before. Animations advance by one step inside the start call and then by one step per Frame().
 */
#include "ComponentFixture.h"

#include "device_components/EmptyColorRing.h"
#include "device_components/LedRing.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <gmock/gmock.h>

#include <functional>

namespace ComponentTest {
namespace {

using Engine::Color;
using Nubix::Example::ColorRingBase;
using Nubix::Example::LedRing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds shortcuts for a ring that is ready to send. Tests of the unlinked state load their device
// themselves, because LinkedRing() always links.
class LedRingTest : public ComponentFixture {
protected:
    // A linked ring; what it sent on linking is dropped.
    LedRing& LinkedRing(const std::string& name = "Dev", Json fields = Json::object()) {
        // Linking makes the ring send its colour and intensity, so Sent() has to run after Link()
        // or those two messages would show up in the test's first check. Tests that need several
        // rings pass a different name for each.
        Nubix::Device& device = LoadDevice(name, Json::array({LedRingComponent(fields)}));
        Link(device);
        Sent();
        return *device.GetComponent<LedRing>();
    }
    // Dereferences the mirror without a check, so it needs a ring whose colorRing is set.
    static ColorRingBase& Mirror(LedRing& ring) { return *ring.GetColorRing(); }
    // Tells whether an animation is in progress; a finished fade or a stop leaves the list empty.
    static bool Running(LedRing& ring) { return !ring.RunningRoutines().empty(); }
};

// Colour channels are sent times 255, intensities times 100 and durations times 1000, then rounded
// with halves going to the even neighbour: 0.5 gives 127.5 and is sent as 128, while 0.7 gives
// 178.5 and is sent as 178. Out-of-range values go through the same sum, so 1.2 becomes 306 and
// -0.1 becomes -25.5, sent as -26. Alpha is not part of any payload, and rotation goes out in
// plain degrees.
TEST_F(LedRingTest, PayloadsScaleRoundHalvesToEvenAndNeverClamp) {
    struct Case {
        const char* what;
        std::function<void(LedRing&)> act;
        // The complete list in sending order; an extra, missing or swapped message fails the case.
        std::vector<std::string> sent;
    };
    const Color red = Color::red(), blue = Color::blue();
    const std::vector<Case> cases = {
        {"whole ring, 127.5 and 63.75",
         [](LedRing& r) { r.SetColor(Color(0.5f, 0.25f, 1, 1)); },
         {"action/led_ring/set_color_all_leds 128/64/255"}},
        {"178.5 and 76.5 go down to even",
         [](LedRing& r) { r.SetColor(Color(0.7f, 0.3f, 0, 0.5f)); },
         {"action/led_ring/set_color_all_leds 178/76/0"}},
        {"above 1 and below 0",
         [](LedRing& r) { r.SetColor(Color(1.2f, 0, -0.1f)); },
         {"action/led_ring/set_color_all_leds 306/0/-26"}},
        {"one LED",
         [red](LedRing& r) { r.SetColor(3, red); },
         {"action/led_ring/set_color_one_led 3/255/0/0"}},
        {"LED outside the ring still goes out",
         [red](LedRing& r) { r.SetColor(30, red); },
         {"action/led_ring/set_color_one_led 30/255/0/0"}},
        {"intensity 12.5", [](LedRing& r) { r.SetIntensity(0.125f); }, {"action/led_ring/set_intensity 12"}},
        {"intensity 0.6", [](LedRing& r) { r.SetIntensity(0.6f); }, {"action/led_ring/set_intensity 60"}},
        {"colour then intensity",
         [blue](LedRing& r) { r.SetColorAndIntensity(blue, 1); },
         {"action/led_ring/set_color_all_leds 0/0/255", "action/led_ring/set_intensity 100"}},
        {"fade",
         [red](LedRing& r) { r.StartFading(red, 0.2f, 0.8f, 1.5f); },
         {"action/led_ring/start_fading 255/0/0/20/80/1500"}},
        {"fade of no time is sent as it is",
         [red](LedRing& r) { r.StartFading(red, 1, 0, -0.5f); },
         {"action/led_ring/start_fading 255/0/0/100/0/-500"}},
        {"pulse, 12.5 ms",
         [blue](LedRing& r) { r.StartPulsing(blue, 0, 1, 0.0125f); },
         {"action/led_ring/start_pulse 0/0/255/0/100/12"}},
        {"rotation", [](LedRing& r) { r.SetRotation(90); }, {"action/led_ring/set_rotation 90"}},
        {"rotating", [](LedRing& r) { r.StartRotating(2.5f); }, {"action/led_ring/start_rotating 2500"}},
        {"rotating in no time", [](LedRing& r) { r.StartRotating(0); }, {"action/led_ring/start_rotating 0"}},
        {"stops",
         [](LedRing& r) {
             // Nothing runs on this fresh ring, yet each stop still sends its message.
             r.StopFading();
             r.StopPulsing();
             r.StopRotating();
         },
         {"action/led_ring/stop_fading 0", "action/led_ring/stop_pulse 0",
          "action/led_ring/stop_rotating 0"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new ring, because a setting equal to the stored one is skipped and a
        // value left by an earlier case could suppress a message.
        LedRing& ring = LinkedRing("Dev" + std::to_string(n++));
        c.act(ring);
        EXPECT_EQ(Sent(), c.sent);
    }
}

// The ring compares a new setting with its stored one and sends nothing if they match. For the
// whole-ring colour that holds only while the ring is uniform, that is, while all LEDs are known
// to show the stored colour. Once something else has changed the look, the same colour must go out
// again.
TEST_F(LedRingTest, UnchangedSettingsAreSkippedUnlessForcedOrTheRingLeftUniform) {
    LedRing& ring = LinkedRing();
    const Color green = Color::green();
    ring.SetColor(green);
    ring.SetColor(green);
    ring.SetColor(Color(0, 1.000001f, 0, 1)); // within the tolerance
    EXPECT_EQ(Sent().size(), 1u);
    ring.SetColor(green, true);
    EXPECT_EQ(Sent().size(), 1u) << "forced";
    // A ring loaded without field values stores an intensity of 0.3, so this first call already
    // counts as unchanged.
    ring.SetIntensity(0.3f);
    EXPECT_THAT(Sent(), IsEmpty()) << "the stored intensity";
    ring.SetIntensity(0.3f, true);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_intensity 30"));
    ring.SetColor(5, green);
    EXPECT_THAT(Sent(), IsEmpty()) << "the LED already shows that colour";
    EXPECT_TRUE(ring.IsUniform());
    // Forcing a single LED clears the uniform state even though the colour is the same. That is
    // why the unforced whole-ring call below is sent again.
    ring.SetColor(5, green, true);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_color_one_led 5/0/255/0"));

    ring.SetColor(green);
    ring.SetRotation(0);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_color_all_leds 0/255/0")) << "the stored rotation";
    EXPECT_FALSE(ring.IsUniform()) << "an unchanged rotation still clears uniform";

    // One call that takes the ring out of the uniform state.
    struct Breaker {
        const char* what;
        std::function<void(LedRing&)> act;
    };
    for (const Breaker& b :
         std::vector<Breaker>{{"one LED", [](LedRing& r) { r.SetColor(0, Color::red()); }},
                              {"rotation", [](LedRing& r) { r.SetRotation(10); }},
                              {"fade", [](LedRing& r) { r.StartFading(Color::red(), 0, 1, 1); }},
                              {"pulse", [](LedRing& r) { r.StartPulsing(Color::red(), 0, 1, 1); }},
                              {"rotating", [](LedRing& r) { r.StartRotating(1); }}}) {
        SCOPED_TRACE(b.what);
        // Restores the uniform state that the previous round, or the rotation call above, had
        // cleared.
        ring.SetColor(green);
        EXPECT_TRUE(ring.IsUniform());
        b.act(ring);
        EXPECT_FALSE(ring.IsUniform());
        // Drops the messages of the setup and of the breaking call, so that the check below sees
        // only the repeated colour.
        Sent();
        // The stored colour is still green, so a comparison of colours alone would skip this call;
        // the cleared uniform state makes it go out.
        ring.SetColor(green);
        EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_color_all_leds 0/255/0"));
    }
}

TEST_F(LedRingTest, UnlinkedColourIsSilentWhileIntensityWarns) {
    Nubix::Device& device = LoadDevice("Dev", Json::array({LedRingComponent()}));
    LedRing& ring = *device.GetComponent<LedRing>();
    // Loading may have logged something, and the checks below need a log that starts empty.
    log.Clear();
    ring.SetColor(Color::red());
    ring.SetColor(2, Color::blue());
    // The single LED set to blue leaves its neighbours red, so the mirror takes both calls
    // although there is no link.
    EXPECT_EQ(Mirror(ring).GetColor(0), Color::red());
    EXPECT_EQ(Mirror(ring).GetColor(2), Color::blue());
    EXPECT_TRUE(log.Entries().empty()) << "colours test the link themselves";

    ring.SetIntensity(0.7f);
    EXPECT_FLOAT_EQ(Mirror(ring).GetIntensity(), 0.7f);
    EXPECT_EQ(log.Count("Not linked"), 1u);
    ring.StartPulsing(Color::green(), 0, 1, 1);
    // The count is cumulative: one warning from SetIntensity and one from StartPulsing.
    EXPECT_EQ(log.Count("Not linked"), 2u);
    EXPECT_TRUE(Running(ring)) << "the mirror animates without a device";
    EXPECT_THAT(Sent(), IsEmpty());
}

// On every link the ring sends its stored whole-ring colour and its intensity, whether or not they
// changed. Stored rotation, single LED colours and running animations are left out, so after a
// reconnect the device shows less than was set before.
TEST_F(LedRingTest, LinkingResendsColourAndIntensityOnly) {
    Nubix::Device& device =
        LoadDevice("Dev", Json::array({LedRingComponent(
                              {{"uniformColor", {1, 0.5, 0}}, {"intensity", 0.8}, {"rotation", 45}})}));
    LedRing& ring = *device.GetComponent<LedRing>();
    EXPECT_EQ(Mirror(ring).GetNumberOfSegments(), 24);
    // 23 is the last of the 24 segments, so the paint has reached the whole ring before any link
    // exists.
    EXPECT_EQ(Mirror(ring).GetColor(23), Color(1, 0.5f, 0, 1)) << "creation paints the mirror";
    EXPECT_FLOAT_EQ(Mirror(ring).GetIntensity(), 0.8f);

    Link(device);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_color_all_leds 255/128/0",
                                    "action/led_ring/set_intensity 80"));

    // Brings the ring into a state that the resend does not restore: one LED differs and a
    // rotation runs.
    ring.SetColor(7, Color::blue());
    ring.StartRotating(1);
    Sent();
    device.SetLinkStatus(false);
    Link(device);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_color_all_leds 255/128/0",
                                    "action/led_ring/set_intensity 80"))
        << "sent again although unchanged; the rotation and the animation are not";
    // The resend goes through the mirror too and repaints it with the stored colour, which removes
    // the blue LED.
    EXPECT_EQ(Mirror(ring).GetColor(7), Color(1, 0.5f, 0, 1)) << "the mirror is whole-ring again";
}

TEST_F(LedRingTest, FadeReachesTheEndAndShowsItOneFrame) {
    LedRing& ring = LinkedRing();
    // This frame comes before the start so that the step taken inside StartFading has 0.1 s to
    // work with. From 1 to 0 in 2 s is 0.5 per second, so that step takes off 0.05.
    Frame(0.1);
    ring.StartFading(Color::red(), 1, 0, 2);
    EXPECT_EQ(Mirror(ring).GetColor(0), Color::red());
    EXPECT_EQ(ring.uniformColor, Color::black()) << "a fade paints the mirror only";
    EXPECT_NEAR(Mirror(ring).GetIntensity(), 0.95f, 1e-5) << "the first step runs inside the call";
    std::vector<float> trace;
    // The cap of 100 frames ends the loop if the fade never arrives; about 19 frames are expected
    // after the first step.
    while (Mirror(ring).GetIntensity() > 0 && trace.size() < 100) {
        Frame(0.1);
        trace.push_back(Mirror(ring).GetIntensity());
    }
    // The last step is left out of the comparison, because the clamp at the end value may cut it
    // short.
    for (size_t i = 1; i + 1 < trace.size(); ++i)
        EXPECT_NEAR(trace[i - 1] - trace[i], 0.05f, 1e-5) << "0.5 per second of game time";
    EXPECT_EQ(trace.back(), 0.0f) << "clamped at the end";
    EXPECT_TRUE(Running(ring)) << "shows the end for one frame";
    Frame(0.1);
    EXPECT_FALSE(Running(ring));
    EXPECT_EQ(ring.intensity, 0.0f);
    // Sends nothing, since the finished fade has stored 0. The one message in the check below is
    // the start of the fade.
    ring.SetIntensity(0);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/start_fading 255/0/0/100/0/2000"))
        << "after the fade the stored intensity is the end one";
}

// Covers a fade with equal ends, one with no duration and one with a negative duration. None of
// them has a usable speed, so the end value has to appear within the start call instead of being
// approached frame by frame.
TEST_F(LedRingTest, FadesWithoutTimeShowTheEndAtOnce) {
    struct Case {
        float from, to, duration;
    };
    for (const Case& c : std::vector<Case>{{0.5f, 0.5f, 1}, {0.2f, 0.9f, 0}, {0.9f, 0.2f, -3}}) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " in " << c.duration);
        // The durations differ in every case, which gives each device its own name.
        LedRing& ring = LinkedRing("Dev" + std::to_string(c.duration));
        ring.StartFading(Color::white(), c.from, c.to, c.duration);
        EXPECT_FLOAT_EQ(Mirror(ring).GetIntensity(), c.to);
        // As with a normal fade, the routine stays for one more frame after reaching the end.
        EXPECT_TRUE(Running(ring));
        Frame(0.1);
        EXPECT_FALSE(Running(ring)) << "complete in the first step, over one frame later";
        EXPECT_FLOAT_EQ(ring.intensity, c.to);
    }
}

// The duration covers a full cycle, up and down. From 0.2 to 1 and back in 2 s is 1.6 of travel,
// or 0.8 per second, which makes 0.08 per frame of 0.1 s.
TEST_F(LedRingTest, PulseTurnsAtTheBoundsUntilStopped) {
    LedRing& ring = LinkedRing();
    Frame(0.1);
    ring.StartPulsing(Color::blue(), 0.2f, 1, 2);
    // The first sample already contains the step made inside the start call. With the 45 frames
    // that follow, the trace covers about 4.6 s, which ends before the third peak at 5 s.
    std::vector<float> trace{Mirror(ring).GetIntensity()};
    for (int i = 0; i < 45; ++i) {
        Frame(0.1);
        trace.push_back(Mirror(ring).GetIntensity());
    }
    int turnsAtTop = 0, turnsAtBottom = 0;
    for (size_t i = 1; i < trace.size(); ++i) {
        float step = trace[i] - trace[i - 1];
        EXPECT_LE(std::abs(step), 0.08f + 1e-5f) << "0.8 per second";
        EXPECT_GE(trace[i], 0.2f - 1e-6f);
        EXPECT_LE(trace[i], 1.0f);
        // Exact comparison works because the intensity is clamped to the bound when it turns. Each
        // visit counts once, so a pulse that rested at a bound for a second frame would give a
        // higher count.
        if (trace[i] == 1.0f)
            ++turnsAtTop;
        if (trace[i] == 0.2f)
            ++turnsAtBottom;
    }
    EXPECT_EQ(turnsAtTop, 2) << "up at 1 s and 3 s";
    EXPECT_EQ(turnsAtBottom, 2) << "down at 2 s and 4 s";
    EXPECT_TRUE(Running(ring));
    EXPECT_FLOAT_EQ(ring.intensity, trace.back()) << "the stored intensity follows the mirror";

    // No length: it holds the first intensity.
    ring.StartPulsing(Color::blue(), 0.4f, 1, 0);
    // The earlier pulse was still running when this one started, so a steady 0.4 also shows that
    // its movement has ended.
    Frames(5, 0.1);
    EXPECT_FLOAT_EQ(Mirror(ring).GetIntensity(), 0.4f);
}

// StartRotating moves the pattern along the mirror's segments and leaves both the stored rotation
// and the mirror's transform alone. A turn in 2.5 s is 360 / 2.5 = 144 degrees per second, so each
// frame of 0.1 s adds 14.4.
TEST_F(LedRingTest, RotationAdvancesTheMirrorsPattern) {
    LedRing& ring = LinkedRing();
    Frame(0.1);
    ring.StartRotating(2.5f);
    EXPECT_NEAR(Mirror(ring).GetRotation(), 14.4f, 1e-4) << "144 degrees per second; first step at once";
    Frames(9, 0.1);
    // One step in the call and nine frames make one second.
    EXPECT_NEAR(Mirror(ring).GetRotation(), 144.0f, 1e-3);
    Frames(20, 0.1);
    // Three seconds in total give 3 * 144 = 432, more than a full turn.
    EXPECT_NEAR(Mirror(ring).GetRotation(), 432.0f, 1e-3) << "grows without wrapping";
    EXPECT_EQ(ring.rotation, 0) << "the stored rotation is not touched";
    EXPECT_EQ(Mirror(ring).transform().rotation(), Engine::Quaternion::identity());

    ring.StartRotating(-1);
    Frames(3, 0.1);
    // The pattern stood at 432 before this start, so the zero also shows that a new rotation
    // begins from the unturned position.
    EXPECT_EQ(Mirror(ring).GetRotation(), 0.0f) << "no time per turn: the pattern stays";
}

// A ring has a single animation slot. Each of the three stops empties it whatever it holds, while
// the message it sends names the stop that was called and not the animation that ran. All nine
// pairs are tried.
TEST_F(LedRingTest, EveryStopStopsWhicheverRoutineRuns) {
    using Act = std::function<void(LedRing&)>;
    // Ten seconds is far longer than the 0.3 s played below, so a routine that is gone afterwards
    // was stopped and did not run out.
    const std::vector<std::pair<const char*, Act>> starts = {
        {"fade", [](LedRing& r) { r.StartFading(Color::red(), 0, 1, 10); }},
        {"pulse", [](LedRing& r) { r.StartPulsing(Color::red(), 0, 1, 10); }},
        {"rotation", [](LedRing& r) { r.StartRotating(10); }}};
    const std::vector<std::tuple<const char*, Act, const char*>> stops = {
        {"fade", [](LedRing& r) { r.StopFading(); }, "action/led_ring/stop_fading 0"},
        {"pulse", [](LedRing& r) { r.StopPulsing(); }, "action/led_ring/stop_pulse 0"},
        {"rotation", [](LedRing& r) { r.StopRotating(); }, "action/led_ring/stop_rotating 0"}};
    int n = 0;
    for (auto& [started, start] : starts)
        for (auto& [stopped, stop, message] : stops) {
            SCOPED_TRACE(std::string(started) + " stopped as " + stopped);
            LedRing& ring = LinkedRing("Dev" + std::to_string(n++));
            start(ring);
            Frames(3, 0.1);
            // Taken just before the stop, to show that stopping neither resets the mirror nor
            // jumps to the animation's end.
            const float intensity = Mirror(ring).GetIntensity();
            const float rotation = Mirror(ring).GetRotation();
            // Removes the start message, leaving the stop's own message for the check.
            Sent();
            stop(ring);
            EXPECT_THAT(Sent(), ElementsAre(message));
            EXPECT_FALSE(Running(ring));
            Frames(3, 0.1);
            EXPECT_EQ(Mirror(ring).GetIntensity(), intensity) << "the mirror keeps what it showed";
            EXPECT_EQ(Mirror(ring).GetRotation(), rotation);
        }

    LedRing& ring = LinkedRing("One");
    ring.StartPulsing(Color::red(), 0, 1, 1);
    ring.StartRotating(1);
    EXPECT_EQ(ring.RunningRoutines().size(), 1u) << "a start replaces the routine that runs";
}

TEST_F(LedRingTest, RotationSettingTurnsTheMirrorObjectClockwise) {
    LedRing& ring = LinkedRing();
    ring.SetRotation(90);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_rotation 90"));
    // SetRotation turns the mirror's transform, unlike StartRotating, which shifts the pattern. A
    // quarter turn takes up from (0, 1, 0) to (1, 0, 0); a turn the other way would give (-1, 0,
    // 0).
    Engine::Vector3 up = Mirror(ring).transform().up();
    EXPECT_EQ(up, Engine::Vector3(1, 0, 0)) << "seen along +z, up turns to the right";
}

// Setting a field through the type registry runs the ring's change handling. Black and 0.3 are the
// values the ring already stores, so an unforced setter would have skipped both.
TEST_F(LedRingTest, InspectorChangesSendForced) {
    LedRing& ring = LinkedRing();
    Engine::TypeRegistry::SetField(ring, "uniformColor", Json::array({0, 0, 0, 1}));
    Engine::TypeRegistry::SetField(ring, "intensity", 0.3);
    Engine::TypeRegistry::SetField(ring, "rotation", 180);
    EXPECT_THAT(Sent(), ElementsAre("action/led_ring/set_color_all_leds 0/0/0",
                                    "action/led_ring/set_intensity 30", "action/led_ring/set_rotation 180"))
        << "unchanged values go out too";
    // Half a turn looks the same in either direction, so this checks the amount only.
    EXPECT_NEAR(Mirror(ring).transform().eulerAngles().z, 180, 1e-3);
}

TEST_F(LedRingTest, EditingTheSceneChangesTheMirrorAndSendsNothing) {
    // The fixture's own runtime is not in edit mode, so this test builds a second one and loads
    // its scene into it directly.
    Engine::Runtime editor(std::make_unique<Engine::ManualClock>(), Engine::Runtime::Mode::Edit);
    Json list = Json::array({{{"type", "Nubix.Device"}, {"fields", {{"deviceId", "A1"}}}},
                             {{"type", "Lumora.EmptyColorRing"}, {"id", 2}},
                             LedRingComponent()});
    auto roots = Engine::SceneLoader::LoadSceneJson(
        editor, {{"objects", Json::array({{{"name", "Dev"}, {"components", list}}})}}, "edit.json");
    LedRing& ring = *roots.at(0)->GetComponent<LedRing>();
    log.Clear();
    Engine::TypeRegistry::SetField(ring, "intensity", 0.6);
    Engine::TypeRegistry::SetField(ring, "rotation", 90);
    EXPECT_FLOAT_EQ(Mirror(ring).GetIntensity(), 0.6f);
    EXPECT_EQ(Mirror(ring).transform().up(), Engine::Vector3(1, 0, 0));
    // In play mode an intensity change on an unlinked ring warns that it is not linked. No warning
    // here means that the change stopped at the mirror.
    EXPECT_THAT(log.Messages(Engine::LogLevel::Warning), IsEmpty())
        << "nothing reaches the device's guards while editing";
}

TEST_F(LedRingTest, MissingMirrorIsAConfigurationError) {
    // The ring is given no colorRing field and the object has no mirror component, so the failure
    // comes up during creation.
    Json components = Json::array({{{"type", "Nubix.Device"}}, {{"type", "Nubix.Example.LedRing"}}});
    auto roots = LoadScene({{"objects", Json::array({{{"name", "Bare"}, {"components", components}}})}});
    LedRing& ring = *roots.at(0)->GetComponent<LedRing>();
    // Loading still returns the object: the failing component is marked broken and logged, and the
    // load itself does not throw.
    EXPECT_TRUE(ring.IsBroken());
    EXPECT_TRUE(
        log.Contains(Engine::LogLevel::Error,
                     "Nubix.Example.LedRing on 'Bare' failed in OnCreate: colorRing is not set; give it a "
                     "ring mirror (a Lumora.EmptyColorRing where nothing is to be drawn)"));
    EXPECT_THROW(ring.SetColor(Color::red()), Engine::NullValueError) << "drawing fails rather than crashing";
}

} // namespace
} // namespace ComponentTest
