#pragma once

#include "PocketsFixture.h"
#include "SimulatedPocketsFixture.h"

#include "device_components/ColorRingBase.h"
#include "device_components/LedRing.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace PocketsTest {

// The real pockets scene on a private broker with the six simulated pockets, played as a user plays it:
// balls potted at random while faults happen, and a check that each physical ring shows what the game's
// own ring mirror shows.
class PocketsInPlay : public SimulatedPocketsFixture {
protected:
    struct Place {
        const char* location; // the pocket object under Table/Pockets
        const char* id;       // its simulated device
    };
    static constexpr std::array<Place, 6> Places{{{"SW", "POCKET-SW"},
                                                  {"W", "POCKET-W"},
                                                  {"NW", "POCKET-NW"},
                                                  {"NE", "POCKET-NE"},
                                                  {"E", "POCKET-E"},
                                                  {"SE", "POCKET-SE"}}};

    PocketsInPlay() : random(Seed()) {}

    static unsigned Seed() {
        static const unsigned seed = [] {
            const unsigned s = std::random_device{}();
            std::printf("seed %u\n", s);
            return s;
        }();
        return seed;
    }

    void LoadPocketsScene(Engine::Runtime& into) {
        Engine::SceneLoader::LoadScene(into, Engine::AssetDatabase::DefaultRoot() / "scenes/pockets.json");
        into.Step(0.02);
    }

    static Nubix::MQTTHandler& LinkOf(Engine::Runtime& of) {
        return *of.scene().FindObjectOfType<Nubix::NubixManager>()->GetMQTTHandler();
    }

    // The pocket device the controller made for `place` (the catalogue's order is that of Places).
    static Lumora::Pocket* PocketAt(Engine::Runtime& of, const Place& place) {
        auto* controller = of.scene().FindObjectOfType<Lumora::IOTController>();
        const auto index = static_cast<int>(&place - Places.data());
        return controller ? controller->GetPocket(static_cast<Lumora::PocketEnum>(index)) : nullptr;
    }

    // Where the physical ring of `place` differs from the game's mirror of it, or "" when they agree: the
    // game's device linked, the simulated device online, and every LED the same colour. Colours are what
    // a lost command would leave wrong; intensities move with the animations' clocks and are not compared.
    std::string Disagreement(Engine::Runtime& of, const Place& place) {
        Lumora::Pocket* pocket = PocketAt(of, place);
        if (!pocket)
            return "no pocket";
        if (!pocket->GetComponent<Nubix::Device>()->linked)
            return "not linked";
        NubixSim::SimulatedDevice* device = simulator.Find(place.id);
        const auto snapshot = device->Snapshot();
        if (snapshot["link"] != "online")
            return "device " + snapshot["link"].get<std::string>();
        const auto* ring = pocket->GetComponentInChildren<Nubix::Example::LedRing>();
        const Nubix::Example::ColorRingBase& mirror = *ring->GetColorRing();
        for (const auto& component : snapshot["components"]) {
            if (component["type"] != "led_ring")
                continue;
            const auto& colors = component["colors"];
            for (std::size_t i = 0; i < colors.size(); ++i) {
                const Engine::Color c = mirror.GetColor(static_cast<int>(i));
                const std::string shown = fmt::format("#{:02x}{:02x}{:02x}", std::lround(c.r * 255),
                                                      std::lround(c.g * 255), std::lround(c.b * 255));
                if (colors[i] != shown)
                    return fmt::format("LED {0}: game {1}, device {2}", i, shown,
                                       colors[i].get<std::string>());
            }
        }
        return "";
    }

    // Every pocket linked and its ring as the game shows it; otherwise the first difference.
    std::string AllAgree(Engine::Runtime& of) {
        for (const Place& place : Places) {
            const std::string difference = Disagreement(of, place);
            if (!difference.empty())
                return std::string(place.id) + ": " + difference;
        }
        return "";
    }

    // Frames until every ring agrees with the game; the last difference on failure.
    ::testing::AssertionResult
    PumpUntilAllAgree(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::string difference;
        if (PumpUntil([&] { return (difference = AllAgree(runtime)).empty(); }, timeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << difference;
    }

    // A random ball (01..15, the black one included) into a random pocket, as the pocket detector reports it.
    void PotARandomBall(Engine::Runtime& in) {
        const Place& place = Places[std::uniform_int_distribution<std::size_t>(0, Places.size() - 1)(random)];
        const int ball = std::uniform_int_distribution<int>(1, 15)(random);
        in.scene()
            .Find(std::string("Table/Pockets/") + place.location)
            ->GetComponent<PocketDetector>()
            ->SimulateBallEntry(fmt::format("Ball{:02d}", ball));
        ++pots;
    }

    // Frames for `duration` of real time, potting a ball about every `potEvery`.
    void Play(std::chrono::milliseconds duration,
              std::chrono::milliseconds potEvery = std::chrono::milliseconds(700)) {
        const auto end = std::chrono::steady_clock::now() + duration;
        auto nextPot = std::chrono::steady_clock::now() + potEvery / 2;
        PumpUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now >= nextPot) {
                    PotARandomBall(runtime);
                    nextPot = now + potEvery;
                }
                return now >= end;
            },
            duration + std::chrono::seconds(1));
    }

    std::mt19937 random;
    int pots = 0;
};

} // namespace PocketsTest
