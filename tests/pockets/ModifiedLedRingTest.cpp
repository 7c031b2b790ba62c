/*
 * Checks the wrapper that tracks what was changed on an LED ring and can put it back to its rest
 * state. A test builds a linked ring with MakeRing, drives it, and then compares either the six
 * flags gathered by FlagsOf or the command strings that left for device "R". Sent() takes the
 * commands gathered so far, so calls to it separate setup, action and reset. The table tests build
 * a new ring per case, because the flags outlive a reset.
 */
#include "PocketsFixture.h"

#include "device_components/LedRing.h"
#include "engine/core/support/Errors.h"
#include "pockets/ModifiedLedRing.h"

#include <functional>

using namespace PocketsTest;
using Engine::Color;
using Lumora::ModifiedLedRing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A linked ring object (device, empty mirror, LedRing, tracked ring) on the offline link.
class ModifiedLedRingTest : public PocketsFixture {
protected:
    // A null settings value, which a case written with {} can hold, becomes an empty object so
    // that "fields" stays an object. The LedRing finds its mirror through the id 2.
    ModifiedLedRing& MakeRing(const Json& settings = Json::object()) {
        auto roots = LoadScene({{"objects",
                                 {{{"id", 1},
                                   {"name", "Ring"},
                                   {"components",
                                    {{{"type", "Nubix.Device"}},
                                     {{"type", "Lumora.EmptyColorRing"}, {"id", 2}},
                                     {{"type", "Nubix.Example.LedRing"}, {"fields", {{"colorRing", 2}}}},
                                     {{"type", "Lumora.ModifiedLedRing"},
                                      {"fields", settings.is_null() ? Json::object() : settings}}}}}}}});
        auto* device = roots[0]->GetComponent<Nubix::Device>();
        // The handler is set before the device links, and the ring gets 0.12 s to finish
        // connecting. Whatever linking sent is then dropped, so a test's first Sent() holds its
        // own commands alone.
        device->SetMQTTHandler(offline.get());
        device->LinkDevice("R");
        RunFor(0.12);
        Sent();
        return *roots[0]->GetComponent<ModifiedLedRing>();
    }
    // Returns everything sent since the last Sent(), so callers must take their own commands
    // first.
    std::vector<std::string> Reset(ModifiedLedRing& ring) {
        ring.ResetModifications();
        return For(Sent(), "R");
    }
};

struct Flags {
    bool color, intensity, rotation, fading, pulsing, rotating;
    bool operator==(const Flags&) const = default;
};
// All members are bool, so a swapped pair would still compile; the order has to follow the
// declaration in Flags.
Flags FlagsOf(const ModifiedLedRing& r) {
    return {r.HasColor(), r.HasIntensity(), r.HasRotation(), r.IsFading(), r.IsPulsing(), r.IsRotating()};
}
std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "color " << f.color << " intensity " << f.intensity << " rotation " << f.rotation
              << " fading " << f.fading << " pulsing " << f.pulsing << " rotating " << f.rotating;
}

} // namespace

