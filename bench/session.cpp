// The shared session's wire cost and latency, each against a baseline measured in the same run, with every
// peer in this process on 127.0.0.1. Prints the figures, the ratios and each goal with met or not met.
//  (a) bytes per second a client sends for 16 owner-authoritative balls at the tick rate (30 Hz) over
//      20 s of game time in which each ball rolls for 4 s, staggered, and rests otherwise, against a
//      bare ENet peer that sends every ball's full pose every tick; and the worst case, all 16 rolling all
//      the time (position and rotation change every tick);
//  (b) round trip of a server RPC answered by a client RPC (client -> host -> client), p50/p99/max, against
//      a bare ENet echo driven by the same polling loop.
//      The same 20 s are also held against a delta baseline, a bare peer that sends only the balls rolling at
//      each tick (so the session's own change detection and rest messages are what the ratio shows), and
//      all 16 rolling all the time is held against the full state of all 16;
// Usage: session [--runs N]; with N > 1 every figure is also given as min / median / max of the runs, and
// each goal is printed beside its median with whether it is met.
#include "engine/core/files/Template.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetMessage.h"
#include "engine/net/NetTypes.h"
#include "engine/net/NetWriter.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/UdpTransport.h"
#include "shared_session/ClientNetworkTransform.h"
#include "shared_session/SharedSessionTypes.h"

#include <enet/enet.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Balls = 16;
constexpr double GameSeconds = 20;
// Two frames make one 30 Hz tick, and the 20 s of game time take 1200 frames.
constexpr double FrameSeconds = 1.0 / 60;
constexpr float TickRate = 30;
constexpr int RoundTrips = 3000;
constexpr uint32_t EchoRpc = 7001;
constexpr uint32_t ReplyRpc = 7002;

// Sends a number from client to host and back. Each peer has its own instance, and the two
// handlers together make one round trip.
class BenchEcho : public Engine::NetworkBehaviour {
public:
    static void Describe(Engine::TypeBuilder<BenchEcho>& t) { t.Name("Bench.Echo"); }
    BenchEcho() {
        // The value returns unchanged, so the caller can tell which of its calls was answered.
        RegisterServerRpc<int>(EchoRpc, "EchoServerRpc", false,
                               [this](const Engine::ServerRpcParams&, int v) { SendClientRpc(ReplyRpc, v); });
        RegisterClientRpc<int>(ReplyRpc, "ReplyClientRpc", [this](int v) { last = v; });
    }
    // Starts at -1 because the first call sends 0, which would otherwise look answered before it
    // was sent.
    int last = -1;
};

// One complete runtime with its own scene, network manager and transport. Host and client are
// built identically and differ only in how they are started.
struct Peer {
    // The runtime's unique_ptr owns the clock, so this pointer must not be deleted. It has to be
    // declared before the runtime, since members are initialised in declaration order.
    Engine::ManualClock* clock = new Engine::ManualClock();
    Engine::Runtime runtime{std::unique_ptr<Engine::Clock>(clock)};
    Engine::NetworkManager* manager = nullptr;
    Engine::UdpTransport* transport = nullptr;
    BenchEcho* echo = nullptr;
    explicit Peer(const std::shared_ptr<Engine::Template>& ball) {
        auto& net = runtime.scene().CreateObject("Network");
        manager = &net.AddComponent<Engine::NetworkManager>();
        // Nothing here adds a transport: it is on the object once the manager has been added, so
        // the lookup has to come after that.
        transport = net.GetComponent<Engine::UdpTransport>();
        // Port 0 lets the system pick a free one. The host's real port is read back after it
        // starts and handed to the client.
        transport->SetConnectionData("127.0.0.1", 0, "127.0.0.1");
        transport->SetShutdownGraceSeconds(0.1f);
        manager->AddNetworkTemplate(ball);
        manager->SetTickRate(TickRate);
        auto& e = runtime.scene().CreateObject("Echo");
        e.AddComponent<Engine::NetworkObject>();
        echo = &e.AddComponent<BenchEcho>();
    }
    // Advances game time by 1/60 s however long the call takes in real time.
    void Step() { runtime.Step(FrameSeconds); }
};

