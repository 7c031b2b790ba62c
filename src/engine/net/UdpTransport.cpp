/*
 * Wraps one ENet host as either a server with many peers or a client with a single one.
 * StartServer or StartClient opens the host, Poll turns ENet's events into the transport's own,
 * and Shutdown drains and closes it. The _peers map is the shared record of who can be reached:
 * Send, Deliver and PeerAddress look peers up there, and disconnect events remove them. Ids travel
 * in each ENet peer's data pointer, which links an incoming event back to the map.
 */
#include "engine/net/UdpTransport.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace Engine {

namespace {
// ENet is initialised once per process, however many transports start. The matching cleanup is
// registered only if that succeeded.
void EnsureEnet() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() == 0)
            std::atexit(enet_deinitialize);
    });
}
// The id is stored in the pointer value itself, not in memory it points to. A null pointer
// therefore reads as 0, the server's id on a client.
uint32_t PeerId(const ENetPeer* peer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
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
}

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

bool UdpTransport::Resolve(const std::string& text, const char* field, uint32_t& host) const {
    ENetAddress a{};
    // ENet's numeric parser does not take names, so localhost is swapped for its address here; the
    // error below still shows the text as configured.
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
    // One channel, and no bandwidth limit in either direction. Send uses channel 0 to match.
    _host = enet_host_create(&a, static_cast<size_t>(_maxClients), 1, 0, 0);
    if (!_host) {
        Log::Error("UdpTransport on '{0}': cannot listen on {1}:{2} (is the port in use?)",
                   sceneObject().Path(), _listenAddress, _port);
        return false;
    }
    // Asks the socket rather than copying _port: with port 0 the system picks a free one, known
    // only after binding.
    ENetAddress bound{};
    enet_socket_get_address(_host->socket, &bound);
    _boundPort = bound.port;
    _isServer = true;
    // Client ids start at 1 because 0 stands for the server.
    _nextPeer = 1;
    return true;
}

bool UdpTransport::StartClient() {
    EnsureEnet();
    ENetAddress a{};
    if (!Resolve(_address, "address", a.host))
        return false;
    a.port = _port;
    _host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!_host) {
        Log::Error("UdpTransport on '{0}': cannot open a UDP socket", sceneObject().Path());
        return false;
    }
    // This only begins the handshake. The caller learns of success through a Connect event from
    // Poll, although the server is entered in _peers right away.
    ENetPeer* peer = enet_host_connect(_host, &a, 1, 0);
    if (!peer) {
        Log::Error("UdpTransport on '{0}': cannot connect to {1}:{2}", sceneObject().Path(), _address, _port);
        enet_host_destroy(_host);
        _host = nullptr;
        return false;
    }
    // ENet counts in milliseconds, so 3 seconds become 3000. Minimum and maximum are equal, and
    // the 0 keeps ENet's default limit.
    auto ms = static_cast<enet_uint32>(_timeoutSeconds * 1000);
    enet_peer_timeout(peer, 0, ms, ms);
    peer->data = nullptr;
    _peers[0] = peer;
    _isServer = false;
    return true;
}

bool UdpTransport::Deliver(uint32_t peer, std::vector<uint8_t> bytes, bool reliable) {
    if (!_host || !_peers.count(peer))
        return false;
    _delivered.push_back(Event{Event::Type::Receive, peer, std::move(bytes), reliable});
    return true;
}

bool UdpTransport::Poll(Event& out) {
    if (!_host)
        return false;
    // At most one queued packet is taken per call. If its peer has left, it is dropped and the
    // call goes on to ask ENet.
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
    // Timeout 0: takes what has arrived and returns, so a frame never waits on the network.
    if (enet_host_service(_host, &e, 0) <= 0)
        return false;
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        uint32_t id = 0;
        if (_isServer) {
            // Ids count upwards and are not handed out again after a disconnect, so a late
            // reference to a departed client does not hit a newcomer.
            id = _nextPeer++;
            e.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
            auto ms = static_cast<enet_uint32>(_timeoutSeconds * 1000);
            enet_peer_timeout(e.peer, 0, ms, ms);
            _peers[id] = e.peer;
        }
        out = Event{Event::Type::Connect, id, {}};
        return true;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        uint32_t id = PeerId(e.peer);
        // From here on Send ignores this id, and packets still queued by Deliver for it are
        // discarded.
        _peers.erase(id);
        out = Event{Event::Type::Disconnect, id, {}};
        return true;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        out.type = Event::Type::Receive;
        out.peer = PeerId(e.peer);
        // The bytes are copied out because the packet belongs to the receiver of the event and is
        // freed just below.
        out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        out.reliable = (e.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        enet_packet_destroy(e.packet);
        return true;
    }
    default:
        return false;
    }
}

void UdpTransport::Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable) {
    auto it = _peers.find(peer);
    if (!_host || it == _peers.end())
        return;
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet takes over the packet only when the send succeeds; on failure it is still ours to free.
    if (enet_peer_send(it->second, 0, packet) != 0)
        enet_packet_destroy(packet);
}

void UdpTransport::Flush() {
    if (_host)
        enet_host_flush(_host);
}

// The count lives in the host, so it reads 0 once Shutdown has closed it.
uint64_t UdpTransport::sentBytes() const {
    return _host ? _host->totalSentData : 0;
}

void UdpTransport::DisconnectPeer(uint32_t peer) {
    auto it = _peers.find(peer);
    if (it != _peers.end())
        enet_peer_disconnect_later(it->second, 0);
}

std::string UdpTransport::PeerAddress(uint32_t peer) const {
    auto it = _peers.find(peer);
    if (it == _peers.end())
        return "gone";
    // The question mark stays if ENet cannot write the address as text.
    char text[64] = "?";
    enet_address_get_host_ip(&it->second->address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(it->second->address.port);
}

void UdpTransport::Shutdown() {
    if (!_host)
        return;
    for (auto& [id, peer] : _peers)
        enet_peer_disconnect_later(peer, 0);
    enet_host_flush(_host);
    // Short slices until every peer has acknowledged what was queued and the disconnect, or the grace ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(_shutdownGrace);
    ENetEvent e;
    // Each pass waits up to 5 ms, so with the default grace of 0.5 s an idle drain makes roughly
    // 100 passes. It ends early once every peer has confirmed. Events taken here are not reported
    // through Poll.
    while (!_peers.empty() && std::chrono::steady_clock::now() < deadline) {
        int r = enet_host_service(_host, &e, 5);
        if (r <= 0)
            continue;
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
    _peers.clear();
    // Left in place, these packets could surface in a later session whose peers reuse the same
    // ids.
    _delivered.clear();
    _boundPort = 0;
}

} // namespace Engine
