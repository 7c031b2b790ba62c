#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace NubixSim {

enum class CommandKind { Drop, Rejoin, Ping, Tap, RfidEnter, RfidLeave, Show, Wait, Quit, Help };

struct Command {
    CommandKind kind = CommandKind::Help;
    std::string device;
    std::string tag;      // rfid
    double seconds = 0.0; // wait
    std::string text;     // the line as typed, for messages
};

struct ParsedLine {
    std::optional<Command> command; // none for blank lines, comments and errors
    std::string error;              // empty unless the line is bad
};

// One line of the simulator's command language (stdin or a script file).
class CommandParser {
public:
    // A --script file is read whole before it runs; larger than this it is refused.
    static constexpr std::size_t MaxScriptBytes = 16u << 20;
    // `wait` pauses at most this long (a day): longer waits are cut to it, so that the sleep's duration
    // cannot overflow.
    static constexpr double MaxWaitSeconds = 86400;
    // What `wait SECONDS` sleeps: clamped to 0..MaxWaitSeconds.
    static std::chrono::nanoseconds WaitDuration(double seconds);

    static ParsedLine Parse(std::string_view line);
    static const char* Usage();
};

} // namespace NubixSim