// The name "Ball" is also what SessionBytesPerSecond looks for among the client's spawned objects,
// so the two must change together.
std::shared_ptr<Engine::Template> BallTemplate() {
    nlohmann::json t = {
        {"name", "Ball"},
        {"components",
         {{{"type", "Engine.NetworkObject"}}, {{"type", "Networking.ClientNetworkTransform"}}}}};
    return std::make_shared<Engine::Template>(t, "Ball.json");
}

// Where ball i is at game time t: rolling for 4 s in its own slot of the run, resting otherwise.
bool g_allRolling = false;

bool Rolling(int i, double t) {
    if (g_allRolling)
        return true;
    // Starts are 1.25 s apart and wrap at 16 s, so every roll ends within the 20 s run. Ball 12
    // starts at 15 s and stops at 19 s; ball 13 would start at 16.25 s and wraps to 0.25 s.
    double start = std::fmod(i * 1.25, GameSeconds - 4);
    return t >= start && t < start + 4;
}
Engine::Vector3 BallPosition(int i, double t, Engine::Vector3 rest) {
    if (!Rolling(i, t))
        return rest;
    // Seconds since this ball began to roll. Ball 13 at t = 2.25 has s = 2 and is 0.6 along x from
    // its rest. When its slot ends it returns to rest in a single jump of about 1.2.
    double s = g_allRolling ? t : t - std::fmod(i * 1.25, GameSeconds - 4);
    return rest + Engine::Vector3(static_cast<float>(0.3 * s), 0, static_cast<float>(0.1 * std::sin(3 * s)));
}

// Steps the peers in turn, without sleeping, until the condition holds. The limit is in real time,
// while each step advances game time by a fixed frame. The condition is tested first, so one that
// already holds costs no step.
bool Pump(const std::vector<Peer*>& peers, const std::function<bool()>& done, double seconds = 5) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        for (Peer* p : peers)
            p->Step();
    }
    return true;
}

// (a) what the session sends, in bytes per game second, from the client that owns the balls.
double SessionBytesPerSecond() {
    auto ball = BallTemplate();
    Peer host(ball), client(ball);
    if (!host.manager->StartHost())
        std::exit(1);
    // The port is known only once the host has bound its socket, so the client is configured and
    // started after it.
    client.transport->SetPort(host.transport->boundPort());
    client.manager->StartClient();
    std::vector<Peer*> both{&host, &client};
    // The handshake needs both ends to run, so both peers are stepped although only the client is
    // asked.
    if (!Pump(both, [&] { return client.manager->IsConnectedClient(); }))
        std::exit(1);
    uint32_t id = client.manager->LocalClientId();
    std::vector<Engine::NetworkObject*> spawned;
    {
        // Two runtimes share this process, so the host's is made the active one while its objects
        // are created and spawned.
        Engine::Runtime::ActiveScope scope(host.runtime);
        for (int i = 0; i < Balls; ++i) {
            auto& copy = Engine::SceneLoader::Instantiate(host.runtime, *ball);
            copy.transform().SetPosition({0.06f * i, 0.8f, 0});
            auto* n = copy.GetComponent<Engine::NetworkObject>();
            n->SpawnWithOwnership(id);
            spawned.push_back(n);
        }
    }
    std::vector<Engine::NetworkObject*> mine;
    if (!Pump(both, [&] {
            // The condition is evaluated again after every round of steps, so the list is rebuilt
            // each time; otherwise the same balls would be added twice and the count would be
            // wrong.
            mine.clear();
            for (auto* n : client.manager->SpawnedObjects())
                if (n->sceneObject().name() == "Ball" && n->IsOwner())
                    mine.push_back(n);
            return mine.size() == Balls;
        }))
        std::exit(1);
    std::vector<Engine::Vector3> rest;
    // Read from the client's own objects, in the order of `mine`, because that order need not be
    // the one the host spawned them in.
    for (auto* n : mine)
        rest.push_back(n->transform().position());
    // Let the spawn traffic settle, then count.
    for (int f = 0; f < 30; ++f)
        for (Peer* p : both)
            p->Step();
    uint64_t before = client.transport->sentBytes();
    double t = 0;
    for (int f = 0; f < static_cast<int>(GameSeconds / FrameSeconds); ++f) {
        t += FrameSeconds;
        for (int i = 0; i < Balls; ++i) {
            // A resting ball is written too, with an unchanged value, so the cost of poses that
            // are set but do not change is part of the figure.
            mine[i]->transform().SetPosition(BallPosition(i, t, rest[i]));
            if (Rolling(i, t)) // a rolling ball turns too
                mine[i]->transform().SetRotation(
                    Engine::Quaternion::Euler(static_cast<float>(400 * t), 0, 0));
        }
        // The client holds the new poses, so it steps before the host.
        client.Step();
        host.Step();
    }
    // Taken before the shutdown, so that closing the connection is not counted.
    uint64_t sent = client.transport->sentBytes() - before;
    client.manager->Shutdown();
    host.manager->Shutdown();
    return static_cast<double>(sent) / GameSeconds;
}

