#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace NubixSim {

// Draws device snapshots as text: the live view (--view) and the `show` command.
class TerminalView {
public:
    // `devices`: Simulator::Snapshot(). With `colour`, ANSI colours and one coloured block per LED;
    // without, LED colours as runs of hex codes. `log`: recent lines for the view's bottom panel.
    static std::string Render(const nlohmann::ordered_json& devices, bool colour,
                              const std::vector<std::string>& log = {});
    // One LED ring's displayed colours (hex codes by display position) as text.
    static std::string Leds(const nlohmann::ordered_json& display, bool colour);
};

} // namespace NubixSim
