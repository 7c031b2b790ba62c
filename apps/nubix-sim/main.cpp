/*
 * Turns the command line into a running simulator and feeds it commands from a script or the
 * terminal. Options, device file and script are all read before any device connects, so bad input
 * ends the program with code 2 and no broker traffic. After that main starts the devices, waits
 * briefly for them, and runs lines until quit or the end of input. With --view, LiveView redraws
 * the state from its own thread, sharing the screen with the prompt through one mutex.
 */
#include "CommandParser.h"
#include "ConsoleSink.h"
#include "DeviceFile.h"
#include "Events.h"
#include "Options.h"
#include "Simulator.h"
#include "TerminalView.h"

#include "engine/base/FileReader.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace NubixSim;

namespace {

// The warning in main spells this out as "5 s", so the two have to change together.
constexpr auto ConnectWait = std::chrono::seconds(5);
constexpr auto ViewPeriod = std::chrono::milliseconds(100);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The live view: the device state at the top of the screen, a fixed-height log panel, and the command
// prompt below it. Redraws keep the cursor where the user is typing.
class LiveView {
public:
    LiveView(Simulator& simulator, ConsoleSink& sink) : _simulator(simulator), _sink(sink) {}

    void Begin() {
        // The height is measured once here and fixes the prompt row; later frames are padded or
        // cut to it.
        _height = static_cast<int>(Frame().size());
        std::lock_guard lock(_mutex);
        std::cout << "\x1b[2J\x1b[H";
        Draw();
        std::cout << "\x1b[" << _height + 1 << ";1H> " << std::flush;
        _thread = std::thread([this] { Loop(); });
    }

    // After a command: the prompt goes back to its row.
    void Prompt() {
        std::lock_guard lock(_mutex);
        // Clearing from the prompt row down also wipes the typed command and anything printed
        // below it.
        std::cout << "\x1b[" << _height + 1 << ";1H\x1b[J> " << std::flush;
    }

    void End() {
        // The flag is set and the thread joined before the mutex is taken: Loop needs that mutex
        // to finish its round, so joining with it held could hang. Once Begin has run, End must
        // run too, as destroying a joinable std::thread ends the program.
        _stop = true;
        if (_thread.joinable()) {
            _thread.join();
        }
        std::lock_guard lock(_mutex);
        Draw();
        std::cout << "\x1b[" << _height + 1 << ";1H\x1b[J" << std::flush;
    }

private:
    std::vector<std::string> Frame() const {
        auto log = _sink.RecentLines();
        log.resize(ConsoleSink::RecentLimit); // a fixed height keeps the prompt row still
        return Lines(TerminalView::Render(_simulator.Snapshot(), true, log));
    }

    void Draw() {
        auto frame = Frame();
        // Callers hold _mutex. ESC 7 saves the cursor and ESC 8 restores it, which keeps the
        // user's typing position. The literals are split because the digit would otherwise be read
        // as part of the hex escape.
        std::string out = "\x1b"
                          "7\x1b[H";
        for (int i = 0; i < _height; ++i) {
            // Erasing to the end of the row removes what a longer earlier line left there; rows
            // the frame lacks become blank.
            out +=
                (i < static_cast<int>(frame.size()) ? frame[static_cast<std::size_t>(i)] : "") + "\x1b[K\n";
        }
        out += "\x1b"
               "8";
        std::cout << out << std::flush;
    }

    void Loop() {
        while (!_stop) {
            std::this_thread::sleep_for(ViewPeriod);
            std::lock_guard lock(_mutex);
            Draw();
        }
    }

    Simulator& _simulator;
    ConsoleSink& _sink;
    std::mutex _mutex;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    int _height = 0;
};

// Each device holds three descriptors: its socket and the client library's wake-up pair.
void RaiseDescriptorLimit(std::size_t devices) {
    // 400 devices need 3 * 400 + 64 = 1264, so a soft limit of 1024 is raised. An unprivileged
    // process cannot go past the hard limit, hence the min below.
    const rlim_t need = 3 * static_cast<rlim_t>(devices) + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= need) {
        return;
    }
    limit.rlim_cur = std::min(need, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < need) {
        std::cerr << "nubix-sim: " << devices << " devices need about " << need
                  << " file descriptors, but this process may open only " << limit.rlim_cur
                  << " (ulimit -Hn); the devices beyond that report connect_failed\n";
    }
}

