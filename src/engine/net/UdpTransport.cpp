/*
 * Carries packets over UDP through one ENet host, as a server with numbered clients or as a client
 * whose only peer is 0. Starting creates the host, and the owner must then keep calling Poll,
 * which both drives ENet and returns at most one event per call. While ENet is serviced, each
 * arriving datagram also passes through InspectDatagram, which records when a peer was last heard;
 * Poll uses those times to drop silent peers. A null host means the transport is stopped.
 */
#include "engine/net/UdpTransport.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <mutex>

namespace Engine {

namespace {
// ENet is initialised once per process, however many transports start, and its cleanup is
// registered only if that succeeded.
void EnsureEnet() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() == 0)
            std::atexit(enet_deinitialize);
    });
}
// The id is stored in the pointer value itself, so nothing is allocated or freed. A peer whose
// data is null reads as 0, which is what a client uses for its server.
uint32_t PeerId(const ENetPeer* peer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
}

// ENet's intercept hook has no user pointer: the transport servicing its host on this thread.
thread_local UdpTransport* t_servicing = nullptr;

// Marks the transport for the length of a scope and then restores the previous one, so nested
// servicing on one thread unwinds correctly.
struct Servicing {
    explicit Servicing(UdpTransport* t) : previous(t_servicing) { t_servicing = t; }
    ~Servicing() { t_servicing = previous; }
    UdpTransport* previous;
};

int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
    if (t_servicing)
        t_servicing->InspectDatagram(host->receivedData, host->receivedDataLength);
    return 0; // ENet handles the datagram as usual (and refuses the oversized fragment itself)
}

// Pings at most a quarter of the timeout apart, so that a live peer is always heard from in time.
enet_uint32 PingIntervalMs(float timeoutSeconds) {
    // Seconds times 250 is a quarter of the timeout in milliseconds: 1 s gives 250, while 10 s
    // gives 2500 and is cut to ENet's default interval of 500.
    auto quarter = static_cast<enet_uint32>(timeoutSeconds * 250);
    return std::clamp<enet_uint32>(quarter, 20, ENET_PEER_PING_INTERVAL);
}
} // namespace

void UdpTransport::Describe(TypeBuilder<UdpTransport>& t) {
    t.Name("Engine.UdpTransport");
    t.Field("address", &UdpTransport::_address);
    t.Field("port", &UdpTransport::_port);
    t.Field("serverListenAddress", &UdpTransport::_listenAddress);
    t.Field("timeoutSeconds", &UdpTransport::_timeoutSeconds, AtLeast(0.1));
    t.Field("shutdownGraceSeconds", &UdpTransport::_shutdownGrace, AtLeast(0));
    t.Field("maxClients", &UdpTransport::_maxClients, AtLeast(1));
    t.Field("maxPacketBytes", &UdpTransport::_maxPacketBytes, AtLeast(1024));
}

// Destroys the host at once, without the disconnect messages and the waiting that Shutdown does.
UdpTransport::~UdpTransport() {
    if (_host) {
        enet_host_destroy(_host);
        _host = nullptr;
    }
}

void UdpTransport::SetConnectionData(std::string address, uint16_t port, std::string listenAddress) {
    _address = std::move(address);
    _port = port;
    _listenAddress = std::move(listenAddress);
}

// Accepts only numeric addresses and the word localhost, so starting never waits for a name
// lookup. On failure the output is left untouched.
bool UdpTransport::Resolve(const std::string& text, const char* field, uint32_t& host) const {
    ENetAddress a{};
    // The conditional yields a temporary string in both cases, and binding it to a const reference
    // keeps it alive until the function returns.
    const std::string& numeric = text == "localhost" ? std::string("127.0.0.1") : text;
    if (enet_address_set_host_ip(&a, numeric.c_str()) != 0) {
        Log::Error("UdpTransport on '{0}': {1} '{2}' is not an IPv4 address; set it to dotted form such as "
                   "127.0.0.1",
                   sceneObject().Path(), field, text);
        return false;
    }
    host = a.host;
    return true;
}

