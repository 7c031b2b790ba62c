// The device simulator at venue scale, on one private broker on 127.0.0.1, as its user runs it (the
// nubix-sim executable as a child process):
//  (a) 2000 devices in one process: how many connect, the time from start until every one is
//      connected, the simulator's CPU per device while connecting and at rest, its resident memory per
//      device; the time and memory against the same run with 200 devices and with 1;
//  (b) the game's frame (the link's Update() and a runtime step) while 2000 devices announce at once,
//      against the same with 1000 devices and against the frame at rest;
//  (c) the cost of TLS at connect: 200 devices logging in over TLS against the same over plain TCP, and
//      the game's link from the start of its connect to the CONNACK over TLS against plain TCP, each
//      with a login.
// Usage: nubix_sim [--runs N] [--only PARTS] (default 5 runs of abc); each figure is given as min /
// median / max of the runs.
#include "device_link/Device.h"
#include "device_link/DeviceLinkTypes.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "support/MosquittoBroker.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Devices = 2000;
constexpr auto RestMeasure = 5s;
constexpr double FrameSeconds = 1.0 / 90.0;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void WriteDeviceFile(const std::string& path, int count) {
    nlohmann::json devices = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        devices.push_back({{"id", "D" + std::to_string(i)},
                           {"type", "pocket"},
                           {"components", {{{"type", "led_ring"}, {"leds", 24}}}}});
    }
    std::ofstream(path) << nlohmann::json{{"devices", devices}}.dump();
}

// CPU seconds (user + system) and resident kB of a process, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fields = text.substr(text.rfind(')') + 2);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < fields.size()) {
        auto end = fields.find(' ', start);
        parts.push_back(fields.substr(start, end - start));
        start = end == std::string::npos ? fields.size() : end + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command.
    return (std::stod(parts.at(11)) + std::stod(parts.at(12))) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

// nubix-sim as a child: commands on its stdin, its JSON lines read on a thread of our own.
class SimProcess {
public:
    SimProcess(const std::string& devices, int port, const std::vector<std::string>& extra = {}) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string broker = "127.0.0.1:" + std::to_string(port);
        std::vector<std::string> args{NUBIX_SIM_PATH, "--devices", devices, "--broker", broker, "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&_pid, NUBIX_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " NUBIX_SIM_PATH);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        _stdin = in[1];
        _reader = std::thread([this, fd = out[0]] { Read(fd); });
    }
    ~SimProcess() {
        if (_stdin >= 0) {
            Quit();
        }
    }
    pid_t Pid() const { return _pid; }
    int Connected() const { return _connected.load(); }
    int Failed() const { return _failed.load(); }
    // Says quit and waits for the exit.
    void Quit() {
        [[maybe_unused]] auto n = ::write(_stdin, "quit\n", 5);
        ::close(_stdin);
        _stdin = -1;
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _reader.join();
    }

private:
    void Read(int fd) {
        std::string pending;
        char buffer[65536];
        while (true) {
            auto n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
                std::string_view line(pending.data() + start, end - start);
                if (line.rfind(R"({"event":"connected")", 0) == 0) {
                    ++_connected;
                } else if (line.rfind(R"({"event":"connect_failed")", 0) == 0) {
                    ++_failed;
                }
                start = end + 1;
            }
            pending.erase(0, start);
        }
        ::close(fd);
    }

    pid_t _pid = -1;
    int _stdin = -1;
    std::atomic<int> _connected{0};
    std::atomic<int> _failed{0};
    std::thread _reader;
};

using Figures = std::map<std::string, double>;

