#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"
#include "pockets/BallDefinition.h"
#include "pockets/BallEnum.h"
#include "pockets/PocketEnum.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Nubix {
class Device;
class NubixManager;
} // namespace Nubix

class PocketDetector;

namespace Lumora {

class ModifiedLedRing;

// The scene side of one physical pocket: a device with an LED ring, driven through the tracked ring. The
// scoring controller creates one per table position from a template, initialises it, then asks it to show
// a potted ball, the end of the game, or rest. Linking and unlinking show the connected or disconnected
// colour on the ring and on the virtual pocket marker of the same position. Main thread only.
class Pocket : public Engine::Behaviour {
public:
    // How the pocket's device finds its physical device.
    enum class PocketPairingType : int32_t {
        DeviceName = 0,
        // The template's Device must already carry the type: it cannot be set at run time.
        DeviceType = 1,
    };

    // One physical pocket, set on the controller.
    struct PocketDeviceConfig {
        PocketPairingType pairingType{};
        std::string pairingValue;
        Engine::Color connectedColor{0, 0, 0, 0};
        PocketEnum pocketLocation{};

        static void Describe(Engine::TypeBuilder<PocketDeviceConfig>& t);
    };

    // Animation settings shared by every pocket; times are whole seconds.
    struct PocketCommonConfig {
        int32_t connectedAnimationTime = 10;
        float connectedMinIntensity = 0.3f;
        float connectedMaxIntensity = 1;
        int32_t endAnimationTime = 1;
        float endMinIntensity = 0.2f;
        float endMaxIntensity = 1;
        // Read by the controller, not by the pocket.
        int32_t scoredFadeTime = 10;
        int32_t scoredSegments = 8;
        int32_t scoredAnimationTime = 2;
        float scoredMinIntensity = 0;
        float scoredMaxIntensity = 0.5f;

        static void Describe(Engine::TypeBuilder<PocketCommonConfig>& t);
    };

    // A value together with the lock that guards it; usable with std::scoped_lock. The lock is
    // re-entrant: pocket operations run inside the controller's lock and may reach each other.
    template <class T> class GenericValueLock {
    public:
        explicit GenericValueLock(T initial) : Value(std::move(initial)) {}
        GenericValueLock(const GenericValueLock&) = delete;
        GenericValueLock& operator=(const GenericValueLock&) = delete;

        void lock() { _mutex.lock(); }
        void unlock() { _mutex.unlock(); }
        bool try_lock() { return _mutex.try_lock(); }

        T Value;

    private:
        std::recursive_mutex _mutex;
    };

    // Called once by the controller right after creating the pocket: keeps the settings, sets up the
    // pairing and registers the device. Throws NotImplementedError for a type pairing that the template's
    // device does not already carry and ArgumentOutOfRangeError for an unknown pairing type; the device is
    // then not registered.
    void Initialize(const PocketDeviceConfig& deviceConfig, const PocketCommonConfig& commonConfig,
                    Nubix::NubixManager& nubixManager);

    // Bound to the device's OnConnect / OnDisconnect hooks in the pocket template.
    void Connected();
    void Disconnected();

    // Records the ball and shows it (solid pulse or rotating stripes); false when the device is not linked.
    bool Scored(const BallDefinition& ball);
    // The end animation: a white pulse, without reset and whatever the link state.
    void ScoreBlack();
    // Leaves the end animation if this pocket shows it.
    void ResetBlack();
    // Back to rest; false (and a warning) when the device is not linked.
    bool ResetScored();

    PocketEnum GetPocketLocation() const { return _config.pocketLocation; }
    // The last ball this pocket was asked to show, or none.
    std::optional<BallEnum> GetLastBall();

    void OnCreate() override;

    static void Describe(Engine::TypeBuilder<Pocket>& t);

    Engine::Color disconnectedColor{0.5f, 0.5f, 0.5f, 1};
    float disconnectedIntensity = 0.5f;

private:
    void ScoredSolid(Engine::Color color);
    void ScoredStriped(Engine::Color color);
    // The first active marker of this pocket's position, or nullptr.
    PocketDetector* FindDetector() const;
    Nubix::Device& GetDevice() const;
    ModifiedLedRing& Ring() const;

    Engine::Ref<Nubix::Device> _device;
    Engine::Ref<ModifiedLedRing> _ledRing;

    PocketDeviceConfig _config;
    PocketCommonConfig _common;
    // LEDs per stripe of a striped ball; 0 without segments.
    int32_t _scoredSegmentSize = 0;

    GenericValueLock<std::optional<BallEnum>> _lastBall{std::nullopt};
};

} // namespace Lumora
