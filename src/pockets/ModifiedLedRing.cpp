/*
 * Forwards ring commands to the LedRing and notes in flags what they left different from rest.
 * Setters compare their values with the defaults, while animations mark what they move whatever
 * their arguments. Stopping an animation clears just its own flag, so the colour, intensity or
 * rotation it touched still counts as changed. ResetModifications reads the flags to choose its
 * commands and talks to the LedRing directly, which leaves them untouched.
 */
#include "pockets/ModifiedLedRing.h"

#include "device_components/LedRing.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"

#include <cmath>

namespace Lumora {

using Nubix::Example::LedRing;

void ModifiedLedRing::Describe(Engine::TypeBuilder<ModifiedLedRing>& t) {
    t.Name("Lumora.ModifiedLedRing");
    t.Requires<LedRing>();
    t.Field("defaultColor", &ModifiedLedRing::_defaultColor);
    t.Field("defaultIntensity", &ModifiedLedRing::_defaultIntensity, Engine::Range(0, 1));
    // A negative tolerance would make even the default intensity count as changed, since a
    // difference of 0 is greater than -0.01.
    t.Field("intensityTolerance", &ModifiedLedRing::_intensityTolerance, Engine::AtLeast(0));
    t.Field("defaultRotation", &ModifiedLedRing::_defaultRotation);
}

void ModifiedLedRing::OnCreate() {
    _ledRing = GetComponent<LedRing>();
    if (!_ledRing)
        throw Engine::MissingComponentError("LedRing");
}

LedRing& ModifiedLedRing::Ring() const {
    if (!_ledRing)
        throw Engine::MissingComponentError("LedRing");
    return *_ledRing;
}

// Compares the squared distance over all four channels with about 1e-10, a distance of roughly
// 0.00001. One channel off by 0.001 gives 1e-6 and differs; alpha counts too, so transparent black
// differs from the opaque black default.
bool ModifiedLedRing::DiffersFromDefault(Engine::Color color) const {
    // Spelled out rather than !(==): the tolerance belongs to this ring's contract, not to Color's.
    const float dr = color.r - _defaultColor.r, dg = color.g - _defaultColor.g;
    const float db = color.b - _defaultColor.b, da = color.a - _defaultColor.a;
    return dr * dr + dg * dg + db * db + da * da >= 9.9999994e-11f;
}

// With the initial default 0 and tolerance 0.01, an intensity of 0.005 counts as rest and 0.02 as
// a change.
bool ModifiedLedRing::DiffersFromDefault(float intensity) const {
    return std::fabs(intensity - _defaultIntensity) > _intensityTolerance;
}

void ModifiedLedRing::SetColor(Engine::Color color, bool forceUpdate) {
    _hasColor = DiffersFromDefault(color);
    Ring().SetColor(color, forceUpdate);
}

// The other LEDs may still be lit, so even the default colour on one LED must not clear the flag
// as the whole-ring overload can.
void ModifiedLedRing::SetColor(int32_t led, Engine::Color color, bool forceUpdate) {
    _hasColor = true;
    Ring().SetColor(led, color, forceUpdate);
}

void ModifiedLedRing::SetIntensity(float intensity, bool forceUpdate) {
    _hasIntensity = DiffersFromDefault(intensity);
    Ring().SetIntensity(intensity, forceUpdate);
}

void ModifiedLedRing::SetColorAndIntensity(Engine::Color color, float intensity, bool forceUpdate) {
    _hasColor = DiffersFromDefault(color);
    _hasIntensity = DiffersFromDefault(intensity);
    Ring().SetColorAndIntensity(color, intensity, forceUpdate);
}

// Intensity is marked without a comparison because a fade can be stopped at any level on its way,
// even when it ends at the default.
void ModifiedLedRing::StartFading(Engine::Color color, float fromIntensity, float toIntensity,
                                  float duration) {
    _hasColor = DiffersFromDefault(color);
    _hasIntensity = true;
    _isFading = true;
    Ring().StartFading(color, fromIntensity, toIntensity, duration);
}

void ModifiedLedRing::StopFading() {
    _isFading = false;
    Ring().StopFading();
}

void ModifiedLedRing::StartPulsing(Engine::Color color, float fromIntensity, float toIntensity,
                                   float pulseLength) {
    _hasColor = DiffersFromDefault(color);
    _hasIntensity = true;
    _isPulsing = true;
    Ring().StartPulsing(color, fromIntensity, toIntensity, pulseLength);
}

void ModifiedLedRing::StopPulsing() {
    _isPulsing = false;
    Ring().StopPulsing();
}

void ModifiedLedRing::SetRotation(int32_t rotation, bool forceUpdate) {
    _hasRotation = rotation != _defaultRotation;
    Ring().SetRotation(rotation, forceUpdate);
}

// The ring may stop at any angle, so rotation counts as changed until SetRotation is called with
// the default.
void ModifiedLedRing::StartRotating(float rotationTime) {
    _hasRotation = true;
    _isRotating = true;
    Ring().StartRotating(rotationTime);
}

void ModifiedLedRing::StopRotating() {
    _isRotating = false;
    Ring().StopRotating();
}

// Animations stop first, since one still running could drive the ring away from the restored
// values. On a fresh ring, a striped ball leads to StopRotating, the default colour and intensity,
// then rotation 0.
void ModifiedLedRing::ResetModifications() {
    LedRing& ring = Ring();
    if (_isFading)
        ring.StopFading();
    if (_isPulsing)
        ring.StopPulsing();
    if (_isRotating)
        ring.StopRotating();
    if (_hasColor || _hasIntensity)
        ring.SetColorAndIntensity(_defaultColor, _defaultIntensity, false);
    // The ring's own zero, not defaultRotation: the physical ring rests unrotated.
    if (_hasRotation)
        ring.SetRotation(0, false);
}

int32_t ModifiedLedRing::GetNumLeds() const {
    return Ring().NumLeds();
}

} // namespace Lumora
