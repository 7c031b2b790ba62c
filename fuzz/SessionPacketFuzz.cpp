// Session packets from a peer: the shipped session scene runs as a host and a client in this process,
// connected over loopback once, and each input is a run of packets handed to the host's transport as if
// the client had sent them or to the client's as if the server had, frames stepped between them. The
// session must keep running: the host listening with the client still connected, the client welcomed.
//
// Input: records of `u8 control` (bit 0: to the client, else to the host; bit 1: reliable; bits 2-3:
// frames after it), `u16 length` (little-endian, cut to what is left), then the packet.
//
// LUMORA_FUZZ_VERBOSE=1 shows the log. LUMORA_FUZZ_WRITE_SEEDS=DIR writes seeds of valid session messages for
// this session's ids to DIR, then exits.
#include "GameWorld.h"

#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/net/NetMessage.h"
#include "engine/net/NetWriter.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/UdpTransport.h"
#include "shared_session/ChangeOwnershipRequester.h"
#include "shared_session/PlayerPainter.h"
#include "shared_session/SceneBuilder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Frame = 1.0 / 60;

struct SessionPeer {
    std::unique_ptr<Engine::Runtime> runtime = Fuzz::MakeRuntime();
    Engine::NetworkManager* manager = nullptr;
    Engine::UdpTransport* transport = nullptr;

    SessionPeer() {
        Engine::SceneLoader::LoadScene(*runtime, LUMORA_FUZZ_ASSETS_DIR "/scenes/session.json");
        manager = runtime->scene().FindObjectOfType<Engine::NetworkManager>();
        transport = runtime->scene().FindObjectOfType<Engine::UdpTransport>();
        if (!manager || !transport)
            Fail("the session scene has no network manager and transport");
        transport->SetTimeoutSeconds(30); // a slow input must not look like a lost peer
        transport->SetShutdownGraceSeconds(0.05f);
    }
    ~SessionPeer() {
        manager->Shutdown();
        runtime->CloseScene();
    }
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "session_packets: %s\n", what);
        std::abort();
    }
};

// A host and one client of the shipped session, connected over loopback, the table built.
struct Session {
    SessionPeer host;
    SessionPeer client;
    uint32_t clientId = Engine::NetworkManager::NoClient;

    Session() {
        host.transport->SetPort(0); // never the game's own port
        if (!host.manager->StartHost())
            SessionPeer::Fail("the host did not start");
        client.transport->SetConnectionData("127.0.0.1", host.transport->boundPort(), "127.0.0.1");
        if (!client.manager->StartClient())
            SessionPeer::Fail("the client did not start");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Joined()) {
            if (std::chrono::steady_clock::now() > deadline)
                SessionPeer::Fail("the client did not join the host over loopback");
            Step();
        }
        clientId = client.manager->LocalClientId();
    }
    bool Joined() const {
        return client.manager->IsConnectedClient() && host.manager->ConnectedClientsIds().size() == 2 &&
               client.manager->SpawnedObjects().size() == host.manager->SpawnedObjects().size();
    }
    void Step() {
        host.runtime->Step(Frame);
        client.runtime->Step(Frame);
    }
    bool Running() const {
        auto clients = host.manager->ConnectedClientsIds();
        return host.manager->IsListening() && client.manager->IsConnectedClient() &&
               std::find(clients.begin(), clients.end(), clientId) != clients.end();
    }
};

// Never destroyed at exit: the engine's statics it needs may be gone by then. Still reachable, so no leak.
Session* session = nullptr;
int inputsSinceStart = 0;

void EndSession() {
    delete session;
    session = nullptr;
}

// What inputs leave behind (copies spawned on the client, moved tables) stays bounded: a fresh session now
// and then, and whenever the client holds far more than the host gave it.
Session& Current() {
    if (session && (inputsSinceStart >= 2000 || session->client.manager->SpawnedObjects().size() > 64))
        EndSession();
    if (!session) {
        session = new Session();
        inputsSinceStart = 0;
    }
    ++inputsSinceStart;
    return *session;
}

