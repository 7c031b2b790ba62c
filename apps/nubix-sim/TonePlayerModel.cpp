/*
 * Models a buzzer that remembers its volume, the last tone started and a short list of recent
 * tones. No timer ends a tone: PlayingAt compares its start and length with the time passed in,
 * and Describe relies on that.
 */
#include "TonePlayerModel.h"

#include "Payload.h"

#include <fmt/format.h>

namespace NubixSim {

std::optional<Tone> TonePlayerModel::PlayingAt(double now) const {
    // Times are in seconds and lengths in ms: a 500 ms tone started at 10.0 is still on at 10.25
    // (250 < 500) and over at 10.5. A tone of 0 ms never counts as playing.
    if (_playing && (now - _playing->start) * 1000.0 < _playing->ms) {
        return _playing;
    }
    return std::nullopt;
}

std::string TonePlayerModel::OnAction(const std::string& action, std::string_view payload, double now) {
    std::string error;
    if (action == "set_volume") {
        if (auto v = Payload::Integers(payload, {"volume"}, error)) {
            _volume = (*v)[0];
        }
    } else if (action == "tone") {
        auto v = Payload::Integers(payload, {"frequency", "duration_ms"}, error);
        // A rejected tone leaves the current one and the recent list untouched.
        if (v && ((*v)[0] < 0 || (*v)[1] < 0)) {
            error = fmt::format("tone {} Hz for {} ms: frequency and duration must be 0 or more", (*v)[0],
                                (*v)[1]);
        } else if (v) {
            _playing = Tone{(*v)[0], (*v)[1], now};
            _recent.push_back(*_playing);
            if (_recent.size() > RecentLimit) {
                _recent.pop_front();
            }
        }
    } else {
        _playing.reset();
    }
    return error;
}

std::string TonePlayerModel::OnGet(const std::string& variable, double) {
    if (variable == "volume") {
        return std::to_string(_volume);
    }
    // This is the frequency of the last tone accepted, even after it has ended, or 0 before the
    // first.
    return std::to_string(_recent.empty() ? 0 : _recent.back().frequency);
}

void TonePlayerModel::OnReset(double) {
    _volume = DefaultVolume;
    _playing.reset();
}

void TonePlayerModel::Describe(nlohmann::ordered_json& state, double now) {
    state["volume"] = _volume;
    auto playing = PlayingAt(now);
    state["playing"] = playing
                           ? nlohmann::ordered_json{{"frequency", playing->frequency}, {"ms", playing->ms}}
                           : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json recent = nlohmann::ordered_json::array();
    for (const auto& t : _recent) {
        recent.push_back({{"frequency", t.frequency}, {"ms", t.ms}});
    }
    state["recent"] = recent;
}

} // namespace NubixSim