bool UdpTransport::StartServer() {
    EnsureEnet();
    ENetAddress a{};
    if (!Resolve(_listenAddress, "serverListenAddress", a.host))
        return false;
    a.port = _port;
    // The client limit is ENet's number of peer slots. There is one channel, and the two zeros
    // leave bandwidth unlimited.
    _host = enet_host_create(&a, static_cast<size_t>(_maxClients), 1, 0, 0);
    if (!_host) {
        Log::Error("UdpTransport on '{0}': cannot listen on {1}:{2} (is the port in use?)",
                   sceneObject().Path(), _listenAddress, _port);
        return false;
    }
    _host->maximumPacketSize = static_cast<size_t>(_maxPacketBytes);
    _host->intercept = Intercept;
    _oversizedFrom.clear();
    ENetAddress bound{};
    // With port 0 the system picks a free one, so the real port is read back from the socket.
    enet_socket_get_address(_host->socket, &bound);
    _boundPort = bound.port;
    _isServer = true;
    // Client ids start at 1 because 0 stands for the server side. Each new connection takes the
    // next number, not one freed by a departed client.
    _nextPeer = 1;
    return true;
}

bool UdpTransport::StartClient() {
    EnsureEnet();
    ENetAddress a{};
    if (!Resolve(_address, "address", a.host))
        return false;
    a.port = _port;
    // A null address makes a host that accepts no incoming connections; its single slot is for the
    // server.
    _host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!_host) {
        Log::Error("UdpTransport on '{0}': cannot open a UDP socket", sceneObject().Path());
        return false;
    }
    _host->maximumPacketSize = static_cast<size_t>(_maxPacketBytes);
    _host->intercept = Intercept;
    _oversizedFrom.clear();
    // This only begins the connection. Success here means the attempt is under way; the outcome
    // arrives later as an event from Poll.
    ENetPeer* peer = enet_host_connect(_host, &a, 1, 0);
    if (!peer) {
        Log::Error("UdpTransport on '{0}': cannot connect to {1}:{2}", sceneObject().Path(), _address, _port);
        enet_host_destroy(_host);
        _host = nullptr;
        return false;
    }
    Configure(peer);
    peer->data = nullptr;
    // Registered before the connection completes so that InspectDatagram recognises the server's
    // first datagrams.
    _peers[0] = peer;
    _isServer = false;
    return true;
}

// Queues bytes as if they had arrived from a known peer. Poll hands them out ahead of network
// traffic, and an unknown peer or a stopped transport gives false.
bool UdpTransport::Deliver(uint32_t peer, std::vector<uint8_t> bytes, bool reliable) {
    if (!_host || !_peers.count(peer))
        return false;
    _delivered.push_back(Event{Event::Type::Receive, peer, std::move(bytes), reliable});
    return true;
}

bool UdpTransport::Poll(Event& out) {
    if (!_host)
        return false;
    // At most one queued packet is taken per call. If its peer has gone, the packet is discarded
    // and the call goes on to the network.
    if (!_delivered.empty()) {
        // A peer that went since is gone for its packets too.
        Event next = std::move(_delivered.front());
        _delivered.pop_front();
        if (_peers.count(next.peer)) {
            out = std::move(next);
            return true;
        }
    }
    ENetEvent e;
    // Must be in place before the host is serviced, or Intercept finds no transport and no peer's
    // last-heard time is updated.
    Servicing servicing(this);
    // Timeout 0: takes what has arrived and returns, so a frame never waits on the network.
    if (enet_host_service(_host, &e, 0) <= 0)
        return TimedOut(out); // only once all that arrived is in: a slow frame is no silent peer
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        uint32_t id = 0;
        if (_isServer) {
            id = _nextPeer++;
            e.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
            Configure(e.peer);
            _peers[id] = e.peer;
            // Starts the clock at the connection itself; without an entry, TimedOut would skip a
            // client that never sends anything more.
            _heard[id] = enet_time_get();
        }
        out = Event{Event::Type::Connect, id, {}};
        return true;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        // The peer is forgotten before the event is returned, so a Send made while handling it
        // does nothing.
        uint32_t id = PeerId(e.peer);
        _peers.erase(id);
        _heard.erase(id);
        out = Event{Event::Type::Disconnect, id, {}};
        return true;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        out.type = Event::Type::Receive;
        out.peer = PeerId(e.peer);
        // The bytes are copied out because the packet is destroyed just below; a receive event
        // leaves its packet to the caller to free.
        out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        out.reliable = (e.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        enet_packet_destroy(e.packet);
        return true;
    }
    default:
        return false;
    }
}

