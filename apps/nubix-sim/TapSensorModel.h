#pragma once

#include "Component.h"

namespace NubixSim {

// The "imu" component: a motion sensor that reports taps. The threshold is the protocol's
// 1 (most sensitive) .. 2047 scale.
class TapSensorModel : public Component {
public:
    // What the system's default sensitivity of 0.975 encodes to; the sensor starts there.
    static constexpr int DefaultThreshold = 52;

    std::string Type() const override { return "imu"; }

    int Threshold() const { return _threshold; }
    int Taps() const { return _taps; }
    void Tap(double now);

protected:
    std::vector<std::string> Actions() const override { return {"set_sensitivity"}; }
    std::vector<std::string> Variables() const override { return {"sensitivity"}; }
    std::string OnAction(const std::string& action, std::string_view payload, double now) override;
    std::string OnGet(const std::string& variable, double now) override;
    void OnReset(double now) override;
    void Describe(nlohmann::ordered_json& state, double now) override;

private:
    int _threshold = DefaultThreshold;
    int _taps = 0;
    double _lastTap = -1;
};

} // namespace NubixSim
