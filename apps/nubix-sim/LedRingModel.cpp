#include "LedRingModel.h"

#include "Payload.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace NubixSim {
namespace {

int Clamp255(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

std::string Hex(const Rgb& c) {
    return fmt::format("#{:02x}{:02x}{:02x}", Clamp255(c.r), Clamp255(c.g), Clamp255(c.b));
}

nlohmann::ordered_json Triple(const Rgb& c) {
    return nlohmann::ordered_json::array({c.r, c.g, c.b});
}

} // namespace

LedRingModel::LedRingModel(int leds) : _colors(static_cast<std::size_t>(std::max(leds, 1))) {}

std::vector<std::string> LedRingModel::Actions() const {
    return {"set_color_all_leds", "set_color_one_led", "set_intensity", "start_fading",   "stop_fading",
            "start_pulse",        "stop_pulse",        "set_rotation",  "start_rotating", "stop_rotating"};
}

std::vector<std::string> LedRingModel::Variables() const {
    return {"color", "intensity", "rotation", "num_leds"};
}

double LedRingModel::FadeIntensity(double from, double to, double durationMs, double elapsed) {
    if (durationMs <= 0 || elapsed * 1000.0 >= durationMs) {
        return to;
    }
    return from + (to - from) * std::max(elapsed, 0.0) * 1000.0 / durationMs;
}

double LedRingModel::PulseIntensity(double first, double second, double lengthMs, double elapsed) {
    // A triangle wave: first to second in half a length, back in the other half.
    double half = lengthMs / 2000.0;
    double phase = std::fmod(std::max(elapsed, 0.0), 2 * half);
    double f = phase < half ? phase / half : 2.0 - phase / half;
    return first + (second - first) * f;
}

double LedRingModel::RotationAngle(double revolutionMs, double elapsed) {
    return std::max(elapsed, 0.0) * 1000.0 * 360.0 / revolutionMs;
}

int LedRingModel::RotationShift(int leds, double angle) {
    int step = 360 / leds;
    if (step <= 0) {
        return 0;
    }
    double shift = std::floor(angle / step);
    // A huge fixed rotation or a long run would overflow an int; the residue is what gets drawn.
    if (std::abs(shift) > 1e9) {
        shift = std::fmod(shift, leds);
    }
    return static_cast<int>(shift);
}

double LedRingModel::IntensityAt(double now) {
    if (!_animation) {
        return _intensity;
    }
    const Animation& a = *_animation;
    double elapsed = now - a.start;
    if (a.pulse) {
        return PulseIntensity(a.first, a.second, a.ms, elapsed);
    }
    if (elapsed * 1000.0 >= a.ms) {
        _intensity = a.second;
        _animation.reset();
        return _intensity;
    }
    return FadeIntensity(a.first, a.second, a.ms, elapsed);
}

double LedRingModel::RotatingAngleAt(double now) const {
    if (!_rotating) {
        return _stoppedAngle;
    }
    return RotationAngle(_rotating->ms, now - _rotating->start);
}

int LedRingModel::ShiftAt(double now) const {
    return RotationShift(Leds(), _rotation + RotatingAngleAt(now));
}

std::vector<Rgb> LedRingModel::DisplayAt(double now) {
    double scale = std::clamp(IntensityAt(now), 0.0, 100.0) / 100.0;
    int n = Leds();
    int shift = ((ShiftAt(now) % n) + n) % n;
    std::vector<Rgb> out(_colors.size());
    for (int i = 0; i < n; ++i) {
        const Rgb& c = _colors[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>((i + shift) % n)] = {Clamp255(Clamp255(c.r) * scale),
                                                          Clamp255(Clamp255(c.g) * scale),
                                                          Clamp255(Clamp255(c.b) * scale)};
    }
    return out;
}

std::string LedRingModel::AnimationAt(double now) {
    IntensityAt(now);
    if (!_animation) {
        return "none";
    }
    return _animation->pulse ? "pulse" : "fade";
}

std::string LedRingModel::OnAction(const std::string& action, std::string_view payload, double now) {
    std::string error;
    if (action == "set_color_all_leds") {
        auto v = Payload::Integers(payload, {"red", "green", "blue"}, error);
        if (v) {
            _wholeColor = {(*v)[0], (*v)[1], (*v)[2]};
            std::fill(_colors.begin(), _colors.end(), _wholeColor);
        }
    } else if (action == "set_color_one_led") {
        auto v = Payload::Integers(payload, {"led", "red", "green", "blue"}, error);
        if (v && ((*v)[0] < 0 || (*v)[0] >= Leds())) {
            error = fmt::format("LED index {} is outside the ring (0 to {})", (*v)[0], Leds() - 1);
        } else if (v) {
            _colors[static_cast<std::size_t>((*v)[0])] = {(*v)[1], (*v)[2], (*v)[3]};
        }
    } else if (action == "set_intensity") {
        auto v = Payload::Integers(payload, {"intensity"}, error);
        if (v) {
            // A running fade or pulse keeps driving the LEDs; this becomes the value it leaves behind.
            IntensityAt(now);
            _intensity = (*v)[0];
        }
    } else if (action == "start_fading" || action == "start_pulse") {
        bool pulse = action == "start_pulse";
        auto v = Payload::Integers(payload,
                                   {"red", "green", "blue", pulse ? "first intensity" : "start intensity",
                                    pulse ? "second intensity" : "end intensity",
                                    pulse ? "length_ms" : "duration_ms"},
                                   error);
        if (v && ((*v)[5] < 0 || (pulse && (*v)[5] == 0))) {
            error = fmt::format("{} {} ms must be {}", pulse ? "pulse length" : "fade duration", (*v)[5],
                                pulse ? "above 0" : "0 or more");
        } else if (v) {
            Rgb color{(*v)[0], (*v)[1], (*v)[2]};
            _wholeColor = color;
            std::fill(_colors.begin(), _colors.end(), color);
            _animation = Animation{pulse, color, double((*v)[3]), double((*v)[4]), double((*v)[5]), now};
            _intensity = (*v)[3];
        }
    } else if (action == "stop_fading" || action == "stop_pulse") {
        // The value payload ("0") carries nothing; the LEDs keep the intensity they show now.
        bool pulse = action == "stop_pulse";
        double current = IntensityAt(now);
        if (_animation && _animation->pulse == pulse) {
            _intensity = current;
            _animation.reset();
        }
    } else if (action == "set_rotation") {
        auto v = Payload::Integers(payload, {"degrees"}, error);
        if (v) {
            _rotation = (*v)[0];
        }
    } else if (action == "start_rotating") {
        auto v = Payload::Integers(payload, {"revolution_ms"}, error);
        if (v && (*v)[0] <= 0) {
            error = fmt::format("revolution time {} ms must be above 0", (*v)[0]);
        } else if (v) {
            _rotating = Rotation{double((*v)[0]), now};
        }
    } else if (action == "stop_rotating") {
        _stoppedAngle = RotatingAngleAt(now);
        _rotating.reset();
    }
    return error;
}

std::string LedRingModel::OnGet(const std::string& variable, double now) {
    if (variable == "color") {
        return fmt::format("{}/{}/{}", _wholeColor.r, _wholeColor.g, _wholeColor.b);
    }
    if (variable == "intensity") {
        return std::to_string(std::lround(IntensityAt(now)));
    }
    if (variable == "rotation") {
        return std::to_string(_rotation);
    }
    return std::to_string(Leds());
}

void LedRingModel::OnReset(double) {
    std::fill(_colors.begin(), _colors.end(), Rgb{});
    _wholeColor = {};
    _intensity = 0;
    _rotation = 0;
    _stoppedAngle = 0;
    _animation.reset();
    _rotating.reset();
}

void LedRingModel::Describe(nlohmann::ordered_json& state, double now) {
    double intensity = IntensityAt(now);
    state["leds"] = Leds();
    state["color"] = Triple(_wholeColor);
    state["intensity"] = std::round(intensity * 10.0) / 10.0;
    state["rotation"] = _rotation;
    state["animation"] = AnimationAt(now);
    if (_animation) {
        state[_animation->pulse ? "pulse" : "fade"] = {{"color", Triple(_animation->color)},
                                                       {"from", _animation->first},
                                                       {"to", _animation->second},
                                                       {"ms", _animation->ms}};
    }
    state["rotating"] = _rotating ? nlohmann::ordered_json(_rotating->ms) : nlohmann::ordered_json(nullptr);
    state["shift"] = ShiftAt(now);
    nlohmann::ordered_json colors = nlohmann::ordered_json::array();
    for (const auto& c : _colors) {
        colors.push_back(Hex(c));
    }
    state["colors"] = colors;
    nlohmann::ordered_json display = nlohmann::ordered_json::array();
    for (const auto& c : DisplayAt(now)) {
        display.push_back(Hex(c));
    }
    state["display"] = display;
}

} // namespace NubixSim