void UdpTransport::Configure(ENetPeer* peer) const {
    // ENet's own timeout stays as a backstop; TimedOut drops a silent peer first, on time.
    auto ms = static_cast<enet_uint32>(_timeoutSeconds * 1000);
    // Zero keeps ENet's default retry limit. With minimum and maximum equal, elapsed time alone
    // decides: 10 s becomes 10000 for both.
    enet_peer_timeout(peer, 0, ms, ms);
    enet_peer_ping_interval(peer, PingIntervalMs(_timeoutSeconds));
}

// ENet notices a silent peer only when a retransmission falls due, and the retransmissions back off: a
// peer went up to twice the timeout unnoticed. Here a connected peer is dropped once nothing has come from
// it for the timeout.
bool UdpTransport::TimedOut(Event& out) {
    auto limit = static_cast<enet_uint32>(_timeoutSeconds * 1000);
    enet_uint32 now = enet_time_get();
    for (auto it = _peers.begin(); it != _peers.end(); ++it) {
        ENetPeer* peer = it->second;
        // The id and the peer pointer are copied out first, since the erase below invalidates the
        // iterator.
        uint32_t id = it->first;
        auto heard = _heard.find(id);
        // Peers still connecting or already disconnecting are left to ENet. With a 10 s timeout, a
        // peer last heard at 4000 ms is kept at 13999 and dropped at 14000.
        if (peer->state != ENET_PEER_STATE_CONNECTED || heard == _heard.end() ||
            ENET_TIME_DIFFERENCE(now, heard->second) < limit)
            continue;
        _peers.erase(it);
        _heard.erase(id);
        // ENet raises no event of its own for an immediate disconnect, so one is built here. The
        // function returns after one peer; a later Poll finds the next.
        enet_peer_disconnect_now(peer, 0);
        out = Event{Event::Type::Disconnect, id, {}};
        return true;
    }
    return false;
}

