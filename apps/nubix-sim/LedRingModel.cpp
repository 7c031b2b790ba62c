/*
 * Keeps the state of an LED ring and works out, for a given time, what it would show. OnAction
 * parses a payload and changes colours, intensity, animation or rotation; OnGet and Describe read
 * the result back. Nothing advances on a timer: a fade, pulse or rotation stores only its start
 * time, and callers pass `now` so the current value is computed on demand. IntensityAt also
 * writes, because it retires a fade that is over, so code that looks at the animation calls it
 * first.
 */
#include "LedRingModel.h"

#include "Payload.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace NubixSim {
namespace {

// Clamps before rounding, so the result fits two hex digits in Hex and a channel in DisplayAt,
// whatever number was received.
int Clamp255(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

std::string Hex(const Rgb& c) {
    return fmt::format("#{:02x}{:02x}{:02x}", Clamp255(c.r), Clamp255(c.g), Clamp255(c.b));
}

// Channels go out as received, unclamped, unlike Hex: a red of 300 reads 300 here and ff there.
nlohmann::ordered_json Triple(const Rgb& c) {
    return nlohmann::ordered_json::array({c.r, c.g, c.b});
}

} // namespace

// At least one LED, even for 0 or a negative count, because RotationShift divides by the count and
// DisplayAt takes remainders by it.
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
    // A time before the start counts as the start. From 20 to 80 over 3000 ms, 1 s in: 20 + 60 *
    // 1000 / 3000 = 40.
    return from + (to - from) * std::max(elapsed, 0.0) * 1000.0 / durationMs;
}

double LedRingModel::PulseIntensity(double first, double second, double lengthMs, double elapsed) {
    if (lengthMs <= 0) {
        return first;
    }
    // A triangle wave: first to second in half a length, back in the other half.
    double half = lengthMs / 2000.0;
    // Seconds into the current length. With 10 to 50 over 1000 ms, half is 0.5; 1.25 s gives phase
    // 0.25 and f 0.5, so 30 on the way up, and 0.75 s gives f 2 - 1.5 = 0.5, so 30 again on the
    // way down.
    double phase = std::fmod(std::max(elapsed, 0.0), 2 * half);
    double f = phase < half ? phase / half : 2.0 - phase / half;
    return first + (second - first) * f;
}

double LedRingModel::RotationAngle(double revolutionMs, double elapsed) {
    if (revolutionMs <= 0) {
        return 0;
    }
    // Not wrapped at 360: 5 s at 2000 ms per turn gives 900 degrees. The wrap to a position
    // happens in DisplayAt.
    return std::max(elapsed, 0.0) * 1000.0 * 360.0 / revolutionMs;
}

int LedRingModel::RotationShift(int leds, double angle) {
    // Needs at least one LED. 24 LEDs give steps of 15 degrees; above 360 LEDs the step is 0 and
    // the pattern is never moved.
    int step = 360 / leds;
    if (step <= 0) {
        return 0;
    }
    // Rounds down, also below zero: with 24 LEDs, 44 degrees is 2 positions and -1 degree is -1.
    // DisplayAt brings negative shifts back into the ring.
    double shift = std::floor(angle / step);
    // A huge fixed rotation or a long run would overflow an int; the residue is what gets drawn.
    if (std::abs(shift) > 1e9) {
        shift = std::fmod(shift, leds);
    }
    return static_cast<int>(shift);
}

// The one place where a fade ends by running out of time. While an animation runs, `_intensity` is
// not what the ring shows, so readers go through this method.
double LedRingModel::IntensityAt(double now) {
    if (!_animation) {
        return _intensity;
    }
    const Animation& a = *_animation;
    double elapsed = now - a.start;
    if (a.pulse) {
        // PulseIntensity can only answer the first intensity for a pulse of no length, so a value
        // set later is kept in `held` and returned from here.
        return a.ms > 0 ? PulseIntensity(a.first, a.second, a.ms, elapsed) : a.held;
    }
    if (elapsed * 1000.0 >= a.ms) {
        // Copied before the reset, since `a` refers into the optional that the reset empties.
        _intensity = a.second;
        _animation.reset();
        return _intensity;
    }
    return FadeIntensity(a.first, a.second, a.ms, elapsed);
}

// Needs a running animation. It moves the start time so that IntensityAt(now) yields `value`,
// leaving the sent intensities and length as they were.
void LedRingModel::CarryOn(double value, double now) {
    Animation& a = *_animation;
    const double span = a.second - a.first;
    // How far the value lies from the first intensity towards the second: 0 at the first, 1 at the second.
    const double progress = span != 0 ? (value - a.first) / span : 0;
    if (!a.pulse) {
        // Between the ends it fades on at the same rate, so it ends sooner or later than sent; a value at
        // or beyond either end is clamped and the fade is over, as the game's mirror has it.
        if (progress < 0 || progress >= 1) {
            _intensity = progress < 0 ? a.first : a.second;
            _animation.reset();
        } else {
            // A fade from 0 to 100 over 2000 ms that is set to 75 at 10.5 s gets start 10.5 - 0.75
            // * 2 = 9.0, so it ends at 11.0. Setting exactly the first intensity gives progress 0
            // and the full duration again.
            a.start = now - progress * a.ms / 1000.0;
        }
        return;
    }
    if (a.ms <= 0) {
        a.held = std::clamp(value, std::min(a.first, a.second), std::max(a.first, a.second));
        return;
    }
    // With equal ends the pulse shows one constant intensity, and no start time could make it show
    // another.
    if (span == 0) {
        return;
    }
    // Between the ends it keeps its way; at or beyond an end it turns there, like at the end of a half.
    const double length = a.ms / 1000.0;
    const bool towardsSecond = std::fmod(std::max(now - a.start, 0.0), length) < length / 2;
    double at = 0;
    if (progress >= 1) {
        at = length / 2;
    } else if (progress > 0) {
        // Each value between the ends occurs twice per length, once on the way up and once on the
        // way back. For 0 to 100 over 2000 ms, 25 lies at 0.25 s or at 2 - 0.25 = 1.75 s; the half
        // running now decides which.
        at = towardsSecond ? progress * length / 2 : length - progress * length / 2;
    }
    a.start = now - at;
}