template <class Done> bool WaitUntil(Done done, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct SimRun {
    int connected = 0;
    int failed = 0;
    double linkSeconds = 0;
    double connectCpu = 0;
    double restCpuPerSecond = 0;
    double residentKb = 0;
};

SimRun RunSimulator(int count, bool rest) {
    Testing::MosquittoBroker broker;
    Testing::TempDir dir("nubix-sim-bench");
    const std::string file = (dir / "devices.json").string();
    WriteDeviceFile(file, count);
    SimRun run;
    const auto start = Clock::now();
    SimProcess sim(file, broker.Port());
    if (!WaitUntil([&] { return sim.Connected() >= count; }, 60s)) {
        std::fprintf(stderr, "%d devices: only %d connected within 60 s\n", count, sim.Connected());
    }
    run.linkSeconds = Seconds(Clock::now() - start);
    run.connectCpu = CpuSeconds(sim.Pid());
    if (rest) {
        std::this_thread::sleep_for(1s);
        const double before = CpuSeconds(sim.Pid());
        std::this_thread::sleep_for(RestMeasure);
        run.restCpuPerSecond = (CpuSeconds(sim.Pid()) - before) / Seconds(RestMeasure);
    }
    run.residentKb = ResidentKb(sim.Pid());
    run.connected = sim.Connected();
    run.failed = sim.Failed();
    sim.Quit();
    return run;
}

void SimulatorFigures(Figures& figures) {
    const SimRun one = RunSimulator(1, false);
    const SimRun small = RunSimulator(200, false);
    const SimRun full = RunSimulator(Devices, true);
    figures["a devices connected of 2000"] = full.connected;
    figures["a connect_failed events"] = full.failed;
    figures["a time until all 2000 connected s"] = full.linkSeconds;
    figures["a time per device 2000 / 200"] = (full.linkSeconds / Devices) / (small.linkSeconds / 200);
    figures["a CPU per device connecting us"] = (full.connectCpu - one.connectCpu) / (Devices - 1) * 1e6;
    figures["a CPU at rest per device us/s"] = full.restCpuPerSecond / Devices * 1e6;
    figures["a resident per device KiB"] = (full.residentKb - one.residentKb) / (Devices - 1);
}

// ---- (b) ----

struct DeviceScene {
    explicit DeviceScene(int count) : runtime(std::make_unique<Engine::ManualClock>()) {
        nlohmann::json objects = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            objects.push_back({{"name", "D" + std::to_string(i)},
                               {"components",
                                {{{"type", "Nubix.Device"}, {"fields", {{"deviceId", "D" + std::to_string(i)}}}}}}});
        }
        for (auto* root : Engine::SceneLoader::LoadSceneJson(runtime, {{"objects", objects}}, "bench.json")) {
            devices.push_back(root->GetComponent<Nubix::Device>());
        }
    }
    Engine::Runtime runtime;
    std::vector<Nubix::Device*> devices;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct FrameRun {
    std::vector<double> burstMs; // each frame from the simulator's start until every device is linked
    std::vector<double> updateMs; // the link's part of each of those frames
    std::vector<double> restMs;  // frames with every device linked and nothing arriving
    double linkSeconds = 0;
};

// One frame as the game runs it: the link's queue dispatched, then the scene's behaviours and routines.
// Returns the whole frame in ms; `update` gets the link's part.
double Frame(Nubix::MQTTHandler& link, DeviceScene& scene, double& update) {
    const auto start = Clock::now();
    link.Update();
    const auto updated = Clock::now();
    scene.runtime.Step(FrameSeconds);
    update = Seconds(updated - start) * 1e3;
    return Seconds(Clock::now() - start) * 1e3;
}

FrameRun RunGame(int count) {
    Testing::MosquittoBroker broker;
    Testing::TempDir dir("nubix-sim-bench");
    const std::string file = (dir / "devices.json").string();
    WriteDeviceFile(file, count);
    DeviceScene scene(count);
    FrameRun run;
    {
        Nubix::MQTTHandler link(broker.Host(), broker.Port());
        for (auto* device : scene.devices) {
            link.AddDevice(*device);
        }
        WaitUntil([&] { return link.IsConnected(); }, 10s);
        const auto start = Clock::now();
        SimProcess sim(file, broker.Port());
        auto linked = [&] {
            return std::all_of(scene.devices.begin(), scene.devices.end(),
                               [](const Nubix::Device* d) { return d->GetLinkStatus(); });
        };
        auto next = Clock::now();
        while (!linked() && Clock::now() - start < 60s) {
            std::this_thread::sleep_until(next);
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FrameSeconds));
            double update = 0;
            run.burstMs.push_back(Frame(link, scene, update));
            run.updateMs.push_back(update);
        }
        run.linkSeconds = Seconds(Clock::now() - start);
        for (int i = 0; i < 90; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FrameSeconds));
            double update = 0;
            run.restMs.push_back(Frame(link, scene, update));
        }
        sim.Quit();
        for (auto* device : scene.devices) {
            device->SetMQTTHandler(nullptr);
        }
    }
    return run;
}

