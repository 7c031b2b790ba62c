/*
 * Drives a device's LED ring and its on-screen mirror together. A setter skips unchanged values
 * unless forced, then updates its field and the mirror and sends an action to the device. Fading,
 * pulsing and rotating are sent as one action, while a routine here plays the same motion on the
 * mirror frame by frame. `_uniform` says whether the ring is known to show uniformColor
 * throughout; whatever may break that clears it, so that the next whole-ring colour is not
 * skipped.
 */
#include "device_components/LedRing.h"

#include "device_components/PayloadScale.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Time.h"
#include "engine/math/Quaternion.h"

#include <fmt/format.h>

#include <algorithm>

namespace Nubix::Example {

void LedRing::Describe(Engine::TypeBuilder<LedRing>& t) {
    DeviceComponent::Describe(t);
    t.Name("Nubix.Example.LedRing");
    t.Field("uniformColor", &LedRing::uniformColor);
    t.Field("intensity", &LedRing::intensity, Engine::Range(0, 1));
    t.Field("rotation", &LedRing::rotation, Engine::Range(0, 360));
    t.Field("colorRing", &LedRing::colorRing);
    t.Method("OnConnect", &LedRing::OnConnect);
    t.Method("StartFading", &LedRing::StartFading);
    t.Method("StopFading", &LedRing::StopFading);
    t.Method("StartPulsing", &LedRing::StartPulsing);
    t.Method("StopPulsing", &LedRing::StopPulsing);
    t.Method("StartRotating", &LedRing::StartRotating);
    t.Method("StopRotating", &LedRing::StopRotating);
}

void LedRing::OnCreate() {
    DeviceComponent::OnCreate();
    if (!colorRing)
        throw Engine::NullValueError("colorRing is not set; give it a ring mirror (a Lumora.EmptyColorRing "
                                     "where nothing is to be drawn)");
    ColorRingBase& mirror = Mirror();
    // The segments have to exist before the colour can fill them.
    mirror.SetNumberOfSegments(NumLeds());
    mirror.SetUniformColor(uniformColor);
    mirror.SetIntensity(intensity);
}

// Looks the mirror up on each use and throws, naming the object, if it is gone, so callers need no
// null check.
ColorRingBase& LedRing::Mirror() const {
    ColorRingBase* mirror = colorRing.Get();
    if (!mirror)
        throw Engine::NullValueError(
            fmt::format("LedRing on '{0}' has no ring mirror; set its colorRing", sceneObject().Path()));
    return *mirror;
}

bool LedRing::DeviceLinked() const {
    const Device* owner = device();
    return owner != nullptr && owner->linked;
}

// Red, green and blue joined by slashes; alpha is not sent.
std::string LedRing::ColorText(Engine::Color color) {
    return fmt::format("{0}/{1}/{2}", PayloadScale::Channel(color.r), PayloadScale::Channel(color.g),
                       PayloadScale::Channel(color.b));
}

// Forced, since both fields are compared with themselves. Colours set per LED before the link give
// way to uniformColor, on the mirror as well.
void LedRing::OnConnect() {
    SetColor(uniformColor, true);
    SetIntensity(intensity, true);
}

void LedRing::SetColor(Engine::Color color, bool forceUpdate) {
    // An equal uniformColor is not enough: after a single LED was coloured or an animation
    // started, the ring may show something else although the field is the same.
    const bool unchanged = color == uniformColor && _uniform;
    if (unchanged && !forceUpdate)
        return;
    _uniform = true;
    uniformColor = color;
    Mirror().SetUniformColor(color);
    // Without a link only the field and the mirror change; OnConnect sends the colour later.
    if (DeviceLinked())
        SendAction("set_color_all_leds", ColorText(color));
}

void LedRing::SetColor(int32_t led, Engine::Color color, bool forceUpdate) {
    ColorRingBase& mirror = Mirror();
    // The mirror is the only record of single LED colours. It returns them unscaled, so the
    // comparison holds at every intensity.
    if (mirror.GetColor(led) == color && !forceUpdate)
        return;
    _uniform = false;
    mirror.SetSegmentColor(led, color);
    if (DeviceLinked())
        SendAction("set_color_one_led", fmt::format("{0}/{1}", led, ColorText(color)));
}

void LedRing::SetIntensity(float value, bool forceUpdate) {
    if (value == intensity && !forceUpdate)
        return;
    intensity = value;
    Mirror().SetIntensity(value);
    SendAction("set_intensity", std::to_string(PayloadScale::Percent(value)));
}

void LedRing::SetColorAndIntensity(Engine::Color color, float value, bool forceUpdate) {
    SetColor(color, forceUpdate);
    SetIntensity(value, forceUpdate);
}

void LedRing::SetRotation(int32_t value, bool forceUpdate) {
    // Cleared before the early return, so even a call with the current rotation makes the next
    // SetColor go through.
    _uniform = false;
    if (value == rotation && !forceUpdate)
        return;
    rotation = value;
    SendAction("set_rotation", std::to_string(value));
    // Turns the mirror object as a whole, clockwise seen along +z. RotationRoutine instead shifts
    // the pattern within the mirror.
    Mirror().transform().SetRotation(Engine::Quaternion::AngleAxis(static_cast<float>(value), {0, 0, -1}));
}

void LedRing::StartFading(Engine::Color color, float fromIntensity, float toIntensity, float duration) {
    // The fade colour is not stored in uniformColor. If that is black and a red fade runs, a later
    // SetColor to black must still be sent.
    _uniform = false;
    SendAction("start_fading",
               fmt::format("{0}/{1}/{2}/{3}", ColorText(color), PayloadScale::Percent(fromIntensity),
                           PayloadScale::Percent(toIntensity), PayloadScale::Milliseconds(duration)));
    // One animation at a time may write to the mirror, so a running pulse or rotation ends here
    // too. The order matters: stopping after the start would end the new routine.
    StopAllRoutines();
    StartRoutine(FadeRoutine(color, fromIntensity, toIntensity, duration), "FadeRoutine");
}

void LedRing::StopFading() {
    SendAction("stop_fading");
    // The mirror stays at the intensity reached so far, which the field holds as well.
    StopAllRoutines();
}

void LedRing::StartPulsing(Engine::Color color, float fromIntensity, float toIntensity, float pulseLength) {
    _uniform = false;
    SendAction("start_pulse",
               fmt::format("{0}/{1}/{2}/{3}", ColorText(color), PayloadScale::Percent(fromIntensity),
                           PayloadScale::Percent(toIntensity), PayloadScale::Milliseconds(pulseLength)));
    // As with fading, the previous animation has to end before the new one starts.
    StopAllRoutines();
    StartRoutine(PulseRoutine(color, fromIntensity, toIntensity, pulseLength), "PulseRoutine");
}

void LedRing::StopPulsing() {
    SendAction("stop_pulse");
    StopAllRoutines();
}

void LedRing::StartRotating(float rotationTime) {
    _uniform = false;
    SendAction("start_rotating", std::to_string(PayloadScale::Milliseconds(rotationTime)));
    StopAllRoutines();
    StartRoutine(RotationRoutine(rotationTime), "RotationRoutine");
}

void LedRing::StopRotating() {
    SendAction("stop_rotating");
    StopAllRoutines();
}

// A fade of no time (or less) cannot be spread over frames: it shows the end intensity at once.
Engine::Routine LedRing::FadeRoutine(Engine::Color color, float fromIntensity, float toIntensity,
                                     float duration) {
    Mirror().SetUniformColor(color);
    const bool timed = duration > 0;
    // Change per second: from 1 to 0 over 2 seconds gives -0.5, so a frame of 0.1 seconds takes 1
    // to 0.95.
    const float rate = timed ? (toIntensity - fromIntensity) / duration : 0.0f;
    intensity = timed ? fromIntensity : toIntensity;
    const float low = std::min(fromIntensity, toIntensity);
    const float high = std::max(fromIntensity, toIntensity);
    bool complete = false;
    while (!complete) {
        intensity += rate * Engine::Time::deltaTime();
        // Testing both ends serves rising and falling fades alike, and the clamp removes the
        // overshoot of the last frame. Without a duration the value already sits on one end, so
        // the first pass finishes.
        if (intensity <= low || intensity >= high) {
            intensity = std::clamp(intensity, low, high);
            complete = true;
        }
        // Goes to the mirror directly, not through the own SetIntensity, which would send an
        // action every frame.
        Mirror().SetIntensity(intensity);
        co_await Engine::NextFrame{};
    }
}

// A pulse of no length (or less) holds its first intensity until stopped.
Engine::Routine LedRing::PulseRoutine(Engine::Color color, float fromIntensity, float toIntensity,
                                      float pulseLength) {
    Mirror().SetUniformColor(color);
    // Half the length goes up and half comes back: 0.2 to 0.8 with a length of 2 seconds gives 0.6
    // per second.
    float rate = pulseLength > 0 ? (toIntensity - fromIntensity) / (pulseLength * 0.5f) : 0.0f;
    intensity = fromIntensity;
    const float low = std::min(fromIntensity, toIntensity);
    const float high = std::max(fromIntensity, toIntensity);
    for (;;) {
        intensity += rate * Engine::Time::deltaTime();
        if (intensity <= low || intensity >= high) {
            // Clamping before the reversal puts the value exactly on the end, so the next step
            // leads back inside the range.
            intensity = std::clamp(intensity, low, high);
            rate = -rate;
        }
        Mirror().SetIntensity(intensity);
        co_await Engine::NextFrame{};
    }
}

// A revolution of no time (or less) leaves the pattern where it starts.
Engine::Routine LedRing::RotationRoutine(float rotationTime) {
    float angle = 0;
    for (;;) {
        if (rotationTime > 0)
            angle += Engine::Time::deltaTime() * 360.0f / rotationTime;
        Mirror().SetRotation(angle);
        co_await Engine::NextFrame{};
    }
}

// The edited field already holds its new value, so each setter is forced; otherwise it would see
// no change and return.
void LedRing::OnSettingChanged(std::string_view field) {
    if (field == "uniformColor")
        SetColor(uniformColor, true);
    else if (field == "intensity")
        SetIntensity(intensity, true);
    else if (field == "rotation")
        SetRotation(rotation, true);
}

} // namespace Nubix::Example
