#pragma once

#include "Clock.h"
#include "EventSink.h"

#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace NubixSim {

enum class ConsoleMode {
    Human, // readable lines on stdout; `show` draws the state
    Json,  // one JSON object per line on stdout
    View,  // the live view owns stdout; events go to its log panel
};

// Writes events to the terminal. Errors also go to stderr in every mode.
class ConsoleSink : public EventSink {
public:
    static constexpr std::size_t RecentLimit = 8;

    ConsoleSink(ConsoleMode mode, std::ostream& out, std::ostream& err, bool colour,
                const Clock& clock = Clock::Steady());
    void Emit(const nlohmann::ordered_json& event) override;
    // Text for the user that is not an event (help): stdout in human mode, else stderr.
    void Note(const std::string& text);
    std::vector<std::string> RecentLines() const;

    static std::string HumanLine(const nlohmann::ordered_json& event);

private:
    ConsoleMode _mode;
    std::ostream& _out;
    std::ostream& _err;
    bool _colour;
    const Clock& _clock;
    mutable std::mutex _mutex;
    std::deque<std::string> _recent;
};

} // namespace NubixSim