void GameFigures(Figures& figures) {
    // Interleaved: the smaller case first, then the full one, in every run.
    const FrameRun half = RunGame(Devices / 2);
    const FrameRun full = RunGame(Devices);
    const double worst = *std::max_element(full.burstMs.begin(), full.burstMs.end());
    const double worstHalf = *std::max_element(half.burstMs.begin(), half.burstMs.end());
    figures["b frame 2000 announcing worst ms"] = worst;
    figures["b frame 2000 announcing p99 ms"] = Percentile(full.burstMs, 0.99);
    figures["b frame 2000 announcing p50 ms"] = Percentile(full.burstMs, 0.5);
    figures["b link Update() 2000 announcing worst ms"] = *std::max_element(full.updateMs.begin(), full.updateMs.end());
    figures["b frame 1000 announcing worst ms"] = worstHalf;
    figures["b frame 2000 at rest p50 ms"] = Percentile(full.restMs, 0.5);
    figures["b worst frame 2000 / 1000"] = worst / worstHalf;
    figures["b time until the game linked all 2000 s"] = full.linkSeconds;
}

// ---- (c) ----

constexpr int TlsDevices = 200;
constexpr const char* BenchUser = "bench";
constexpr const char* BenchPassword = "bench-pw-7";

// The login and TLS material, made once.
const Testing::BrokerCredentials& Credentials() {
    static const Testing::BrokerCredentials credentials(Testing::BrokerCredentials::Users{{BenchUser, BenchPassword}});
    return credentials;
}

struct ConnectCost {
    double seconds = 0;
    double cpu = 0;
};

ConnectCost ConnectWithLogin(bool tls) {
    Testing::MosquittoBroker broker(Testing::BrokerSecurity::From(Credentials(), true, tls));
    Testing::TempDir dir("nubix-sim-bench");
    const std::string devices = (dir / "devices.json").string();
    const std::string password = (dir / "pw.txt").string();
    WriteDeviceFile(devices, TlsDevices);
    std::ofstream(password) << BenchPassword << "\n";
    std::vector<std::string> extra{"--broker-user", BenchUser, "--broker-password-file", password};
    if (tls) {
        extra.insert(extra.end(), {"--broker-tls", "--broker-ca", Credentials().CaFile().string()});
    }
    const auto start = Clock::now();
    SimProcess sim(devices, tls ? broker.TlsPort() : broker.Port(), extra);
    if (!WaitUntil([&] { return sim.Connected() >= TlsDevices; }, 60s)) {
        std::fprintf(stderr, "%s: only %d of %d connected\n", tls ? "TLS" : "plain", sim.Connected(), TlsDevices);
    }
    ConnectCost cost{Seconds(Clock::now() - start), CpuSeconds(sim.Pid())};
    sim.Quit();
    return cost;
}

// The game's link from its "Connecting" to its "Connected" line: the connect's start to the broker's
// CONNACK, TCP and (with TLS) the handshake included.
class ConnectTimer : public Engine::LogSink {
public:
    void Write(const Engine::LogEntry& entry) override {
        if (entry.message == "Connecting") {
            _start = Clock::now();
        } else if (entry.message == "Connected" && !_done) {
            _ms = Seconds(Clock::now() - _start) * 1e3;
            _done = true;
        }
    }
    bool Done() const { return _done.load(); }
    double Ms() const { return _ms.load(); }

private:
    Clock::time_point _start; // under the log's mutex
    std::atomic<double> _ms{0};
    std::atomic<bool> _done{false};
};

