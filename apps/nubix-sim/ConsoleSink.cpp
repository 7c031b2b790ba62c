/*
 * Turns simulator events into terminal output in one of three modes: readable lines, JSON lines,
 * or a short list of recent lines for the live view. Emit does the routing and uses HumanLine for
 * the text. One mutex covers both the streams and the recent list, because events arrive from
 * several threads.
 */
#include "ConsoleSink.h"

#include "Payload.h"
#include "TerminalView.h"

#include <fmt/format.h>

#include <cmath>

namespace NubixSim {
namespace {

// Undoes Payload::ForJson, then escapes for a log line.
std::string LogPayload(const nlohmann::ordered_json& event) {
    std::string text = event.value("payload", "");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        // Two-byte UTF-8 becomes one byte again, which works for code points up to U+00FF. For C3
        // A9, (0xC3 & 0x03) << 6 gives 0xC0, and OR with 0x29 gives 0xE9. A lead byte at the very
        // end has no partner and is copied as it is.
        if (b >= 0xc0 && i + 1 < text.size()) {
            bytes += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3f));
        } else {
            bytes += text[i];
        }
    }
    return Payload::ForLog(bytes);
}

} // namespace

ConsoleSink::ConsoleSink(ConsoleMode mode, std::ostream& out, std::ostream& err, bool colour,
                         const Clock& clock)
    : _mode(mode), _out(out), _err(err), _colour(colour), _clock(clock) {}

// Uses no member state and takes no lock, so Emit can call it while holding _mutex. Absent fields
// read as empty text.
std::string ConsoleSink::HumanLine(const nlohmann::ordered_json& e) {
    std::string kind = e.value("event", "");
    std::string device = e.value("device", "");
    if (kind == "started") {
        return fmt::format("{} device(s), broker {}",
                           e.value("devices", nlohmann::ordered_json::array()).size(), e.value("broker", ""));
    }
    if (kind == "connected") {
        return device + ": connected";
    }
    if (kind == "disconnected") {
        return fmt::format("{}: disconnected ({})", device, e.value("reason", ""));
    }
    if (kind == "connect_failed") {
        return fmt::format("{}: cannot connect to {}; retrying", device, e.value("error", ""));
    }
    if (kind == "message") {
        return fmt::format("{}: got {} {}", device, e.value("topic", ""), LogPayload(e));
    }
    if (kind == "published") {
        return fmt::format("{}: sent {} {}", device, e.value("topic", ""), LogPayload(e));
    }
    if (kind == "action") {
        return fmt::format("{}: {} {} {}", device, e.value("component", ""), e.value("action", ""),
                           LogPayload(e));
    }
    if (kind == "reset") {
        return fmt::format("{}: components reset ({})", device, e.value("topic", ""));
    }
    // Must come before the general error case: a command error carries no topic or payload, and
    // perhaps no device, so the message wording would print blanks.
    if (kind == "error" && e.contains("command")) {
        std::string source = e.value("source", "");
        return fmt::format("{}command \"{}\": {}", source.empty() ? "" : source + ": ",
                           e.value("command", ""), e.value("error", ""));
    }
    if (kind == "error") {
        return fmt::format("{}: rejected {} \"{}\": {}", device, e.value("topic", ""), LogPayload(e),
                           e.value("error", ""));
    }
    // Kinds without a wording of their own still appear, as compact JSON.
    return e.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void ConsoleSink::Emit(const nlohmann::ordered_json& event) {
    std::string kind = event.value("event", "");
    // Held until the end, so that lines written by different threads do not mix.
    std::lock_guard lock(_mutex);
    if (kind == "error") {
        _err << "nubix-sim: " << HumanLine(event) << "\n" << std::flush;
    }
    switch (_mode) {
    case ConsoleMode::Json: {
        nlohmann::ordered_json line = event;
        // Stamped on a copy, in seconds rounded to milliseconds: 1.23456 becomes 1235 / 1000 =
        // 1.235.
        line["t"] = std::round(_clock.Now() * 1000.0) / 1000.0;
        // Typed commands, tags and topics may hold bytes that are not UTF-8; a strict dump would throw.
        _out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n"
             << std::flush;
        break;
    }
    case ConsoleMode::Human:
        if (kind == "snapshot") {
            _out << TerminalView::Render(event.at("devices"), _colour) << std::flush;
        } else if (kind != "error" && kind != "message") {
            _out << HumanLine(event) << "\n" << std::flush;
        }
        break;
    case ConsoleMode::View:
        if (kind != "snapshot" && kind != "message") {
            _recent.push_back(HumanLine(event));
            if (_recent.size() > RecentLimit) {
                _recent.pop_front();
            }
        }
        break;
    }
}

void ConsoleSink::Note(const std::string& text) {
    std::lock_guard lock(_mutex);
    // In the other modes stdout belongs to the JSON lines or the live view, and loose text would
    // break them.
    if (_mode == ConsoleMode::Human) {
        _out << text << std::flush;
    } else {
        _err << text << std::flush;
    }
}

std::vector<std::string> ConsoleSink::RecentLines() const {
    std::lock_guard lock(_mutex);
    // Copied under the lock, oldest first, so the caller can draw it while events keep arriving.
    return {_recent.begin(), _recent.end()};
}

} // namespace NubixSim
