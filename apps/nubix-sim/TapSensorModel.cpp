/*
 * Keeps a threshold that messages can set and read, and counts taps with the time of the latest; a
 * reset restores the threshold alone.
 */
#include "TapSensorModel.h"

#include "Payload.h"

namespace NubixSim {

void TapSensorModel::Tap(double now) {
    ++_taps;
    _lastTap = now;
}

std::string TapSensorModel::OnAction(const std::string&, std::string_view payload, double) {
    std::string error;
    if (auto v = Payload::Integers(payload, {"threshold"}, error)) {
        _threshold = (*v)[0];
    }
    return error;
}

std::string TapSensorModel::OnGet(const std::string&, double) {
    return std::to_string(_threshold);
}

void TapSensorModel::OnReset(double) {
    _threshold = DefaultThreshold;
}

void TapSensorModel::Describe(nlohmann::ordered_json& state, double now) {
    state["threshold"] = _threshold;
    state["taps"] = _taps;
    // A negative _lastTap means no tap yet and shows as null; a tap at 10.0 described at 12.5
    // gives 2.5.
    state["since_last_tap"] =
        _lastTap < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(now - _lastTap);
}

} // namespace NubixSim