// A bare ENet pair: a server host and a client host, connected on 127.0.0.1.
struct BarePair {
    // The pair owns the two hosts. The peers belong to them: `toServer` is the client's handle,
    // and `toClient` arrives with the server's connect event.
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;
    ENetPeer* toClient = nullptr;
    BarePair() {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        server = enet_host_create(&a, 4, 1, 0, 0);
        ENetAddress bound{};
        enet_address_set_host_ip(&bound, "127.0.0.1");
        bound.port = server->address.port;
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        // This only starts the handshake, which completes while both hosts are serviced below.
        toServer = enet_host_connect(client, &bound, 1, 0);
        auto deadline = Clock::now() + std::chrono::seconds(5);
        ENetEvent e;
        // The server's side is known from its event and the client's from the peer state, since
        // client events are discarded here. The 1 ms wait on the client keeps the loop from
        // spinning at full speed.
        while ((!toClient || toServer->state != ENET_PEER_STATE_CONNECTED) && Clock::now() < deadline) {
            while (enet_host_service(server, &e, 0) > 0)
                if (e.type == ENET_EVENT_TYPE_CONNECT)
                    toClient = e.peer;
            enet_host_service(client, &e, 1);
        }
        if (!toClient)
            std::exit(1);
    }
    ~BarePair() {
        // Destroying a host also frees its peers, so they need no release of their own.
        enet_host_destroy(client);
        enet_host_destroy(server);
    }
    // Drains both hosts; calls `onServer` / `onClient` with each packet received.
    void Service(const std::function<void(ENetPacket*)>& onServer,
                 const std::function<void(ENetPacket*)>& onClient) {
        // A timeout of 0 makes both loops non-blocking. The server goes first, so a reply sent by
        // `onServer` can reach the client within the same call.
        ENetEvent e;
        while (enet_host_service(server, &e, 0) > 0)
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                if (onServer)
                    onServer(e.packet);
                // A received packet belongs to the receiver and is freed here, with or without a
                // handler, so handlers must copy what they want to keep.
                enet_packet_destroy(e.packet);
            }
        while (enet_host_service(client, &e, 0) > 0)
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                if (onClient)
                    onClient(e.packet);
                enet_packet_destroy(e.packet);
            }
    }
};

