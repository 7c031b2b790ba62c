/*
 * Drives one pocket's light ring through its connected, disconnected, scored and black-ball looks,
 * and passes the link colours on to the detector at the same table position. OnCreate must find
 * the device and ring first, then Initialize stores the configuration and hands the device to the
 * manager; the looks read that stored configuration. A scored ball is recorded in _lastBall, the
 * ring is put back to rest, and a solid or striped animation starts. _lastBall is touched only
 * under its own lock, and ResetBlack uses it to tell a black-ball pulse from a later score.
 */
#include "pockets/Pocket.h"

#include "device_link/Device.h"
#include "device_link/NubixManager.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/Scene.h"
#include "pockets/ModifiedLedRing.h"
#include "pockets/PocketDetector.h"

#include <fmt/format.h>

#include <string>

namespace Lumora {

void Pocket::PocketDeviceConfig::Describe(Engine::TypeBuilder<PocketDeviceConfig>& t) {
    t.Name("Lumora.Pocket.PocketDeviceConfig");
    t.Field("pairingType", &PocketDeviceConfig::pairingType);
    t.Field("pairingValue", &PocketDeviceConfig::pairingValue);
    t.Field("connectedColor", &PocketDeviceConfig::connectedColor);
    t.Field("pocketLocation", &PocketDeviceConfig::pocketLocation);
}

void Pocket::PocketCommonConfig::Describe(Engine::TypeBuilder<PocketCommonConfig>& t) {
    t.Name("Lumora.Pocket.PocketCommonConfig");
    t.Field("connectedAnimationTime", &PocketCommonConfig::connectedAnimationTime);
    t.Field("connectedMinIntensity", &PocketCommonConfig::connectedMinIntensity);
    t.Field("connectedMaxIntensity", &PocketCommonConfig::connectedMaxIntensity);
    t.Field("endAnimationTime", &PocketCommonConfig::endAnimationTime);
    t.Field("endMinIntensity", &PocketCommonConfig::endMinIntensity);
    t.Field("endMaxIntensity", &PocketCommonConfig::endMaxIntensity);
    t.Field("scoredFadeTime", &PocketCommonConfig::scoredFadeTime);
    t.Field("scoredSegments", &PocketCommonConfig::scoredSegments);
    t.Field("scoredAnimationTime", &PocketCommonConfig::scoredAnimationTime);
    t.Field("scoredMinIntensity", &PocketCommonConfig::scoredMinIntensity);
    t.Field("scoredMaxIntensity", &PocketCommonConfig::scoredMaxIntensity);
}

void Pocket::Describe(Engine::TypeBuilder<Pocket>& t) {
    t.Name("Lumora.Pocket");
    t.Requires<Nubix::Device>();
    t.Requires<ModifiedLedRing>();
    t.Field("disconnectedColor", &Pocket::disconnectedColor);
    t.Field("disconnectedIntensity", &Pocket::disconnectedIntensity, Engine::Range(0, 1));
    t.Method("Connected", &Pocket::Connected);
    t.Method("Disconnected", &Pocket::Disconnected);
    t.Method("ScoreBlack", &Pocket::ScoreBlack);
    t.Method("ResetBlack", &Pocket::ResetBlack);
    t.Method("ResetScored", &Pocket::ResetScored);
}

void Pocket::OnCreate() {
    _device = GetComponent<Nubix::Device>();
    if (!_device)
        throw Engine::MissingComponentError("Pocket needs a Nubix.Device on its own object; add one to the "
                                            "pocket template");
    _ledRing = GetComponent<ModifiedLedRing>();
    if (!_ledRing)
        throw Engine::MissingComponentError(
            "Pocket needs a Lumora.ModifiedLedRing on its own object; add one "
            "to the pocket template");
}

// Checked on each use, so a call made before OnCreate throws instead of dereferencing an empty
// handle.
Nubix::Device& Pocket::GetDevice() const {
    if (!_device)
        throw Engine::MissingComponentError("Pocket has no Nubix.Device");
    return *_device;
}

ModifiedLedRing& Pocket::Ring() const {
    if (!_ledRing)
        throw Engine::MissingComponentError("Pocket has no Lumora.ModifiedLedRing");
    return *_ledRing;
}

// Needs OnCreate to have run, since both the ring and the device are used. An unsuitable pairing
// throws before AddDevice, so the manager never receives that device from here, though the two
// configurations are already stored by then.
void Pocket::Initialize(const PocketDeviceConfig& deviceConfig, const PocketCommonConfig& commonConfig,
                        Nubix::NubixManager& nubixManager) {
    _config = deviceConfig;
    _common = commonConfig;
    // Whole LEDs per segment, rounded down: 18 LEDs in 4 segments give 4, with 2 left over. Zero
    // segments would divide by zero, and more segments than LEDs give 0; in both cases
    // ScoredStriped darkens nothing.
    _scoredSegmentSize = _common.scoredSegments == 0 ? 0 : Ring().GetNumLeds() / _common.scoredSegments;

    Nubix::Device& device = GetDevice();
    switch (deviceConfig.pairingType) {
    case PocketPairingType::DeviceName:
        device.SetDeviceName(deviceConfig.pairingValue);
        break;
    case PocketPairingType::DeviceType:
        // The type is only compared, not written to the device, so the template must already carry
        // the configured value.
        if (deviceConfig.pairingValue != device.GetDeviceType())
            throw Engine::NotImplementedError(
                "Device Type must be set in the prefab due to missing functionality in the API");
        device.useDeviceType = true;
        break;
    default:
        throw Engine::ArgumentOutOfRangeError(
            fmt::format("pairingType {0} is neither DeviceName (0) nor DeviceType (1)",
                        static_cast<int32_t>(deviceConfig.pairingType)));
    }

    nubixManager.AddDevice(device);
    // A device that is already linked gets its connected look here, which reads the configuration
    // stored above.
    if (device.GetLinkStatus())
        Connected();
}

// Searches the scene anew on each call and takes the first enabled detector at this position, or
// nullptr; callers then colour the ring alone.
PocketDetector* Pocket::FindDetector() const {
    for (PocketDetector* detector : sceneObject().scene().FindObjectsOfType<PocketDetector>())
        if (detector->isActiveAndEnabled() && detector->GetPocketLocation() == _config.pocketLocation)
            return detector;
    return nullptr;
}

namespace {
// Gives the log calls an empty text when no detector was found.
std::string DetectorText(const PocketDetector* detector) {
    return detector ? detector->ToString() : std::string();
}
} // namespace

void Pocket::Connected() {
    Ring().StartPulsing(_config.connectedColor, _common.connectedMinIntensity, _common.connectedMaxIntensity,
                        static_cast<float>(_common.connectedAnimationTime));
    PocketDetector* detector = FindDetector();
    if (detector)
        detector->SetColor(_config.connectedColor);
    Engine::Log::Info("Pocket Connected called SetColor on {0}", DetectorText(detector));
}

void Pocket::Disconnected() {
    Ring().SetColorAndIntensity(disconnectedColor, disconnectedIntensity, false);
    PocketDetector* detector = FindDetector();
    if (detector)
        detector->SetColor(disconnectedColor);
    Engine::Log::Info("Pocket Disconnected called SetColor on {0}", DetectorText(detector));
}

// Returns false when the device is not linked and no animation was started. The ball is recorded
// even then, so GetLastBall still reports it.
bool Pocket::Scored(const BallDefinition& ball) {
    {
        // The inner block releases the lock before any ring call.
        std::scoped_lock lock(_lastBall);
        _lastBall.Value = ball.Enum();
    }
    // The reset has to come before the new animation, because it would otherwise stop the one just
    // started.
    if (!ResetScored())
        return false;
    if (ball.IsStriped())
        ScoredStriped(ball.Color());
    else
        ScoredSolid(ball.Color());
    return true;
}

void Pocket::ScoredSolid(Engine::Color color) {
    Ring().StartPulsing(color, _common.scoredMinIntensity, _common.scoredMaxIntensity,
                        static_cast<float>(_common.scoredAnimationTime));
}

void Pocket::ScoredStriped(Engine::Color color) {
    ModifiedLedRing& ring = Ring();
    // The whole ring is lit first; doing this after the loop would paint over the dark segments.
    ring.SetColorAndIntensity(color, _common.scoredMaxIntensity, true);
    // Every other segment dark, starting at LED 0; LEDs past the last whole segment stay lit.
    if (_scoredSegmentSize > 0) {
        // With 16 LEDs and 4 segments the size is 4, so segments 0 and 2 darken LEDs 0 to 3 and 8
        // to 11.
        for (int32_t segment = 0; segment < _common.scoredSegments; segment += 2)
            for (int32_t k = 0; k < _scoredSegmentSize; ++k)
                ring.SetColor(segment * _scoredSegmentSize + k, Engine::Color(0, 0, 0, 1), true);
    }
    ring.StartRotating(static_cast<float>(_common.scoredAnimationTime));
}

// Recording the black ball is what lets ResetBlack act later. Unlike Scored, this neither resets
// the ring first nor checks the link.
void Pocket::ScoreBlack() {
    {
        std::scoped_lock lock(_lastBall);
        _lastBall.Value = BallEnum::Black;
    }
    Ring().StartPulsing(Engine::Color(1, 1, 1, 1), _common.endMinIntensity, _common.endMaxIntensity,
                        static_cast<float>(_common.endAnimationTime));
}

void Pocket::ResetBlack() {
    std::scoped_lock lock(_lastBall);
    // A pocket that has scored another ball since the black one keeps its animation.
    if (_lastBall.Value != BallEnum::Black)
        return;
    // Cleared whether or not the device is linked, so a second call does nothing.
    _lastBall.Value = std::nullopt;
    // Runs with the lock still held, so ResetScored must not lock _lastBall itself.
    ResetScored();
}

// Returns whether the device is linked; without a link the ring is left untouched. The recorded
// ball stays as it is.
bool Pocket::ResetScored() {
    if (GetDevice().GetLinkStatus()) {
        Ring().ResetModifications();
        return true;
    }
    Engine::Log::Warning("Pocket ResetScored pocket {0} has no connected device", _config.pocketLocation);
    return false;
}

// Returns a copy taken under the lock, empty once ResetBlack has cleared a black ball.
std::optional<BallEnum> Pocket::GetLastBall() {
    std::scoped_lock lock(_lastBall);
    return _lastBall.Value;
}

} // namespace Lumora
