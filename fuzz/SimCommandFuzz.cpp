// The simulator's command language: every line of the input parsed; a wait's sleep must stay in range.
#include "FuzzSupport.h"

#include "CommandParser.h"

#include <chrono>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = Fuzz::AsText(data, size);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline end is npos and substr takes the rest, so an unterminated last line is
        // parsed too.
        const std::string_view line = text.substr(0, end);
        // A trailing newline leaves text empty and ends the loop, while a blank line between two
        // others is still parsed, as an empty view.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        const NubixSim::ParsedLine parsed = NubixSim::CommandParser::Parse(line);
        if (parsed.command && !parsed.error.empty()) {
            std::fprintf(stderr, "sim_commands: a line gave both a command and an error\n");
            std::abort();
        }
        if (parsed.command && parsed.command->kind == NubixSim::CommandKind::Wait) {
            const auto sleep = NubixSim::CommandParser::WaitDuration(parsed.command->seconds);
            // The limit is taken as seconds in a double and cast to nanoseconds, so it can be
            // compared with the sleep directly; a sleep equal to the limit passes.
            const auto longest = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(NubixSim::CommandParser::MaxWaitSeconds));
            if (sleep.count() < 0 || sleep > longest) {
                std::fprintf(stderr, "sim_commands: wait %g sleeps %lld ns\n", parsed.command->seconds,
                             static_cast<long long>(sleep.count()));
                std::abort();
            }
        }
    }
    return 0;
}
