/*
 * Passes values edited by hand on to the LedRing of the same object. Describe registers the fields
 * and actions by name, and each action fetches the ring through Ring and makes one call on it with
 * the current field values. Without a ring an action does nothing beyond the warning that Ring
 * logs.
 */
#include "device_components/LedRingTest.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"

#include <string>

namespace Nubix::Example::Test {

void LedRingTest::Describe(Engine::TypeBuilder<LedRingTest>& t) {
    t.Name("Nubix.Example.Test.LedRingTest");
    // The headings are read from Groups by index, so the fields registered after each one must
    // match that group's list in the header.
    t.Header(std::string(Groups[0].heading));
    t.Field("ledColor", &LedRingTest::ledColor);
    t.Field("ledNumber", &LedRingTest::ledNumber);
    t.Header(std::string(Groups[1].heading));
    t.Field("fadeColor", &LedRingTest::fadeColor);
    t.Field("fadeFromIntensity", &LedRingTest::fadeFromIntensity);
    t.Field("fadeToIntensity", &LedRingTest::fadeToIntensity);
    t.Field("fadeDuration", &LedRingTest::fadeDuration);
    t.Header(std::string(Groups[2].heading));
    t.Field("pulseColor", &LedRingTest::pulseColor);
    t.Field("pulseFromIntensity", &LedRingTest::pulseFromIntensity);
    t.Field("pulseToIntensity", &LedRingTest::pulseToIntensity);
    t.Field("pulseLength", &LedRingTest::pulseLength);
    t.Header(std::string(Groups[3].heading));
    t.Field("rotationTime", &LedRingTest::rotationTime);
    // These names must match the entries of Buttons, since actions are called by name.
    t.Method("SetLedColor", &LedRingTest::SetLedColor);
    t.Method("StartFading", &LedRingTest::StartFading);
    t.Method("StopFading", &LedRingTest::StopFading);
    t.Method("StartPulsing", &LedRingTest::StartPulsing);
    t.Method("StopPulsing", &LedRingTest::StopPulsing);
    t.Method("StartRotating", &LedRingTest::StartRotating);
    t.Method("StopRotating", &LedRingTest::StopRotating);
}

void LedRingTest::OnCreate() {
    ledRing = Engine::Ref<LedRing>(GetComponent<LedRing>());
}

// An edit to any field refreshes the reference, which may become null; no warning is logged until
// an action needs the ring.
void LedRingTest::OnSettingChanged(std::string_view /*field*/) {
    ledRing = Engine::Ref<LedRing>(GetComponent<LedRing>());
}

LedRing* LedRingTest::Ring(std::string_view action) {
    // Looks again only while the reference is empty, which picks up a ring added after OnCreate.
    if (!ledRing)
        ledRing = Engine::Ref<LedRing>(GetComponent<LedRing>());
    if (!ledRing)
        Engine::Log::Warning(
            "LedRingTest on '{0}': {1} needs a Nubix.Example.LedRing on the same object; add one",
            sceneObject().Path(), action);
    return ledRing.Get();
}

// The integer first argument selects the single-LED overload of SetColor; ledNumber is passed on
// without a range check.
void LedRingTest::SetLedColor() {
    if (LedRing* ring = Ring("SetLedColor"))
        ring->SetColor(ledNumber, ledColor);
}

void LedRingTest::StartFading() {
    if (LedRing* ring = Ring("StartFading"))
        ring->StartFading(fadeColor, fadeFromIntensity, fadeToIntensity, fadeDuration);
}

// LedRing's stop calls end whichever local routine is running, so this also halts the mirror's
// pulse or rotation.
void LedRingTest::StopFading() {
    if (LedRing* ring = Ring("StopFading"))
        ring->StopFading();
}

void LedRingTest::StartPulsing() {
    if (LedRing* ring = Ring("StartPulsing"))
        ring->StartPulsing(pulseColor, pulseFromIntensity, pulseToIntensity, pulseLength);
}

void LedRingTest::StopPulsing() {
    if (LedRing* ring = Ring("StopPulsing"))
        ring->StopPulsing();
}

// rotationTime is seconds per revolution, so a larger value turns more slowly: 2 takes twice as
// long as 1.
void LedRingTest::StartRotating() {
    if (LedRing* ring = Ring("StartRotating"))
        ring->StartRotating(rotationTime);
}

void LedRingTest::StopRotating() {
    if (LedRing* ring = Ring("StopRotating"))
        ring->StopRotating();
}

} // namespace Nubix::Example::Test
