// The shared session's host under a hostile peer, everything on 127.0.0.1: the shipped session scene with
// its physics hosted in this process, two `lumora` clients as child processes, and a hostile ENet peer (this
// program again, as a child with --hostile) that speaks the wire format and asks for resets:
//  (a) burst: 1000 reliable ResetServerRpc sent at once;
//  (b) flood: ResetServerRpc at 10 000 per second for 10 s.
// Each phase reports the host's frame time (p50 / p99 / max), the CPU its thread spent, its RSS growth and
// how many of the real clients it dropped,
// with each goal beside its figure. RSS growth is a phase's peak RSS (VmHWM, reset at the phase's start)
// above the host's RSS once the clients have joined; the phases run one after the other, so the flood's
// includes what the burst left.
// The baseline is the same host in the same run, idle for as long, with the same clients: its frame max is
// what the machine itself adds.
// Usage: session_hostile [--runs N] [--flood-seconds S]; with N > 1 every figure is min / median / max.
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/Preferences.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetMessage.h"
#include "engine/net/NetTypes.h"
#include "engine/net/NetWriter.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/UdpTransport.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/physics/PhysicsWorld.h"
#include "pockets/PocketTypes.h"
#include "shared_session/NetworkingUtils.h"
#include "shared_session/PlayerLauncher.h"
#include "shared_session/SceneBuilder.h"
#include "shared_session/SharedSessionTypes.h"
#include "table_physics/TablePhysicsTypes.h"

#include <enet/enet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double FrameSeconds = 1.0 / 60;
constexpr int BurstResets = 1000;
constexpr int FloodRate = 10000;
constexpr double GoalFrameMs = 50;
constexpr double GoalRssMb = 20;

// --- the hostile peer (a child process) ------------------------------------------------------------------

std::vector<uint8_t> ResetRpc(uint32_t object) {
    Engine::NetWriter w;
    w.U8(Engine::NetWireVersion);
    w.U8(static_cast<uint8_t>(Engine::NetMessage::ServerRpc));
    w.U32(object);
    w.U16(0); // the SceneBuilder is the session object's first networked behaviour
    w.U32(SceneBuilder::ResetServerRpcId);
    return w.bytes();
}

void Service(ENetHost* host) {
    ENetEvent e;
    while (enet_host_service(host, &e, 0) > 0)
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
}

