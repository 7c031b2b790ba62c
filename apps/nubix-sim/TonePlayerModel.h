#pragma once

#include "Component.h"

#include <deque>
#include <optional>

namespace NubixSim {

struct Tone {
    int frequency = 0; // Hz
    int ms = 0;
    double start = 0;
};

// The "tone_player" component: a buzzer. Tones are shown, not played.
class TonePlayerModel : public Component {
public:
    static constexpr int DefaultVolume = 100;
    static constexpr std::size_t RecentLimit = 5;

    std::string Type() const override { return "tone_player"; }

    int Volume() const { return _volume; }
    // The tone sounding at `now`, if any: the last "tone" until its duration ends or "no_tone" comes.
    std::optional<Tone> PlayingAt(double now) const;
    const std::deque<Tone>& Recent() const { return _recent; }

protected:
    std::vector<std::string> Actions() const override { return {"set_volume", "tone", "no_tone"}; }
    std::vector<std::string> Variables() const override { return {"volume", "frequency"}; }
    std::string OnAction(const std::string& action, std::string_view payload, double now) override;
    std::string OnGet(const std::string& variable, double now) override;
    void OnReset(double now) override;
    void Describe(nlohmann::ordered_json& state, double now) override;

private:
    int _volume = DefaultVolume;
    std::optional<Tone> _playing;
    std::deque<Tone> _recent;
};

} // namespace NubixSim