TEST_F(ModifiedLedRingTest, EachOperationSetsItsFlagsFromTheNewValue) {
    const Color red(1, 0, 0, 1);
    const Color black(0, 0, 0, 1);
    struct Case {
        const char* what;
        std::function<void(ModifiedLedRing&)> run;
        Flags flags;
    };
    // The rest state here is black, intensity 0 and rotation 0. Setting a value back to rest
    // clears its flag, within a tolerance: a red channel of 0.000009 counts as black, 0.00001 does
    // not, and intensity 0.01 still counts as 0. A single LED sets the colour flag whatever its
    // colour, and a fade sets the intensity flag even with zeros. Stopping an animation clears its
    // own flag and leaves the colour, intensity or rotation flag set.
    const std::vector<Case> cases = {
        {"colour", [&](auto& r) { r.SetColor(red); }, {true, false, false, false, false, false}},
        {"colour back to the default", [&](auto& r) { r.SetColor(red), r.SetColor(black); }, {}},
        {"colour within 1e-5 of the default", [](auto& r) { r.SetColor(Color(0.000009f, 0, 0, 1)); }, {}},
        {"colour just outside the tolerance",
         [](auto& r) { r.SetColor(Color(0.00001f, 0, 0, 1)); },
         {true, false, false, false, false, false}},
        {"one LED in the default colour",
         [&](auto& r) { r.SetColor(3, black); },
         {true, false, false, false, false, false}},
        {"intensity at the tolerance", [](auto& r) { r.SetIntensity(0.01f); }, {}},
        {"intensity past the tolerance",
         [](auto& r) { r.SetIntensity(0.0101f); },
         {false, true, false, false, false, false}},
        {"colour and intensity",
         [&](auto& r) { r.SetColorAndIntensity(red, 0.5f); },
         {true, true, false, false, false, false}},
        {"fade", [&](auto& r) { r.StartFading(black, 0, 0, 1); }, {false, true, false, true, false, false}},
        {"fade stopped",
         [&](auto& r) { r.StartFading(red, 0, 1, 1), r.StopFading(); },
         {true, true, false, false, false, false}},
        {"pulse in the default colour",
         [&](auto& r) { r.StartPulsing(black, 0, 1, 2); },
         {false, true, false, false, true, false}},
        {"pulse stopped",
         [&](auto& r) { r.StartPulsing(red, 0, 1, 2), r.StopPulsing(); },
         {true, true, false, false, false, false}},
        {"rotation", [](auto& r) { r.SetRotation(45); }, {false, false, true, false, false, false}},
        {"rotation back to the default", [](auto& r) { r.SetRotation(45), r.SetRotation(0); }, {}},
        {"rotating", [](auto& r) { r.StartRotating(2); }, {false, false, true, false, false, true}},
        {"rotating stopped",
         [](auto& r) { r.StartRotating(2), r.StopRotating(); },
         {false, false, true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModifiedLedRing& ring = MakeRing();
        EXPECT_EQ(FlagsOf(ring), Flags{});
        c.run(ring);
        EXPECT_EQ(FlagsOf(ring), c.flags);
        ring.ResetModifications();
        EXPECT_EQ(FlagsOf(ring), c.flags) << "a reset leaves the flags alone";
        Engine::Destroy(ring.sceneObject());
        Frame();
    }
}

TEST_F(ModifiedLedRingTest, ResetUndoesOnlyWhatChangedInItsOrder) {
    const Color red(1, 0, 0, 1);
    const Color black(0, 0, 0, 1);
    struct Case {
        const char* what;
        Json settings;
        std::function<void(ModifiedLedRing&)> run;
        std::vector<std::string> reset;
    };
    // Expected commands keep one order: stop fading, pulsing and rotating, then colour, intensity
    // and rotation. A stop depends on its flag, so a pulse already stopped gets no second
    // stop_pulse. Colour and intensity go to the configured rest: {0, 0, 1, 1} and 0.2 become
    // 0/0/255 and 20. Rotation goes to 0 although defaultRotation is 45.
    const std::vector<Case> cases = {
        {"nothing changed", {}, [](auto&) {}, {}},
        {"the default colour", {}, [&](auto& r) { r.SetColor(black); }, {}},
        // Colour and intensity always go back together (the LedRing's own 0.3 differs from the rest 0).
        {"colour only",
         {},
         [&](auto& r) { r.SetColor(red); },
         {"set_color_all_leds 0/0/0", "set_intensity 0"}},
        {"one LED",
         {},
         [&](auto& r) { r.SetColor(3, red); },
         {"set_color_all_leds 0/0/0", "set_intensity 0"}},
        // The LedRing ignores an LED set to the colour it already has, and later the unchanged whole-ring
        // colour; the reset still goes through, as the intensity shows.
        {"one LED in the default colour", {}, [&](auto& r) { r.SetColor(3, black); }, {"set_intensity 0"}},
        {"everything at once",
         {},
         [&](auto& r) {
             // Starting one animation does not clear the flag of another, so the reset owes three
             // stop commands before it sets any value.
             r.StartFading(red, 0.5f, 1, 1), r.StartPulsing(red, 0.5f, 1, 2), r.StartRotating(2),
                 r.SetRotation(30);
         },
         {"stop_fading 0", "stop_pulse 0", "stop_rotating 0", "set_color_all_leds 0/0/0", "set_intensity 0",
          "set_rotation 0"}},
        {"a pulse stopped through the tracked ring",
         {},
         [&](auto& r) { r.StartPulsing(black, 0.4f, 1, 2), r.StopPulsing(); },
         {"set_color_all_leds 0/0/0", "set_intensity 0"}},
        {"rotation 0 even when the rest rotation is not",
         {{"defaultRotation", 45}},
         [](auto& r) { r.SetRotation(45), r.StartRotating(2); },
         {"stop_rotating 0", "set_rotation 0"}},
        {"a custom rest",
         {{"defaultColor", {0, 0, 1, 1}}, {"defaultIntensity", 0.2}},
         [&](auto& r) { r.SetColorAndIntensity(red, 0.8f); },
         {"set_color_all_leds 0/0/255", "set_intensity 20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModifiedLedRing& ring = MakeRing(c.settings);
        c.run(ring);
        Sent();
        EXPECT_THAT(Reset(ring), ElementsAreArray(c.reset));
        Engine::Destroy(ring.sceneObject());
        Frame();
    }
}

TEST_F(ModifiedLedRingTest, ASecondResetRepeatsTheCallsAndTheLedRingDropsTheUnchanged) {
    ModifiedLedRing& ring = MakeRing();
    // The first reset brings the ring to black and 0. The second makes the same calls, but those
    // two values already hold and are dropped, while the stop command goes out again.
    ring.StartFading(Color(1, 0, 0, 1), 0, 1, 1);
    Sent();
    EXPECT_THAT(Reset(ring), ElementsAre("stop_fading 0", "set_color_all_leds 0/0/0", "set_intensity 0"));
    EXPECT_THAT(Reset(ring), ElementsAre("stop_fading 0"));
}

TEST_F(ModifiedLedRingTest, CallsPassThroughUnchanged) {
    ModifiedLedRing& ring = MakeRing();
    EXPECT_EQ(ring.GetNumLeds(), 24);
    // Channels are sent as 0 to 255: 0.5 gives 127.5 and goes out as 128, and 0.25 goes out as 64.
    ring.SetColor(Color(0.5f, 0.25f, 1, 1));
    ring.SetColor(Color(0.5f, 0.25f, 1, 1)); // the LedRing skips the repeat
    ring.SetColor(5, Color(1, 0, 0, 1), true);
    // Intensities are sent as percentages and times as milliseconds: 0.125 becomes 12, 0.2 becomes
    // 20, and 1.5 s becomes 1500.
    ring.SetIntensity(0.125f);
    ring.StartPulsing(Color(1, 0, 0, 1), 0.2f, 0.8f, 1.5f);
    ring.StopPulsing();
    ring.StartRotating(2.5f);
    ring.SetRotation(90, true);
    EXPECT_THAT(For(Sent(), "R"), ElementsAre("set_color_all_leds 128/64/255", "set_color_one_led 5/255/0/0",
                                              "set_intensity 12", "start_pulse 255/0/0/20/80/1500",
                                              "stop_pulse 0", "start_rotating 2500", "set_rotation 90"));
}