double GameConnectMs(const Testing::MosquittoBroker& broker, bool tls) {
    Nubix::LinkOptions options;
    options.host = broker.Host();
    options.port = tls ? broker.TlsPort() : broker.Port();
    options.username = BenchUser;
    options.password = BenchPassword;
    options.tls = tls;
    options.caFile = tls ? Credentials().CaFile().string() : "";
    ConnectTimer timer;
    Engine::Log::AddSink(&timer);
    {
        Nubix::MQTTHandler link(options);
        if (!WaitUntil([&] { return timer.Done(); }, 10s)) {
            std::fprintf(stderr, "the game did not connect %s\n", tls ? "over TLS" : "over plain TCP");
        }
    }
    Engine::Log::RemoveSink(&timer);
    return timer.Ms();
}

void TlsFigures(Figures& figures) {
    // Interleaved: plain, then TLS, in every run.
    const ConnectCost plain = ConnectWithLogin(false);
    const ConnectCost tls = ConnectWithLogin(true);
    figures["c connect 200 with login plain s"] = plain.seconds;
    figures["c connect 200 with login TLS s"] = tls.seconds;
    figures["c TLS / plain connect time"] = tls.seconds / plain.seconds;
    figures["c TLS extra CPU per device ms"] = (tls.cpu - plain.cpu) / TlsDevices * 1e3;
    // The game's own connect, on one broker with both listeners: the link's "Connecting" and
    // "Connected" are info lines.
    Testing::MosquittoBroker broker(Testing::BrokerSecurity::From(Credentials(), true, true));
    Engine::Log::SetConsoleEnabled(false);
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Info);
    const double gamePlain = GameConnectMs(broker, false);
    const double gameTls = GameConnectMs(broker, true);
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    Engine::Log::SetConsoleEnabled(true);
    figures["c game connect to CONNACK plain ms"] = gamePlain;
    figures["c game connect to CONNACK TLS ms"] = gameTls;
    figures["c game TLS handshake extra ms"] = gameTls - gamePlain;
}

// What each figure should be: at most (or at least) the goal.
struct Goal {
    double value;
    bool atMost;
    const char* why;
};

const std::map<std::string, Goal>& Goals() {
    static const std::map<std::string, Goal> goals{
        {"a devices connected of 2000", {2000, false, "every device"}},
        {"a connect_failed events", {0, true, "none on a healthy broker"}},
        {"a time until all 2000 connected s", {5, true, "within the simulator's start wait"}},
        {"a time per device 2000 / 200", {1.5, true, "about linear"}},
        {"a CPU at rest per device us/s", {25, true, "2000 devices under 5% of a core"}},
        {"a resident per device KiB", {16, true, "below one thread stack's touched pages per device"}},
        {"b frame 2000 announcing worst ms", {5.5, true, "half a 90 Hz frame"}},
        {"b worst frame 2000 / 1000", {2.5, true, "about linear"}},
        {"c connect 200 with login TLS s", {5, true, "within the simulator's start wait"}},
    };
    return goals;
}

void Print(const std::vector<Figures>& runs) {
    for (const auto& [name, value] : runs.front()) {
        std::vector<double> values;
        for (const auto& run : runs) {
            values.push_back(run.at(name));
        }
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        std::printf("%-42s min %10.3f  median %10.3f  max %10.3f", name.c_str(), values.front(), median,
                    values.back());
        if (auto goal = Goals().find(name); goal != Goals().end()) {
            const Goal& g = goal->second;
            // Met when every run meets it.
            const bool met = g.atMost ? values.back() <= g.value : values.front() >= g.value;
            std::printf("  goal %s %g (%s): %s", g.atMost ? "<=" : ">=", g.value, g.why, met ? "met" : "NOT met");
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string only = "abc";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--only PARTS]   (default 5 runs of the parts abc)\n"
                                 "  a: the simulator with 2000 devices; b: the game's frame while they announce;\n"
                                 "  c: TLS at connect\n",
                         argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    // The link logs every pairing; the console would dominate the frame.
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    Nubix::RegisterDeviceLinkTypes();
    std::vector<Figures> results;
    for (int run = 0; run < runs; ++run) {
        Figures figures;
        if (only.find('a') != std::string::npos) {
            SimulatorFigures(figures);
        }
        if (only.find('b') != std::string::npos) {
            GameFigures(figures);
        }
        if (only.find('c') != std::string::npos) {
            TlsFigures(figures);
        }
        results.push_back(std::move(figures));
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }
    Print(results);
    return 0;
}
