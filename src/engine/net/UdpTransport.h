#pragma once

#include "engine/core/objects/Component.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace Engine {

// The UDP transport of a network manager (on the same object): connection data and the ENet host.
// Polled from the manager's runtime services, never blocking beyond the shutdown's bounded drain.
//
// Addresses are dotted IPv4 text ("localhost" means 127.0.0.1); host names are not resolved. A peer that
// stays silent is dropped `timeoutSeconds` after its last packet (3 s by default), noticed by the first
// poll after that. A packet larger than `maxPacketBytes` is refused by ENet before it is assembled, and
// logged once per peer.
class UdpTransport : public Component {
public:
    static void Describe(TypeBuilder<UdpTransport>& t);
    ~UdpTransport() override;

    // Connection data: the server a client connects to, the port, and the address the server listens on.
    const std::string& address() const { return _address; }
    uint16_t port() const { return _port; }
    const std::string& serverListenAddress() const { return _listenAddress; }
    void SetConnectionData(std::string address, uint16_t port, std::string listenAddress = "0.0.0.0");
    void SetAddress(std::string address) { _address = std::move(address); }
    void SetPort(uint16_t port) { _port = port; }
    float timeoutSeconds() const { return _timeoutSeconds; }
    void SetTimeoutSeconds(float seconds) { _timeoutSeconds = seconds; }
    // The largest packet taken or sent, in bytes: a little above the largest message the session makes.
    static constexpr int DefaultMaxPacketBytes = 64 * 1024;
    int maxPacketBytes() const { return _maxPacketBytes; }
    float shutdownGraceSeconds() const { return _shutdownGrace; }
    void SetShutdownGraceSeconds(float seconds) { _shutdownGrace = seconds; }

    struct Event {
        enum class Type { Connect, Disconnect, Receive } type = Type::Receive;
        uint32_t peer = 0; // the client id on a server; 0 (the server) on a client
        std::vector<uint8_t> data;
        bool reliable = true;
    };

    bool StartServer();
    bool StartClient();
    bool running() const { return _host != nullptr; }
    bool isServer() const { return _isServer; }
    // The port the server listens on (the chosen one when `port` was 0).
    uint16_t boundPort() const { return _boundPort; }
    // The next event, without waiting; false when there is none.
    bool Poll(Event& out);
    // Hands the next Poll a packet from a connected peer as if it had come off the wire, ahead of what ENet
    // holds: tests and fuzzing feed raw bytes without a socket of their own. False (and nothing queued)
    // when the transport is stopped or the peer is not connected.
    bool Deliver(uint32_t peer, std::vector<uint8_t> bytes, bool reliable);
    void Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable);
    void Flush();
    void DisconnectPeer(uint32_t peer);
    // UDP payload bytes sent since the start (ENet's headers, acknowledgements and pings included): what a
    // session costs on the wire.
    uint64_t sentBytes() const;
    // "127.0.0.1:50123", for messages.
    std::string PeerAddress(uint32_t peer) const;
    // Sends what is queued, asks every peer to disconnect once it has it, waits for them at most
    // shutdownGraceSeconds, then closes.
    void Shutdown();

    // ENet's raw datagram hook (internal): notes a fragment announcing a packet over the limit.
    void InspectDatagram(const uint8_t* data, size_t size);

private:
    bool Resolve(const std::string& text, const char* field, uint32_t& host) const;
    std::string _address = "127.0.0.1";
    uint16_t _port = 7777;
    std::string _listenAddress = "0.0.0.0";
    float _timeoutSeconds = 3;
    float _shutdownGrace = 0.5f;
    int _maxClients = 64;
    _ENetHost* _host = nullptr;
    bool _isServer = false;
    uint16_t _boundPort = 0;
    uint32_t _nextPeer = 1;
    std::map<uint32_t, _ENetPeer*> _peers;
    // Peers an oversized packet was logged for; later ones from them are dropped quietly.
    std::set<uint32_t> _oversizedFrom;
    // When a datagram last came from each connected peer (ENet's clock, ms).
    std::map<uint32_t, uint32_t> _heard;
    int _maxPacketBytes = DefaultMaxPacketBytes;
    bool TimedOut(Event& out);
    void Configure(_ENetPeer* peer) const;
    std::deque<Event> _delivered;
};

} // namespace Engine