double LedRingModel::RotatingAngleAt(double now) const {
    if (!_rotating) {
        return _stoppedAngle;
    }
    // A running rotation counts from zero at its own start and does not add the angle where the
    // previous one stopped.
    return RotationAngle(_rotating->ms, now - _rotating->start);
}

int LedRingModel::ShiftAt(double now) const {
    return RotationShift(Leds(), _rotation + RotatingAngleAt(now));
}

std::vector<Rgb> LedRingModel::DisplayAt(double now) {
    double scale = std::clamp(IntensityAt(now), 0.0, 100.0) / 100.0;
    int n = Leds();
    // C++ remainders keep the sign, hence the second step: a shift of -1 on 24 LEDs becomes 23.
    int shift = ((ShiftAt(now) % n) + n) % n;
    std::vector<Rgb> out(_colors.size());
    for (int i = 0; i < n; ++i) {
        const Rgb& c = _colors[static_cast<std::size_t>(i)];
        // Channels are clamped before scaling as well, so an oversized one dims like a full one:
        // 510 at 50 % is drawn as 128, not 255.
        out[static_cast<std::size_t>((i + shift) % n)] = {Clamp255(Clamp255(c.r) * scale),
                                                          Clamp255(Clamp255(c.g) * scale),
                                                          Clamp255(Clamp255(c.b) * scale)};
    }
    return out;
}

std::string LedRingModel::AnimationAt(double now) {
    // Called for its side effect: a fade past its duration is dropped here and reported as "none".
    IntensityAt(now);
    if (!_animation) {
        return "none";
    }
    return _animation->pulse ? "pulse" : "fade";
}

void LedRingModel::StartAnimation(bool pulse, std::string_view payload, double now, std::string& error) {
    // A payload that does not parse leaves the ring untouched. The field names follow the kind of
    // animation.
    auto v =
        Payload::Integers(payload,
                          {"red", "green", "blue", pulse ? "first intensity" : "start intensity",
                           pulse ? "second intensity" : "end intensity", pulse ? "length_ms" : "duration_ms"},
                          error);
    if (!v) {
        return;
    }
    Rgb color{(*v)[0], (*v)[1], (*v)[2]};
    _wholeColor = color;
    std::fill(_colors.begin(), _colors.end(), color);
    const double first = (*v)[3], second = (*v)[4], ms = (*v)[5];
    if (!pulse && (ms <= 0 || first == second)) {
        // Nothing to spread over time: it is at its end at once.
        _intensity = second;
        _animation.reset();
    } else {
        // `held` starts at the first intensity, which is what a pulse of no length shows until
        // set_intensity changes it.
        _animation = Animation{pulse, color, first, second, ms, now, first};
        _intensity = first;
    }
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
            // `_wholeColor` stays as it is, so "color" keeps answering the last colour given to
            // the whole ring.
            _colors[static_cast<std::size_t>((*v)[0])] = {(*v)[1], (*v)[2], (*v)[3]};
        }
    } else if (action == "set_intensity") {
        auto v = Payload::Integers(payload, {"intensity"}, error);
        if (v) {
            IntensityAt(now); // a fade that has run its course settles first
            // CarryOn may replace this with an end value when it finishes a fade.
            _intensity = (*v)[0];
            if (_animation) {
                CarryOn(_intensity, now);
            }
        }
    } else if (action == "start_fading" || action == "start_pulse") {
        StartAnimation(action == "start_pulse", payload, now, error);
    } else if (action == "stop_fading" || action == "stop_pulse") {
        // The value payload ("0") carries nothing; the LEDs keep the intensity they show now.
        bool pulse = action == "stop_pulse";
        double current = IntensityAt(now);
        // Stopping the other kind has no effect: stop_fading leaves a pulse running.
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
        if (v) {
            // No time per turn holds the pattern where every rotation starts.
            _rotating = Rotation{double((*v)[0]), now};
        }
    } else if (action == "stop_rotating") {
        // Read before the reset, while the start time still exists. A second stop reads the stored
        // angle and changes nothing.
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
        // Rounded to a whole number, whereas Describe keeps one decimal.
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
    // Settles a finished fade before `_animation` is examined below, so the name and the details
    // agree.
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
    // Null means no rotation; 0 or less means one was started that holds still.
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
