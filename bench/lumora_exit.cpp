// How long the lumora executable takes to exit after its last frame, as its user runs it
// (`lumora --scene assets/scenes/pool_table.json --frames 1 --fast`), by the state of its broker link.
// Baseline: the same scene with its manager given no settings, so that it makes no link at all. Against
// it, with the scene's link pointed at: a mosquitto on 127.0.0.1 (connected after 30 frames, so its
// shutdown sends the quit message and disconnects; still connecting after one frame at once), a port
// that refuses, one that accepts TCP but never answers CONNECT, and one whose listen queue is full so
// that the TCP connect itself stays under way. Each case runs 30 frames in real time and one frame
// at once (--frames 1 --fast), each against the baseline of the same frames.
// The time runs from the run's "lumora: N frames" line to the process's exit. Interleaved rounds, every
// case once per round. Usage: lumora_exit [--runs N] [--lumora PATH] (default 10 runs of the built
// lumora; PATH: another build's, e.g. to compare before and after); min / median / max of the runs.
#include "support/MosquittoBroker.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A loopback socket bound to a free port; listening with `backlog` unless negative.
class LoopbackPort {
public:
    explicit LoopbackPort(int backlog) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            (backlog >= 0 && ::listen(_fd, backlog) != 0)) {
            throw std::runtime_error(std::string("lumora_exit: no loopback port: ") + std::strerror(errno));
        }
        _port = ntohs(address.sin_port);
    }
    ~LoopbackPort() {
        _stop = true;
        if (_acceptor.joinable()) {
            _acceptor.join();
        }
        for (int fd : _fillers) {
            ::close(fd);
        }
        ::close(_fd);
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    int Port() const { return _port; }
    // Connections that are never accepted, until the listen queue is full and the kernel drops SYNs.
    void FillQueue() {
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(_port));
            [[maybe_unused]] int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            _fillers.push_back(fd);
        }
    }

    // Accepts every connection and holds it without a word, as a broker that never answers CONNECT.
    void AcceptAndHold() {
        _acceptor = std::thread([this] {
            while (!_stop) {
                pollfd waiting{_fd, POLLIN, 0};
                if (::poll(&waiting, 1, 50) == 1) {
                    const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) {
                        _fillers.push_back(fd); // this thread only, until joined
                    }
                }
            }
        });
    }

private:
    int _fd;
    int _port = 0;
    std::vector<int> _fillers;
    std::atomic<bool> _stop{false};
    std::thread _acceptor;
};

struct Case {
    std::string name;
    int port; // 0: the scene without a link
    bool fast; // one frame at once; else 30 frames in real time
};

// pool_table.json with its manager's settings left out: the same scene, no broker link.
std::string WriteSceneWithoutLink(const Testing::TempDir& dir) {
    std::ifstream in(LUMORA_ASSETS "/scenes/pool_table.json");
    nlohmann::json scene = nlohmann::json::parse(in);
    for (auto& object : scene["objects"]) {
        for (auto& component : object["components"]) {
            if (component["type"] == "Nubix.NubixManager") {
                component["fields"].erase("settings");
            }
        }
    }
    const std::string path = (dir / "pool_table_without_link.json").string();
    std::ofstream(path) << scene.dump();
    return path;
}

std::string SceneWithoutLink;

std::string Executable = LUMORA_APP_PATH;

// One run of lumora; ms from its frames line to its exit, negative if it failed.
double ExitMs(const Case& c) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("lumora_exit: pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args{Executable, "--frames", c.fast ? "1" : "30"};
    if (c.port == 0) {
        args.insert(args.end(), {"--scene", SceneWithoutLink});
    } else {
        args.insert(args.end(), {"--scene", LUMORA_ASSETS "/scenes/pool_table.json", "--broker",
                                 "127.0.0.1:" + std::to_string(c.port)});
    }
    if (c.fast) {
        args.emplace_back("--fast");
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, Executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(err[0]);
        throw std::runtime_error("lumora_exit: cannot start " + Executable);
    }
    std::string text;
    Clock::time_point lastFrame{};
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
        if (lastFrame == Clock::time_point{} && text.find(" frames, ") != std::string::npos) {
            lastFrame = Clock::now();
        }
    }
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto exited = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lastFrame == Clock::time_point{}) {
        std::fprintf(stderr, "%s: lumora failed: %s\n", c.name.c_str(), text.c_str());
        return -1;
    }
    return std::chrono::duration<double, std::milli>(exited - lastFrame).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const std::vector<Case>& cases, std::map<std::string, std::vector<double>>& runs) {
    for (const Case& c : cases) {
        const std::vector<double>& values = runs.at(c.name);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        const double median = Median(values);
        std::printf("%-42s min %6.1f  median %6.1f  max %6.1f ms", c.name.c_str(), *low, median, *high);
        if (c.port != 0) {
            // Beyond its quit message (a millisecond on loopback) an exit has nothing to wait for.
            const double base = Median(runs.at(cases[c.fast ? 1 : 0].name));
            const bool met = median <= 1.5 * base;
            std::printf("  %.2fx no link; goal median <= 1.5x: %s", median / base, met ? "met" : "NOT met");
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--lumora") == 0 && i + 1 < argc) {
            Executable = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--lumora PATH]   (default 10 runs of the built lumora)\n",
                         argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    Testing::MosquittoBroker broker;
    LoopbackPort refusing(-1);
    LoopbackPort silent(16);
    silent.AcceptAndHold();
    LoopbackPort full(0);
    full.FillQueue();
    Testing::TempDir dir("lumora-exit-bench");
    SceneWithoutLink = WriteSceneWithoutLink(dir);
    // The two baselines first: Print finds them there.
    const std::vector<Case> cases{
        {"no link, 30 frames (baseline)", 0, false},
        {"no link, 1 frame --fast (baseline)", 0, true},
        {"connected, 30 frames", broker.Port(), false},
        {"connect under way, 1 frame --fast", broker.Port(), true},
        {"refused, 30 frames", refusing.Port(), false},
        {"refused, 1 frame --fast", refusing.Port(), true},
        {"no CONNACK, 30 frames", silent.Port(), false},
        {"no CONNACK, 1 frame --fast", silent.Port(), true},
        {"TCP connect under way, 30 frames", full.Port(), false},
        {"TCP connect under way, 1 frame --fast", full.Port(), true},
    };
    std::map<std::string, std::vector<double>> results;
    for (int run = 0; run < runs; ++run) {
        for (const Case& c : cases) {
            const double ms = ExitMs(c);
            if (ms < 0) {
                return 1;
            }
            results[c.name].push_back(ms);
        }
        std::fprintf(stderr, "round %d of %d done\n", run + 1, runs);
    }
    Print(cases, results);
    return 0;
}
