/*
 * Turns the JSON snapshot of the devices into lines of text, with or without ANSI colours. Render
 * writes a header row for each device and a row for each component, choosing the formatter by the
 * component's type, then adds the log under its own heading if there is one. Nothing is kept
 * between calls, so the same input gives the same text. Keys read with value() may be missing and
 * fall back to a default, while those read with at() must exist.
 */
#include "TerminalView.h"

#include <fmt/format.h>

#include <cstdlib>

namespace NubixSim {
namespace {

using Json = nlohmann::ordered_json;

const char* Reset = "\x1b[0m";

// The code is only the parameter part of the escape sequence: "1;32" gives bold green. Reset
// follows the text so that the style does not spill into what is appended next.
std::string Paint(const std::string& text, const char* code, bool colour) {
    return colour ? fmt::format("\x1b[{}m{}{}", code, text, Reset) : text;
}

std::string LinkText(const std::string& link, bool colour) {
    const char* code = link == "online" ? "1;32" : link == "connecting" ? "1;33" : "1;31";
    return Paint("[" + link + "]", code, colour);
}

std::string Number(const Json& v) {
    if (v.is_number_float()) {
        return fmt::format("{:g}", v.get<double>());
    }
    return v.dump();
}

std::string LedRing(const Json& c, bool colour) {
    std::string line = TerminalView::Leds(c.value("display", Json::array()), colour);
    line += fmt::format("  intensity {}", Number(c.value("intensity", Json(0))));
    if (c.value("rotation", 0) != 0) {
        line += fmt::format("  rotation {}", c.value("rotation", 0));
    }
    // Each animation shows only while the snapshot holds its key, and then needs from, to and ms
    // as well, since at() throws without them. From 0 to 1 in 300 ms reads "fade 0->1 300 ms".
    for (const char* kind : {"fade", "pulse"}) {
        if (c.contains(kind)) {
            const Json& a = c.at(kind);
            line += fmt::format("  {} {}->{} {} ms", kind, Number(a.at("from")), Number(a.at("to")),
                                Number(a.at("ms")));
        }
    }
    // The null default makes a missing key and an explicit null count the same: nothing is added
    // to the line.
    if (!c.value("rotating", Json(nullptr)).is_null()) {
        line += fmt::format("  rotating {} ms/turn", Number(c.at("rotating")));
    }
    return line;
}

std::string Rfid(const Json& c, bool colour) {
    bool enabled = c.value("enabled", false);
    std::string tags;
    for (const auto& t : c.value("tags", Json::array())) {
        tags += (tags.empty() ? "" : ", ") + t.get<std::string>();
    }
    return fmt::format("{}  on reader: {}  last read: {}",
                       Paint(enabled ? "reading" : "disabled", enabled ? "32" : "2", colour),
                       tags.empty() ? "-" : tags,
                       c.value("last_read_id", "").empty() ? "-" : c.value("last_read_id", ""));
}

std::string Imu(const Json& c) {
    return fmt::format("threshold {}  taps {}", c.value("threshold", 0), c.value("taps", 0));
}

std::string ToneText(const Json& c, bool colour) {
    std::string line = fmt::format("volume {}  ", c.value("volume", 0));
    const Json playing = c.value("playing", Json(nullptr));
    if (playing.is_null()) {
        line += "silent";
    } else {
        line +=
            Paint(fmt::format("playing {} Hz ({} ms)", playing.value("frequency", 0), playing.value("ms", 0)),
                  "1;35", colour);
    }
    std::string recent;
    for (const auto& t : c.value("recent", Json::array())) {
        recent += fmt::format(" {}/{}", t.value("frequency", 0), t.value("ms", 0));
    }
    if (!recent.empty()) {
        line += "  recent:" + recent;
    }
    return line;
}

} // namespace

std::string TerminalView::Leds(const nlohmann::ordered_json& display, bool colour) {
    std::string out;
    if (colour) {
        for (const auto& hex : display) {
            std::string h = hex.get<std::string>();
            // Skips the leading '#' and reads the rest as hex: "#ff8000" becomes 0xff8000, which
            // the shifts below split into 255, 128 and 0.
            long rgb = std::strtol(h.c_str() + 1, nullptr, 16);
            if (rgb == 0) {
                out += "\x1b[38;2;70;70;70m\u2591"; // an unlit LED
            } else {
                out += fmt::format("\x1b[38;2;{};{};{}m\u2588", (rgb >> 16) & 0xff, (rgb >> 8) & 0xff,
                                   rgb & 0xff);
            }
        }
        return out + Reset;
    }
    // Runs of equal colours, e.g. "12x#ff0000 12x#000000".
    for (std::size_t i = 0; i < display.size();) {
        // j runs to the first entry that differs from the one at i, so j - i is the run's length,
        // at least 1. Moving i to j then starts the next run and guarantees that the loop ends.
        std::size_t j = i;
        while (j < display.size() && display[j] == display[i]) {
            ++j;
        }
        out += fmt::format("{}{}x{}", out.empty() ? "" : " ", j - i, display[i].get<std::string>());
        i = j;
    }
    return out;
}

std::string TerminalView::Render(const nlohmann::ordered_json& devices, bool colour,
                                 const std::vector<std::string>& log) {
    std::string out;
    for (const auto& d : devices) {
        out += fmt::format("{}  type {}  name {}  {}\n", Paint(d.value("id", ""), "1", colour),
                           d.value("type", "").empty() ? "-" : d.value("type", ""),
                           d.value("name", "").empty() ? "-" : d.value("name", ""),
                           LinkText(d.value("link", ""), colour));
        for (const auto& c : d.value("components", Json::array())) {
            std::string type = c.value("type", "");
            std::string line;
            if (type == "led_ring") {
                line = LedRing(c, colour);
            } else if (type == "rfid_reader") {
                line = Rfid(c, colour);
            } else if (type == "imu") {
                line = Imu(c);
            } else if (type == "tone_player") {
                line = ToneText(c, colour);
            }
            // Padding the type to 12 columns lines up the details. A type without a branch above
            // still gets its row, with nothing after the name, so the number of rows depends only
            // on the devices, components and log lines.
            out += fmt::format("  {:<12} {}\n", type, line);
        }
    }
    if (!log.empty()) {
        out += Paint("-- recent --", "2", colour) + "\n";
        for (const auto& l : log) {
            out += l + "\n";
        }
    }
    return out;
}

} // namespace NubixSim
