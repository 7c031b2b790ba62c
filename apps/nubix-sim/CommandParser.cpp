/*
 * Turns one line of text into a command or an error message, without running anything. Parse cuts
 * off the comment, splits the rest into words and lets the first word choose the form that the
 * others must match. The result has three shapes: a command, an error, or neither for a line with
 * nothing to do. WaitDuration later converts the seconds of a wait command for sleeping.
 */
#include "CommandParser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace NubixSim {
namespace {

std::vector<std::string> Words(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    std::string w;
    // Extraction skips any run of whitespace, so leading, trailing and doubled blanks produce no
    // empty words.
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

ParsedLine Bad(const std::string& error) {
    return ParsedLine{std::nullopt, error};
}

} // namespace

const char* CommandParser::Usage() {
    return "  drop ID               lose the connection without a clean disconnect (the broker sends the "
           "will)\n"
           "  rejoin ID             connect a dropped device again; it announces itself\n"
           "  ping ID               send a ping_ack\n"
           "  tap ID                the tap sensor (imu) reports a tap\n"
           "  rfid ID enter TAG     a tag is placed on the RFID reader\n"
           "  rfid ID leave TAG     a tag is taken off the RFID reader\n"
           "  show                  print every device's state once\n"
           "  wait SECONDS          pause (fractions allowed), for scripts\n"
           "  help                  list the commands\n"
           "  quit                  disconnect every device and exit\n"
           "  # starts a comment; blank lines are skipped\n";
}

ParsedLine CommandParser::Parse(std::string_view line) {
    std::string_view text = line;
    // The mark counts anywhere, even inside a word: "tap a#b" is read as "tap a".
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        text = text.substr(0, hash);
    }
    auto words = Words(text);
    if (words.empty()) {
        // Neither a command nor an error, which lets a caller tell a blank line from a bad one.
        return {};
    }
    Command c;
    // Keeps the line as typed, with its comment.
    c.text = std::string(line);
    const std::string& verb = words[0];
    // Puts quotes around the form it is given, which is why the rfid text below carries only the
    // inner quotes between its two forms.
    auto usage = [&](const char* form) { return Bad(fmt::format("{}: expected \"{}\"", verb, form)); };

    if (verb == "drop" || verb == "rejoin" || verb == "ping" || verb == "tap") {
        if (words.size() != 2) {
            return usage((verb + " ID").c_str());
        }
        c.kind = verb == "drop"     ? CommandKind::Drop
                 : verb == "rejoin" ? CommandKind::Rejoin
                 : verb == "ping"   ? CommandKind::Ping
                                    : CommandKind::Tap;
        c.device = words[1];
    } else if (verb == "rfid") {
        if (words.size() != 4 || (words[2] != "enter" && words[2] != "leave")) {
            return usage("rfid ID enter TAG\" or \"rfid ID leave TAG");
        }
        c.kind = words[2] == "enter" ? CommandKind::RfidEnter : CommandKind::RfidLeave;
        c.device = words[1];
        c.tag = words[3];
    } else if (verb == "wait") {
        if (words.size() != 2) {
            return usage("wait SECONDS");
        }
        char* end = nullptr;
        double s = std::strtod(words[1].c_str(), &end);
        // The number must fill the whole word, so "0.5s" is refused. strtod also reads "inf" and
        // "nan", which the finiteness test rejects.
        if (end == words[1].c_str() || *end != '\0' || !std::isfinite(s) || s < 0) {
            return Bad(
                fmt::format("wait: \"{}\" is not a number of seconds (0 or more, e.g. 0.5)", words[1]));
        }
        c.kind = CommandKind::Wait;
        c.seconds = s;
    } else if (verb == "show" || verb == "quit" || verb == "help") {
        if (words.size() != 1) {
            return usage(verb.c_str());
        }
        c.kind = verb == "show" ? CommandKind::Show : verb == "quit" ? CommandKind::Quit : CommandKind::Help;
    } else {
        return Bad(fmt::format("unknown command \"{}\"; commands: drop, rejoin, ping, tap, rfid, show, wait, "
                               "help, quit",
                               verb));
    }
    return ParsedLine{c, {}};
}

// Fractions survive down to the nanosecond, so 0.5 becomes 500000000 ticks; a negative value
// becomes no wait, and a longer one is cut to MaxWaitSeconds.
std::chrono::nanoseconds CommandParser::WaitDuration(double seconds) {
    // Clamped before the conversion: 1e300 s overflows the integer ticks and would not wait at all.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::clamp(seconds, 0.0, MaxWaitSeconds)));
}

} // namespace NubixSim