// (a) baselines: every ball's full pose in one transform message each, every tick, unreliable; with
// `skipResting`, only the balls rolling at that tick (a delta that knows which balls rest, for free).
double BareBytesPerSecond(bool skipResting) {
    BarePair pair;
    for (int f = 0; f < 30; ++f)
        pair.Service(nullptr, nullptr);
    uint64_t before = pair.client->totalSentData;
    double t = 0, lastTick = -1;
    for (int f = 0; f < static_cast<int>(GameSeconds / FrameSeconds); ++f) {
        t += FrameSeconds;
        if (t - lastTick >= 1.0 / TickRate - 1e-9) {
            lastTick = t;
            for (int i = 0; i < Balls; ++i) {
                if (skipResting && !Rolling(i, t))
                    continue;
                Engine::NetWriter w;
                w.U8(Engine::NetWireVersion);
                w.U8(static_cast<uint8_t>(Engine::NetMessage::Transform));
                w.U32(static_cast<uint32_t>(i + 1));
                w.U32(0);
                w.U8(7);
                w.Vec3(BallPosition(i, t, {0.06f * i, 0.8f, 0}));
                w.Quat(Engine::Quaternion::identity());
                w.Vec3({1, 1, 1});
                auto& bytes = w.bytes();
                enet_peer_send(pair.toServer, 0, enet_packet_create(bytes.data(), bytes.size(), 0));
            }
            enet_host_flush(pair.client);
        }
        pair.Service(nullptr, nullptr);
    }
    return static_cast<double>(pair.client->totalSentData - before) / GameSeconds;
}

struct Latency {
    double p50, p99, max;
};
// Needs at least one sample. The vector is taken by value because it is sorted. For 3000 samples
// p50 is index 1500 and p99 is index 2970; the clamp keeps a quantile of 1 inside the array.
Latency Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
    return {at(0.5), at(0.99), us.back()};
}

