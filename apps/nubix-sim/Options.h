#pragma once

#include "BrokerSettings.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace NubixSim {

struct Options {
    std::string devicesFile;
    BrokerSettings broker; // the password already read from its file or variable
    std::string scriptFile; // empty: commands from stdin
    bool view = false;
    bool json = false;

    // Fills `options` from the command line. Returns an exit code when the program should end now:
    // 0 after --help, 2 after an error (printed to `err`).
    static std::optional<int> Parse(int argc, const char* const* argv, Options& options, std::ostream& out,
                                    std::ostream& err);
};

// Empty when `root` can prefix every topic (levels joined by "/", none empty, no wildcards), else why not.
std::string CheckTopicRoot(std::string_view root);

} // namespace NubixSim
