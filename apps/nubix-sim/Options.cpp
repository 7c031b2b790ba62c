/*
 * Turns the command line into Options, or into an exit code with a message on the given streams.
 * Parse binds some options directly to the caller's object and the broker ones to a LinkOptions,
 * which Apply then checks, completes with the password and copies into the broker settings. The
 * checks stop at the first problem, and their helpers return an error text that is empty on
 * success. Options can be partly filled when Parse returns a code, so they are meant for use only
 * when it returns nullopt.
 */
#include "Options.h"

#include "CommandParser.h"

#include "engine/base/FileReader.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <stdexcept>

namespace NubixSim {
namespace {

// %COMMANDS% is a placeholder that Parse replaces with the command parser's own usage text, so the
// commands are not listed twice.
const char* Footer() {
    return "\nCommands (stdin, or the --script file; one per line):\n"
           "%COMMANDS%"
           "\nEach device keeps its own MQTT connection with the will ROOT/disconnected/ID, announces "
           "itself\n"
           "as ROOT/connected/ID/TYPE/NAME, and answers ROOT/ID/action/... and ROOT/ID/get/... (ROOT is\n"
           "--topic-root, \"nubix\" unless given).\n"
           "\nBroker login and TLS: the password comes from a file or an environment variable and is never\n"
           "printed; with --broker-tls the broker's certificate must be trusted (the system's CAs, or\n"
           "--broker-ca) and name the host of --broker. A refused login or a failed handshake is reported\n"
           "once per device as connect_failed naming the cause; the devices retry after 0.5 s, doubling up\n"
           "to 5 s.\n\n"
           "--json events: started, connected, disconnected, connect_failed, message, published, action,\n"
           "reset, error, snapshot (see apps/nubix-sim/README.md).\n"
           "\nExit codes: 0 after quit, the end of the script or end of input; 2 for bad options (among them\n"
           "a password, CA, certificate or key file that cannot be read), a bad device file or\n"
           "a script that cannot be opened.\n";
}

constexpr std::size_t MaxPasswordFileBytes = 4096;

// The options that say how to reach the broker, as given; turned into BrokerSettings by Apply.
struct LinkOptions {
    std::string broker;
    std::string user;
    std::string passwordFile;
    std::string passwordEnv;
    bool tls = false;
    std::string ca;
    std::string cert;
    std::string key;
    std::string root = "nubix";

    // CLI11 keeps references to these members, so this object must live until parsing is over.
    // Defaults shown in the help are captured here, so `broker` must be set before the call.
    void Add(CLI::App& app) {
        app.add_option("--broker", broker, "MQTT broker as HOST:PORT")
            ->capture_default_str()
            ->type_name("HOST:PORT");
        app.add_option("--broker-user", user,
                       "Log in to the broker as NAME; {id} in NAME stands for each device's id, so that "
                       "each device logs in under a name of its own")
            ->type_name("NAME");
        app.add_option("--broker-password-file", passwordFile,
                       "The password: the first line of FILE (needs --broker-user)")
            ->type_name("FILE");
        app.add_option("--broker-password-env", passwordEnv,
                       "The password: the environment variable VAR (needs --broker-user)")
            ->type_name("VAR");
        app.add_flag("--broker-tls", tls,
                     "TLS to the broker; its certificate must be trusted and name the host of --broker");
        app.add_option("--broker-ca", ca, "With --broker-tls: trust the CA certificate(s) in FILE (PEM) "
                                          "instead of the system's")
            ->type_name("FILE");
        app.add_option("--broker-cert", cert, "With --broker-tls: client certificate FILE (PEM), with --broker-key")
            ->type_name("FILE");
        app.add_option("--broker-key", key, "With --broker-tls: the client certificate's key FILE (PEM, unencrypted)")
            ->type_name("FILE");
        app.add_option("--topic-root", root,
                       "First topic level(s) of every topic the devices use, so that several games share a broker")
            ->capture_default_str()
            ->type_name("ROOT");
    }

    // Empty on success, else the error for stderr.
    std::string Apply(BrokerSettings& settings) const {
        // Fills `settings` step by step between the checks, so after an error it holds a mixture
        // of old and new values.
        try {
            settings.address = BrokerAddress::Parse(broker);
        } catch (const std::invalid_argument& e) {
            return std::string("--broker ") + e.what();
        }
        if (std::string error = CheckTopicRoot(root); !error.empty()) {
            return "--topic-root \"" + root + "\": " + error;
        }
        settings.topicRoot = root;
        // Checked before ReadPassword, which looks at the variable first and would silently pass
        // over the file.
        if (!passwordFile.empty() && !passwordEnv.empty()) {
            return "--broker-password-file and --broker-password-env both give the password; use one of them";
        }
        if ((!passwordFile.empty() || !passwordEnv.empty()) && user.empty()) {
            return "a password needs --broker-user NAME";
        }
        // Stored as typed, with {id} still in it. A user without a password is accepted.
        settings.user = user;
        if (std::string error = ReadPassword(settings.password); !error.empty()) {
            return error;
        }
        if (!tls && (!ca.empty() || !cert.empty() || !key.empty())) {
            return "--broker-ca, --broker-cert and --broker-key need --broker-tls";
        }
        // True when exactly one of the two is given: a certificate without its key, or a key
        // without its certificate.
        if (cert.empty() != key.empty()) {
            return "--broker-cert and --broker-key go together: give both or neither";
        }
        // Reads each given file, up to 1 MiB, only to report an unreadable one at startup. The
        // contents are dropped and just the path is passed on, so a file that is not valid PEM
        // gets through here.
        for (const auto& [option, file] : {std::pair{"--broker-ca", ca}, {"--broker-cert", cert}, {"--broker-key", key}}) {
            if (!file.empty() && !Engine::FileReader::Read(file, 1024 * 1024)) {
                return std::string(option) + " " + file + ": " + Engine::FileReader::Read(file, 1024 * 1024).error;
            }
        }
        settings.tls = tls;
        settings.caFile = ca;
        settings.certFile = cert;
        settings.keyFile = key;
        return {};
    }