// (b) a server RPC answered by a client RPC: both runtimes step (a frame each) until the answer is in.
Latency RpcRoundTrip() {
    auto ball = BallTemplate();
    Peer host(ball), client(ball);
    host.manager->StartHost();
    client.transport->SetPort(host.transport->boundPort());
    client.manager->StartClient();
    std::vector<Peer*> both{&host, &client};
    // Being connected is not enough: the echo object must also be spawned on the client before it
    // can send an RPC.
    if (!Pump(both, [&] { return client.manager->IsConnectedClient() && client.echo->IsSpawned(); }))
        std::exit(1);
    std::vector<double> us;
    for (int i = 0; i < RoundTrips + 100; ++i) {
        // The clock starts before the send, so the figure covers queuing the call as well as every
        // step of both peers until the answer is in.
        auto start = Clock::now();
        {
            Engine::Runtime::ActiveScope scope(client.runtime);
            client.echo->SendServerRpc(EchoRpc, i);
        }
        // Every call sends a different number, so a leftover answer cannot end the wait for this
        // one.
        if (!Pump(both, [&] { return client.echo->last == i; }))
            std::exit(1);
        // The first 100 of the 3100 calls are not recorded, which leaves 3000 samples.
        if (i >= 100) // warm-up
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    client.manager->Shutdown();
    host.manager->Shutdown();
    return Summarise(us);
}

// (b) baseline: the same message sizes echoed by bare ENet hosts, serviced in the same kind of loop.
Latency BareEcho() {
    BarePair pair;
    std::vector<double> us;
    std::vector<uint8_t> request(15, 0), reply(15, 0);
    for (int i = 0; i < RoundTrips + 100; ++i) {
        auto start = Clock::now();
        // The counter fills the last four of the 15 bytes (11 to 14), and the rest stay zero.
        std::memcpy(request.data() + 11, &i, 4);
        // The wait below has no time limit and relies on reliable delivery to bring the answer.
        enet_peer_send(pair.toServer, 0,
                       enet_packet_create(request.data(), request.size(), ENET_PACKET_FLAG_RELIABLE));
        // Sends at once instead of leaving the packet queued until the next service call.
        enet_host_flush(pair.client);
        bool answered = false;
        while (!answered)
            pair.Service(
                [&](ENetPacket* p) {
                    std::memcpy(reply.data() + 11, p->data + 11, 4);
                    enet_peer_send(pair.toClient, 0,
                                   enet_packet_create(reply.data(), reply.size(), ENET_PACKET_FLAG_RELIABLE));
                    enet_host_flush(pair.server);
                },
                [&](ENetPacket* p) {
                    int v = 0;
                    std::memcpy(&v, p->data + 11, 4);
                    answered = v == i;
                });
        if (i >= 100)
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return Summarise(us);
}

struct Range {
    double min, median, max;
};
// Needs at least one value, which main ensures by running at least once. With an even count the
// median is the upper of the two middle values: index 2 of 4.
Range Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Each figure's spread over the runs, then each goal against the median of the runs.
void PrintFigures(std::map<std::string, std::vector<double>>& figures, int runs) {
    if (runs > 1)
        for (auto& [name, values] : figures) {
            Range s = Spread(values);
            std::printf("%-38s min %.3f  median %.3f  max %.3f\n", name.c_str(), s.min, s.median, s.max);
        }
    const std::pair<const char*, double> goals[] = {
        {"(a) ratio to full state", 0.5},
        {"(a) ratio to delta", 1.0},
        {"(a) all rolling ratio to full state", 1.0},
        {"(b) ratio p50", 1.5},
    };
    for (const auto& [name, limit] : goals) {
        double median = Spread(figures[name]).median;
        std::printf("goal: %s <= %.2f: %.3f, %s\n", name, limit, median, median <= limit ? "met" : "not met");
    }
}

} // namespace

int main(int argc, char** argv) {
    int runs = 1;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Error);
    if (enet_initialize() != 0)
        return 1;
    Lumora::RegisterSharedSessionTypes();
    Engine::TypeRegistry::Register<BenchEcho>();

    std::map<std::string, std::vector<double>> figures;
    for (int r = 0; r < runs; ++r) {
        g_allRolling = false;
        double session = SessionBytesPerSecond();
        double full = BareBytesPerSecond(false);
        double delta = BareBytesPerSecond(true);
        g_allRolling = true;
        double worst = SessionBytesPerSecond();
        double worstFull = BareBytesPerSecond(false);
        g_allRolling = false;
        Latency rpc = RpcRoundTrip();
        Latency bare = BareEcho();
        std::printf("run %d: (a) %.0f B/s session, %.0f B/s full state every tick (ratio %.3f), %.0f B/s delta "
                    "of the rolling balls (ratio %.3f); all rolling %.0f B/s against %.0f (ratio %.3f)\n",
                    r + 1, session, full, session / full, delta, session / delta, worst, worstFull,
                    worst / worstFull);
        std::printf(
            "run %d: (b) RPC round trip p50 %.1f p99 %.1f max %.1f us; bare ENet echo p50 %.1f p99 %.1f "
            "max %.1f us; ratio p50 %.2f\n",
            r + 1, rpc.p50, rpc.p99, rpc.max, bare.p50, bare.p99, bare.max, rpc.p50 / bare.p50);
        figures["(a) session B/s"].push_back(session);
        figures["(a) full state B/s"].push_back(full);
        figures["(a) delta baseline B/s"].push_back(delta);
        figures["(a) ratio to full state"].push_back(session / full);
        figures["(a) ratio to delta"].push_back(session / delta);
        figures["(a) all rolling ratio to full state"].push_back(worst / worstFull);
        figures["(b) RPC p50 us"].push_back(rpc.p50);
        figures["(b) RPC p99 us"].push_back(rpc.p99);
        figures["(b) bare p50 us"].push_back(bare.p50);
        figures["(b) bare p99 us"].push_back(bare.p99);
        figures["(b) ratio p50"].push_back(rpc.p50 / bare.p50);
    }
    PrintFigures(figures, runs);
    enet_deinitialize();
    return 0;
}
