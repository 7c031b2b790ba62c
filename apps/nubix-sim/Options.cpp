/*
 * Builds Options from the command line with CLI11 and then checks what the option definitions do
 * not cover: the broker text and the clash of --view with --json. CLI11 writes straight into the
 * caller's object, so after a returned exit code that object may be partly filled.
 */
#include "Options.h"

#include "CommandParser.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

namespace NubixSim {
namespace {

const char* Footer() {
    return "\nCommands (stdin, or the --script file; one per line):\n"
           "%COMMANDS%"
           "\nEach device keeps its own MQTT connection with the will nubix/disconnected/ID, announces "
           "itself\n"
           "as nubix/connected/ID/TYPE/NAME, and answers nubix/ID/action/... and nubix/ID/get/... .\n"
           "--json events: started, connected, disconnected, connect_failed, message, published, action,\n"
           "reset, error, snapshot (see apps/nubix-sim/README.md).\n"
           "\nExit codes: 0 after quit, the end of the script or end of input; 2 for bad options, a bad\n"
           "device file or a script that cannot be opened.\n";
}

} // namespace

std::optional<int> Options::Parse(int argc, const char* const* argv, Options& options, std::ostream& out,
                                  std::ostream& err) {
    CLI::App app{"nubix-sim: simulated NUBIX devices (LED rings, RFID readers, tap sensors, tone players)\n"
                 "on an MQTT broker, driven by commands from stdin or a script.",
                 "nubix-sim"};
    // The broker passes through a string so that its current value appears as the default in the
    // help and its text is parsed only after CLI11 is done.
    std::string broker = options.broker.ToString();
    app.add_option("--devices", options.devicesFile, "Device file (JSON) listing the devices to simulate")
        ->required()
        ->type_name("FILE");
    app.add_option("--broker", broker, "MQTT broker as HOST:PORT")
        ->capture_default_str()
        ->type_name("HOST:PORT");
    app.add_option("--script", options.scriptFile,
                   "Read commands from FILE instead of stdin; exit at its end")
        ->type_name("FILE");
    app.add_flag("--view", options.view, "Live terminal view of every device, redrawn 10 times a second");
    app.add_flag("--json", options.json, "One JSON line on stdout per received message and state change");
    std::string footer = Footer();
    // The length 10 is that of %COMMANDS%, so a renamed placeholder needs a new number; without
    // the placeholder in Footer, replace would throw.
    footer.replace(footer.find("%COMMANDS%"), 10, CommandParser::Usage());
    app.footer(footer);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help by throwing as well. exit prints the help to `out` or the error to
        // `err`, and its various error codes are folded into 2.
        int code = app.exit(e, out, err);
        return code == 0 ? 0 : 2;
    }
    try {
        options.broker = BrokerAddress::Parse(broker);
    } catch (const std::invalid_argument& e) {
        err << "nubix-sim: --broker " << e.what() << "\n";
        return 2;
    }
    if (options.view && options.json) {
        err << "nubix-sim: --view and --json both write to stdout; use one of them\n";
        return 2;
    }
    return std::nullopt;
}

} // namespace NubixSim