template <class T> uint16_t BehaviourIndex(Engine::NetworkObject& object) {
    auto behaviours = object.NetworkBehaviours();
    for (size_t i = 0; i < behaviours.size(); ++i)
        if (dynamic_cast<T*>(behaviours[i]))
            return static_cast<uint16_t>(i);
    SessionPeer::Fail("a session object lacks a behaviour the seeds name");
}

Engine::NetWriter Message(Engine::NetMessage kind) {
    Engine::NetWriter w;
    w.U8(Engine::NetWireVersion);
    w.U8(static_cast<uint8_t>(kind));
    return w;
}

void Record(std::vector<uint8_t>& out, bool toClient, const std::vector<uint8_t>& packet, int frames = 1) {
    out.push_back(static_cast<uint8_t>((toClient ? 1 : 0) | 2 | (frames << 2)));
    out.push_back(static_cast<uint8_t>(packet.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(packet.size() >> 8));
    out.insert(out.end(), packet.begin(), packet.end());
}

std::vector<uint8_t> Rpc(Engine::NetMessage kind, uint32_t object, uint16_t behaviour, uint32_t rpc,
                         const std::vector<uint8_t>& args = {}) {
    Engine::NetWriter w = Message(kind);
    w.U32(object);
    w.U16(behaviour);
    w.U32(rpc);
    w.Bytes(args);
    return w.bytes();
}

std::vector<uint8_t> Pose(uint32_t object, uint32_t epoch, float x) {
    Engine::NetWriter w = Message(Engine::NetMessage::Transform);
    w.U32(object);
    w.U32(epoch);
    w.U8(7);
    w.Vec3({x, 0.75f, 0});
    w.Quat({0, 0, 0, 1});
    w.Vec3({1, 1, 1});
    return w.bytes();
}

// The server hands the table holder to the client and parents the client's avatar to it.
void ServerMovesAndGives(std::vector<uint8_t>& b, Engine::NetworkObject* holder,
                         Engine::NetworkObject* avatar, uint32_t clientId) {
    using Engine::NetMessage;
    Engine::NetWriter owner = Message(NetMessage::OwnerChange);
    owner.U32(holder->NetworkObjectId());
    owner.U32(clientId);
    owner.U32(holder->ownershipEpoch() + 1);
    owner.Vec3({0, 0.75f, 0});
    owner.Quat({0, 0, 0, 1});
    owner.Vec3({1, 1, 1});
    Record(b, true, owner.bytes());
    Record(b, true, Pose(holder->NetworkObjectId(), holder->ownershipEpoch() + 1, 0.5f));
    Engine::NetWriter parent = Message(NetMessage::Parent);
    parent.U32(avatar->NetworkObjectId());
    parent.U32(holder->NetworkObjectId());
    parent.Vec3({0, 0, 0});
    parent.Quat({0, 0, 0, 1});
    parent.Vec3({1, 1, 1});
    Record(b, true, parent.bytes());
}

// The table holder goes and a new one comes under another id.
void DespawnAndRespawn(std::vector<uint8_t>& b, Engine::NetworkObject* holder) {
    using Engine::NetMessage;
    Engine::NetWriter despawn = Message(NetMessage::Despawn);
    despawn.U32(holder->NetworkObjectId());
    despawn.U8(1);
    Record(b, true, despawn.bytes());
    Engine::NetWriter spawn = Message(NetMessage::Spawn);
    spawn.U32(900);
    spawn.U32(0);
    spawn.U32(0);
    spawn.U8(1);
    spawn.U32(1); // the first network template: a table holder
    spawn.U32(0);
    spawn.Vec3({0, 0, 0});
    spawn.Quat({0, 0, 0, 1});
    spawn.Vec3({1, 1, 1});
    spawn.U16(static_cast<uint16_t>(holder->NetworkBehaviours().size()));
    for (size_t i = 0; i < holder->NetworkBehaviours().size(); ++i)
        spawn.U16(0);
    Record(b, true, spawn.bytes(), 2);
}

void WriteSeeds(const std::filesystem::path& dir) {
    Session& s = Current();
    Engine::NetworkManager& host = *s.host.manager;
    Engine::NetworkObject* sessionObject = nullptr;
    Engine::NetworkObject* holder = nullptr;
    for (Engine::NetworkObject* o : host.SpawnedObjects()) {
        if (o->sceneObject().name() == "Session")
            sessionObject = o;
        if (o->sceneObject().name() == "TableHolder")
            holder = o;
    }
    Engine::NetworkObject* avatar = host.PlayerObject(s.clientId);
    if (!sessionObject || !holder || !avatar)
        SessionPeer::Fail("the session has no session object, table holder or client avatar");
    using Engine::NetMessage;
    const uint32_t sid = sessionObject->NetworkObjectId();
    const uint16_t requester = BehaviourIndex<Networking::ChangeOwnershipRequester>(*sessionObject);
    const uint16_t builder = BehaviourIndex<SceneBuilder>(*sessionObject);
    const uint16_t painter = BehaviourIndex<Networking::PlayerPainter>(*avatar);
    Engine::NetWriter clientType;
    clientType.Raw(static_cast<int32_t>(2));

    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    auto add = [&](std::string name, auto build) {
        std::vector<uint8_t> bytes;
        build(bytes);
        seeds.emplace_back(std::move(name), std::move(bytes));
    };
    add("ownership_then_poses", [&](std::vector<uint8_t>& b) {
        Record(b, false, Rpc(NetMessage::ServerRpc, sid, requester, 4164300292u), 2);
        Record(b, false, Pose(holder->NetworkObjectId(), holder->ownershipEpoch() + 1, 0.3f));
        Record(b, false, Pose(avatar->NetworkObjectId(), avatar->ownershipEpoch(), 0.1f));
    });
    add("reset", [&](std::vector<uint8_t>& b) {
        Record(b, false, Rpc(NetMessage::ServerRpc, sid, builder, 3784335212u), 3);
    });
    add("player_type_and_paint", [&](std::vector<uint8_t>& b) {
        Record(
            b, false,
            Rpc(NetMessage::ServerRpc, avatar->NetworkObjectId(), painter, 516985854u, clientType.bytes()));
        Record(b, true, Rpc(NetMessage::ClientRpc, avatar->NetworkObjectId(), painter, 669359879u));
    });
    add("server_moves_and_gives",
        [&](std::vector<uint8_t>& b) { ServerMovesAndGives(b, holder, avatar, s.clientId); });
    add("despawn_and_respawn", [&](std::vector<uint8_t>& b) { DespawnAndRespawn(b, holder); });
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds)
        Fuzz::WriteFile(dir / name, Fuzz::AsText(bytes.data(), bytes.size()));
    std::printf("session_packets: wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    if (std::getenv("LUMORA_FUZZ_VERBOSE")) // replaying an input: what the peers logged
        Engine::Log::SetConsoleEnabled(true);
    if (const char* dir = std::getenv("LUMORA_FUZZ_WRITE_SEEDS")) {
        try {
            WriteSeeds(dir);
        } catch (const std::exception& e) {
            Fuzz::Unexpected("session_packets", e);
        }
        EndSession();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Session& s = Current();
        size_t at = 0;
        while (at + 3 <= size) {
            const uint8_t control = data[at];
            size_t length = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
            at += 3;
            length = std::min(length, size - at);
            std::vector<uint8_t> packet(data + at, data + at + length);
            at += length;
            const bool toClient = (control & 1) != 0;
            const bool reliable = (control & 2) != 0;
            if (toClient)
                s.client.transport->Deliver(Engine::NetworkManager::ServerClientId, std::move(packet),
                                            reliable);
            else
                s.host.transport->Deliver(s.clientId, std::move(packet), reliable);
            for (int frame = 0; frame < ((control >> 2) & 3); ++frame)
                s.Step();
        }
        s.Step();
        if (!s.Running())
            SessionPeer::Fail("the session stopped: a packet from a peer ended it");
    } catch (const std::exception& e) {
        Fuzz::Unexpected("session_packets", e);
    }
    return 0;
}
