#pragma once

#include "BrokerAddress.h"

#include <optional>
#include <ostream>
#include <string>

namespace NubixSim {

struct Options {
    std::string devicesFile;
    BrokerAddress broker;
    std::string scriptFile; // empty: commands from stdin
    bool view = false;
    bool json = false;

    // Fills `options` from the command line. Returns an exit code when the program should end now:
    // 0 after --help, 2 after an error (printed to `err`).
    static std::optional<int> Parse(int argc, const char* const* argv, Options& options, std::ostream& out,
                                    std::ostream& err);
};

} // namespace NubixSim