// Connects, sends its resets (all at once, or `rate` per second for `seconds`), keeps answering ENet for
// `linger` seconds so that the host gets all of it, then leaves.
int Hostile(uint16_t port, uint32_t object, const std::string& mode, double seconds, double linger) {
    enet_initialize();
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    ENetPeer* peer = enet_host_connect(host, &a, 1, 0);
    auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    while (peer->state != ENET_PEER_STATE_CONNECTED && SteadyClock::now() < deadline) {
        Service(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (peer->state != ENET_PEER_STATE_CONNECTED)
        return 1;
    const std::vector<uint8_t> reset = ResetRpc(object);
    auto send = [&] {
        enet_peer_send(peer, 0, enet_packet_create(reset.data(), reset.size(), ENET_PACKET_FLAG_RELIABLE));
    };
    if (mode == "burst") {
        for (int i = 0; i < BurstResets; ++i)
            send();
        enet_host_flush(host);
    } else {
        auto start = SteadyClock::now();
        long sent = 0;
        for (;;) {
            double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
            if (elapsed >= seconds)
                break;
            for (long due = static_cast<long>(elapsed * FloodRate); sent < due; ++sent)
                send();
            Service(host);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    auto end = SteadyClock::now() + std::chrono::duration<double>(linger);
    while (SteadyClock::now() < end) {
        Service(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(host);
    return 0;
}

// --- the host (this process) -----------------------------------------------------------------------------

// Its output goes to `log` (or nowhere).
pid_t Spawn(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "session_hostile: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A field of /proc/self/status in MB ("VmRSS:", "VmHWM:").
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}
double RssMb() {
    return StatusMb("VmRSS:");
}
// The peak RSS since the last ResetPeak: a frame that grows and frees again within itself still counts.
double PeakMb() {
    return StatusMb("VmHWM:");
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Figures {
    double p50 = 0, p99 = 0, max = 0; // host frame, ms
    double cpu = 0;                    // host thread, s
    double rss = 0;                    // the phase's peak RSS above the host's once the clients joined, MB
    int dropped = 0;                   // real clients
    double wall = 0;                   // s
    bool finished = true;              // false: cut off at the phase's wall-time cap
};

class Host {
public:
    Host() {
        Engine::PhysicsWorld::Install(_runtime);
        Engine::SceneLoader::LoadScene(_runtime, _runtime.assets().root() / "scenes/session.json");
        _manager = _runtime.scene().FindObjectOfType<Engine::NetworkManager>();
        _transport = _runtime.scene().FindObjectOfType<Engine::UdpTransport>();
        _transport->SetPort(0);
        auto* launcher = _runtime.scene().FindObjectOfType<Networking::PlayerLauncher>();
        if (!launcher->LaunchPlayerAs(Networking::StartType::Host))
            std::exit(1);
        _manager->onClientDisconnected.push_back([this](uint32_t c) {
            if (std::find(_real.begin(), _real.end(), c) != _real.end())
                ++_dropped;
        });
    }
    uint16_t port() const { return _transport->boundPort(); }
    std::string scene() { return (_runtime.assets().root() / "scenes/session.json").string(); }
    uint32_t sessionObject() {
        return _runtime.scene().FindObjectOfType<SceneBuilder>()->networkObject()->NetworkObjectId();
    }
    size_t clients() const { return _manager->ConnectedClientsIds().size(); }
    // The clients there now are the real ones whose drops count; RSS growth counts from here.
    void MarkReal() {
        _real = _manager->ConnectedClientsIds();
        _rssStart = RssMb();
    }

    // Paced at 60 Hz; returns how long the frame itself took, in ms.
    double Frame() {
        auto next = _last + std::chrono::duration_cast<SteadyClock::duration>(
                                std::chrono::duration<double>(FrameSeconds));
        std::this_thread::sleep_until(next);
        _last = SteadyClock::now();
        _runtime.Step();
        return std::chrono::duration<double, std::milli>(SteadyClock::now() - _last).count();
    }
    // Runs frames until `done` holds and at least `seconds` have passed, or `cap` seconds.
    template <class Done> Figures Phase(double seconds, double cap, Done done) {
        Figures f;
        std::vector<double> frames;
        int droppedBefore = _dropped;
        ResetPeak();
        double cpu0 = ThreadCpuSeconds();
        auto start = SteadyClock::now();
        for (;;) {
            double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
            if (elapsed >= seconds && done())
                break;
            if (elapsed >= cap) {
                f.finished = false;
                break;
            }
            frames.push_back(Frame());
        }
        f.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
        f.cpu = ThreadCpuSeconds() - cpu0;
        f.rss = std::max(0.0, PeakMb() - _rssStart);
        f.dropped = _dropped - droppedBefore;
        std::sort(frames.begin(), frames.end());
        if (!frames.empty()) {
            f.p50 = frames[frames.size() / 2];
            f.p99 = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
            f.max = frames.back();
        }
        return f;
    }

private:
    Engine::Runtime _runtime{std::make_unique<Engine::SteadyClock>()};
    Engine::NetworkManager* _manager = nullptr;
    Engine::UdpTransport* _transport = nullptr;
    std::vector<uint32_t> _real;
    int _dropped = 0;
    double _rssStart = 0;
    SteadyClock::time_point _last = SteadyClock::now();
};

// $LUMORA_APP when set (to measure another build's clients), else the one built beside this bench.
std::string App() {
    const char* app = std::getenv("LUMORA_APP");
    return app && *app ? app : LUMORA_APP_PATH;
}

bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

struct RunFigures {
    Figures idle, burst, flood;
};

RunFigures Run(const std::string& self, double floodSeconds, const std::filesystem::path& prefs) {
    Host host;
    std::string port = std::to_string(host.port());
    std::vector<pid_t> clients;
    for (int i = 0; i < 2; ++i)
        clients.push_back(Spawn({App(), "--scene", host.scene(), "--client", "127.0.0.1",
                                 "--port", port, "--seconds", "600", "--log-level", "warning", "--prefs",
                                 (prefs / ("client" + std::to_string(i) + ".json")).string()},
                                (prefs / ("client" + std::to_string(i) + ".log")).string()));
    RunFigures r;
    host.Phase(1, 20, [&] { return host.clients() == 3; });
    if (host.clients() != 3) {
        std::fprintf(stderr, "session_hostile: the clients did not join (their output: %s)\n",
                     (prefs / "client0.log").c_str());
        std::exit(1);
    }
    host.MarkReal();
    host.Phase(2, 2, [] { return true; }); // the joins' spawns settle
    std::string object = std::to_string(host.sessionObject());
    // Idle first, as long as the burst phase: what the machine adds to a frame.
    r.idle = host.Phase(6, 6, [] { return true; });
    pid_t burst = Spawn({self, "--hostile", port, object, "burst", "0", "2"});
    r.burst = host.Phase(6, 60, [&] { return Exited(burst); });
    pid_t flood = Spawn({self, "--hostile", port, object, "flood", std::to_string(floodSeconds), "2"});
    r.flood = host.Phase(floodSeconds + 4, floodSeconds + 60, [&] { return Exited(flood); });
    for (pid_t pid : {burst, flood})
        if (!Exited(pid)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    for (pid_t pid : clients) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return r;
}

std::string Spread(std::vector<double> v, const char* format) {
    std::sort(v.begin(), v.end());
    char one[64];
    std::string out;
    for (double x : v.size() > 1 ? std::vector<double>{v.front(), v[v.size() / 2], v.back()} : v) {
        std::snprintf(one, sizeof one, format, x);
        out += (out.empty() ? "" : " / ") + std::string(one);
    }
    return out;
}

void Report(const char* name, const std::vector<Figures>& runs, bool goals) {
    auto pick = [&](auto field) {
        std::vector<double> v;
        for (const Figures& f : runs)
            v.push_back(field(f));
        return v;
    };
    auto maxes = pick([](const Figures& f) { return f.max; });
    auto rss = pick([](const Figures& f) { return f.rss; });
    auto dropped = pick([](const Figures& f) { return static_cast<double>(f.dropped); });
    bool cut = std::any_of(runs.begin(), runs.end(), [](const Figures& f) { return !f.finished; });
    std::printf("%s:%s\n", name, cut ? " (cut off at its wall-time cap in some run)" : "");
    std::printf("  host frame p50 %s ms, p99 %s ms, max %s ms\n",
                Spread(pick([](const Figures& f) { return f.p50; }), "%.2f").c_str(),
                Spread(pick([](const Figures& f) { return f.p99; }), "%.2f").c_str(),
                Spread(maxes, "%.1f").c_str());
    std::printf("  host CPU %s s over %s s\n", Spread(pick([](const Figures& f) { return f.cpu; }), "%.2f").c_str(),
                Spread(pick([](const Figures& f) { return f.wall; }), "%.1f").c_str());
    std::printf("  host RSS growth %s MB, clients dropped %s of 2\n", Spread(rss, "%.1f").c_str(),
                Spread(dropped, "%.0f").c_str());
    if (!goals)
        return;
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("  goal: host frame max <= %.0f ms in every run: %.1f ms, %s\n", GoalFrameMs, worst(maxes),
                worst(maxes) <= GoalFrameMs ? "met" : "not met");
    std::printf("  goal: RSS growth <= %.0f MB in every run: %.1f MB, %s\n", GoalRssMb, worst(rss),
                worst(rss) <= GoalRssMb ? "met" : "not met");
    std::printf("  goal: no client dropped in any run: %.0f, %s\n", worst(dropped),
                worst(dropped) == 0 && !cut ? "met" : "not met");
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::strcmp(argv[1], "--hostile") == 0)
        return Hostile(static_cast<uint16_t>(std::atoi(argv[2])), static_cast<uint32_t>(std::atoll(argv[3])),
                       argv[4], std::atof(argv[5]), std::atof(argv[6]));
    int runs = 1;
    double floodSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--flood-seconds" && i + 1 < argc) {
            floodSeconds = std::max(0.1, std::atof(argv[++i]));
        } else {
            std::printf("usage: session_hostile [--runs N] [--flood-seconds S]\n"
                        "The session host under a hostile peer's reset burst (%d at once) and flood (%d/s),\n"
                        "two lumora clients beside it, all on 127.0.0.1; figures per phase, goals met or not.\n",
                        BurstResets, FloodRate);
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Error);
    Engine::RegisterPhysicsTypes();
    Lumora::RegisterPocketTypes();
    Lumora::RegisterTablePhysicsTypes();
    Lumora::RegisterSharedSessionTypes();
    auto prefs = std::filesystem::temp_directory_path() / ("lumora-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(prefs);
    Engine::Preferences store{prefs / "host.json"};
    Engine::Preferences::SetCurrent(&store);
    Utils::NetworkingUtils::SetResolver([] {
        return std::vector<Utils::NetworkingUtils::ResolvedAddress>{{true, "127.0.0.1"}};
    });
    std::vector<Figures> idle, burst, flood;
    for (int i = 0; i < runs; ++i) {
        std::fprintf(stderr, "session_hostile: run %d of %d\n", i + 1, runs);
        RunFigures r = Run("/proc/self/exe", floodSeconds, prefs);
        idle.push_back(r.idle);
        burst.push_back(r.burst);
        flood.push_back(r.flood);
    }
    std::printf("session host under a hostile peer, %d run%s%s\n", runs, runs > 1 ? "s" : "",
                runs > 1 ? " (min / median / max)" : "");
    Report("idle (baseline, same clients, no hostile peer)", idle, false);
    Report("burst: 1000 ResetServerRpc at once", burst, true);
    char name[96];
    std::snprintf(name, sizeof name, "flood: ResetServerRpc at %d/s for %.0f s", FloodRate, floodSeconds);
    Report(name, flood, true);
    Engine::Preferences::SetCurrent(nullptr);
    Utils::NetworkingUtils::SetResolver(nullptr);
    std::filesystem::remove_all(prefs);
    return 0;
}