// The script's lines (or the terminal's), until a quit or their end; a line's error is reported as an
// event and the run goes on.
void ReadCommands(std::istream& input, const Options& options, Simulator& simulator, ConsoleSink& sink,
                  LiveView& view) {
    std::string line;
    int number = 0;
    // The quit flag is tested first, so after a quit no further line is awaited from the terminal.
    while (!simulator.QuitRequested() && std::getline(input, line)) {
        ++number;
        // "demo.txt:3" for the third line of a script; lines that hold no command count too.
        std::string where =
            options.scriptFile.empty() ? "" : fmt::format("{}:{}", options.scriptFile, number);
        ParsedLine parsed = CommandParser::Parse(line);
        if (!parsed.error.empty()) {
            sink.Emit(Events::CommandError(line, parsed.error, where));
        } else if (parsed.command) {
            // Execute does nothing for help, so the usage text is printed here.
            if (parsed.command->kind == CommandKind::Help) {
                sink.Note(CommandParser::Usage());
            }
            std::string error = simulator.Execute(*parsed.command);
            if (!error.empty()) {
                sink.Emit(Events::CommandError(line, error, where));
            }
        }
        if (options.view) {
            view.Prompt();
        }
    }
}

// The --script file into `script`; false after printing why it cannot be read.
bool ReadScript(const Options& options, std::istringstream& script) {
    if (options.scriptFile.empty()) {
        return true;
    }
    auto file = Engine::FileReader::Read(options.scriptFile, CommandParser::MaxScriptBytes);
    if (!file) {
        std::cerr << "nubix-sim: --script " << options.scriptFile
                  << (file.status == Engine::FileReader::Status::CannotOpen ? ": cannot open: " : ": ")
                  << file.error << "\n";
        return false;
    }
    script.str(std::move(file.contents));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A reader that goes away (a closed pipe) must not kill the devices mid-message.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    // The optional counts as true even when it holds 0, so --help ends here as well.
    if (auto code = Options::Parse(argc, argv, options, std::cout, std::cerr)) {
        return *code;
    }
    std::vector<DeviceConfig> configs;
    try {
        configs = DeviceFile::Load(options.devicesFile);
    } catch (const DeviceFileError& e) {
        std::cerr << "nubix-sim: " << e.what() << "\n";
        return 2;
    }
    std::istringstream script;
    if (!ReadScript(options, script)) {
        return 2;
    }
    std::istream& input = options.scriptFile.empty() ? std::cin : script;

    ConsoleMode mode = options.json   ? ConsoleMode::Json
                       : options.view ? ConsoleMode::View
                                      : ConsoleMode::Human;
    ConsoleSink sink(mode, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
    // Comes before the simulator starts, as its devices need their sockets from then on.
    RaiseDescriptorLimit(configs.size());
    Simulator simulator(configs, options.broker, sink);
    std::vector<std::string> ids;
    for (const auto& s : configs) {
        ids.push_back(s.id);
    }
    sink.Emit(Events::Started(options.broker.address.ToString(), ids));
    try {
        simulator.Start();
    } catch (const std::exception& e) { // a client the library would not set up (TLS files it refused)
        std::cerr << "nubix-sim: " << e.what() << "\n";
        // Returning destroys the simulator, which stops the devices already started.
        return 2;
    }
    // A timeout is just a warning: commands run anyway while the devices keep retrying.
    if (!simulator.WaitAllOnline(ConnectWait)) {
        std::cerr << "nubix-sim: not every device reached the broker at " << options.broker.address.ToString()
                  << " within 5 s; they keep trying (is it running? connect_failed says why)\n";
    }

    LiveView view(simulator, sink);
    if (options.view) {
        view.Begin();
    }
    ReadCommands(input, options, simulator, sink, view);
    if (options.view) {
        view.End();
    }
    simulator.Stop();
    return 0;
}