// Walks the raw ENet datagram before ENet handles it, to note that the peer is alive and to warn
// about oversized packets. It changes nothing in the datagram.
void UdpTransport::InspectDatagram(const uint8_t* data, size_t size) {
    if (size < sizeof(enet_uint16))
        return;
    enet_uint16 peerField = ENET_NET_TO_HOST_16(*reinterpret_cast<const enet_uint16*>(data));
    // The header is four bytes when it carries a sent time and two when it does not; commands
    // start right after it.
    size_t pos = (peerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                   : sizeof(enet_uint16);
    if (peerField & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
        return; // never enabled here; ENet refuses it
    // The same 16 bits hold flags and a session number, so those are masked off to leave the slot
    // index.
    enet_uint16 index = peerField & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (index >= _host->peerCount)
        return; // a connect: no fragments yet
    ENetPeer* peer = &_host->peers[index];
    uint32_t id = _isServer ? PeerId(peer) : 0;
    auto known = _peers.find(id);
    if (known == _peers.end() || known->second != peer)
        return; // still connecting, or a slot that went
    // Any datagram from a known peer counts, including bare pings and acknowledgements, so an idle
    // but live connection is not dropped.
    _heard[id] = enet_time_get();
    while (pos + sizeof(ENetProtocolCommandHeader) <= size) {
        ENetProtocol command;
        uint8_t number = data[pos] & ENET_PROTOCOL_COMMAND_MASK;
        size_t length = enet_protocol_command_size(number);
        // An unknown command has length 0, and without a length the next command cannot be found,
        // so the walk ends. A truncated command ends it too.
        if (length == 0 || pos + length > size)
            return;
        // Commands may start at any byte offset, so the bytes are copied into an aligned structure
        // before fields are read.
        std::memcpy(&command, data + pos, length);
        pos += length;
        switch (number) {
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: {
            enet_uint32 total = ENET_NET_TO_HOST_32(command.sendFragment.totalLength);
            // Each fragment states the full packet length, so the first one is enough to judge it.
            // The insert succeeds once per peer, which limits the warning to one until the set is
            // cleared by a start or shutdown.
            if (total > static_cast<enet_uint32>(_maxPacketBytes) && _oversizedFrom.insert(id).second)
                Log::Warning("UdpTransport on '{0}': dropped a {1}-byte packet from {2} ({3}): over the "
                             "{4}-byte limit; further ones from it are dropped without a line",
                             sceneObject().Path(), total, _isServer ? "client " + std::to_string(id) : "the server",
                             PeerAddress(id), _maxPacketBytes);
            // The payload follows the command and must be skipped to reach the next one. A length
            // pointing past the end simply fails the loop condition.
            pos += ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
            break;
        }
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            pos += ENET_NET_TO_HOST_16(command.sendReliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            pos += ENET_NET_TO_HOST_16(command.sendUnreliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            pos += ENET_NET_TO_HOST_16(command.sendUnsequenced.dataLength);
            break;
        // The remaining commands carry no payload, so their fixed size already leads to the next
        // one.
        default:
            break;
        }
    }
}

// Sending to an absent peer is silently ignored, whereas an oversized message is logged and
// dropped.
void UdpTransport::Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable) {
    auto it = _peers.find(peer);
    if (!_host || it == _peers.end())
        return;
    if (bytes.size() > static_cast<size_t>(_maxPacketBytes)) {
        Log::Error("UdpTransport on '{0}': a {1}-byte message to {2} is over the {3}-byte packet limit that "
                   "every peer keeps; not sent",
                   sceneObject().Path(), bytes.size(), PeerAddress(peer), _maxPacketBytes);
        return;
    }
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once it is queued successfully; on failure it still belongs to this
    // function and must be freed.
    if (enet_peer_send(it->second, 0, packet) != 0)
        enet_packet_destroy(packet);
}

void UdpTransport::Flush() {
    if (_host)
        enet_host_flush(_host);
}

uint64_t UdpTransport::sentBytes() const {
    return _host ? _host->totalSentData : 0;
}

// Lets packets already queued go out first. The peer stays registered until Poll reports its
// disconnect.
void UdpTransport::DisconnectPeer(uint32_t peer) {
    auto it = _peers.find(peer);
    if (it != _peers.end())
        enet_peer_disconnect_later(it->second, 0);
}

std::string UdpTransport::PeerAddress(uint32_t peer) const {
    auto it = _peers.find(peer);
    if (it == _peers.end())
        return "gone";
    char text[64] = "?";
    enet_address_get_host_ip(&it->second->address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(it->second->address.port);
}

// Blocks for at most about the grace time while queued packets and disconnects are delivered.
// Events in this phase are consumed here and not reported, and a stopped transport returns at
// once.
void UdpTransport::Shutdown() {
    if (!_host)
        return;
    for (auto& [id, peer] : _peers)
        enet_peer_disconnect_later(peer, 0);
    enet_host_flush(_host);
    // Short slices until every peer has acknowledged what was queued and the disconnect, or the grace ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(_shutdownGrace);
    ENetEvent e;
    Servicing servicing(this);
    while (!_peers.empty() && std::chrono::steady_clock::now() < deadline) {
        // Waits up to 5 ms for traffic, so the loop neither spins nor overruns the deadline by
        // much.
        int r = enet_host_service(_host, &e, 5);
        if (r <= 0)
            continue;
        // Late packets are unwanted but must still be freed, and a client that connects now is
        // reset because it was never given an id.
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        else if (e.type == ENET_EVENT_TYPE_DISCONNECT)
            _peers.erase(PeerId(e.peer));
        else if (e.type == ENET_EVENT_TYPE_CONNECT)
            enet_peer_reset(e.peer);
    }
    enet_host_flush(_host);
    enet_host_destroy(_host); // resets the peers still there
    _host = nullptr;
    // The stored pointers refer to peers inside the destroyed host, so the maps are emptied before
    // another start.
    _peers.clear();
    _delivered.clear();
    _heard.clear();
    _oversizedFrom.clear();
    _boundPort = 0;
}

} // namespace Engine