    // Never echoes what it read.
    std::string ReadPassword(std::string& password) const {
        if (!passwordEnv.empty()) {
            const char* value = std::getenv(passwordEnv.c_str());
            // An unset variable and an empty one are told apart: this is the unset case, the empty
            // one is caught further down.
            if (value == nullptr) {
                return "--broker-password-env " + passwordEnv + ": the environment variable is not set";
            }
            password = value;
        } else if (!passwordFile.empty()) {
            auto file = Engine::FileReader::Read(passwordFile, MaxPasswordFileBytes);
            if (!file) {
                return "--broker-password-file " + passwordFile + ": " + file.error;
            }
            // Cuts at the first CR or LF, so "abc\r\n" gives "abc" and files from either kind of
            // system work. Without a line break, find_first_of returns npos and the whole contents
            // are used. Spaces are kept as part of the password.
            password = file.contents.substr(0, file.contents.find_first_of("\r\n"));
        } else {
            // No password option was given: returns before the check for an empty password,
            // leaving the caller's value alone.
            return {};
        }
        // An option that was given but yields nothing is an error, not a login without a password.
        // The text names the file or the variable.
        if (password.empty()) {
            return passwordEnv.empty() ? "--broker-password-file " + passwordFile + ": the first line is empty"
                                       : "--broker-password-env " + passwordEnv + ": the variable is empty";
        }
        return {};
    }
};

} // namespace

// Returns an empty string for a usable root, else a phrase that Apply puts after the option's name
// and value.
std::string CheckTopicRoot(std::string_view root) {
    // Must come first, since front() and back() below are undefined on an empty view.
    if (root.empty()) {
        return "empty; expected one or more topic levels such as nubix or venue/table3";
    }
    // Refuses "/venue", "venue/" and "venue//table3", each of which would put a level without a
    // name into the topics.
    if (root.front() == '/' || root.back() == '/' || root.find("//") != std::string_view::npos) {
        return "has an empty level; expected levels joined by single '/' such as venue/table3";
    }
    for (char c : root) {
        // '+' and '#' are MQTT's wildcards and may not occur in a topic that is published to. The
        // cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
        // and count as control characters.
        if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "contains a wildcard or control character; expected plain topic levels";
        }
    }
    return {};
}

// Nullopt means carry on; a number means exit with it: 0 after a request such as --help, 2 for bad
// options.
std::optional<int> Options::Parse(int argc, const char* const* argv, Options& options, std::ostream& out,
                                  std::ostream& err) {
    CLI::App app{"nubix-sim: simulated NUBIX devices (LED rings, RFID readers, tap sensors, tone players)\n"
                 "on an MQTT broker, driven by commands from stdin or a script.",
                 "nubix-sim"};
    LinkOptions link;
    // The default address comes from the Options passed in, so it is what Apply parses when
    // --broker is not given.
    link.broker = options.broker.address.ToString();
    app.add_option("--devices", options.devicesFile, "Device file (JSON) listing the devices to simulate")
        ->required()
        ->type_name("FILE");
    link.Add(app);
    app.add_option("--script", options.scriptFile,
                   "Read commands from FILE instead of stdin; exit at its end")
        ->type_name("FILE");
    app.add_flag("--view", options.view, "Live terminal view of every device, redrawn 10 times a second");
    app.add_flag("--json", options.json, "One JSON line on stdout per received message and state change");
    std::string footer = Footer();
    // 10 is the length of the placeholder. The text has to be complete before parsing, because the
    // help is printed from within app.exit.
    footer.replace(footer.find("%COMMANDS%"), 10, CommandParser::Usage());
    app.footer(footer);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help as an exception too. exit prints the help or the error
        // and returns 0 for help; its various error codes are all turned into 2.
        int code = app.exit(e, out, err);
        return code == 0 ? 0 : 2;
    }
    // Runs only after a successful parse, so --help works without a readable password or
    // certificate file.
    if (std::string error = link.Apply(options.broker); !error.empty()) {
        err << "nubix-sim: " << error << "\n";
        return 2;
    }
    if (options.view && options.json) {
        err << "nubix-sim: --view and --json both write to stdout; use one of them\n";
        return 2;
    }
    return std::nullopt;
}

} // namespace NubixSim
