/*
 * Lets a test put arbitrary bytes on the wire to a host, past the checks a normal client would
 * make. Service has to be called repeatedly, as the connection only completes while events are
 * being pumped; Message and Rpc build the bytes that Send takes.
 */
#pragma once

#include "engine/net/NetMessage.h"
#include "engine/net/NetWriter.h"

#include <enet/enet.h>

#include <cstdint>
#include <vector>

namespace NetTesting {

// A peer that speaks raw ENet to the host: it sends whatever bytes a case needs.
class BarePeer {
public:
    explicit BarePeer(uint16_t port) {
        // No listening address, one peer and one channel: this end only connects out.
        _host = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        _peer = enet_host_connect(_host, &address, 1, 0);
    }
    ~BarePeer() { enet_host_destroy(_host); }
    void Service() {
        ENetEvent e;
        // A timeout of 0 polls without blocking, and the loop drains whatever is waiting.
        while (_host && enet_host_service(_host, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT)
                disconnected = true;
            // A received packet belongs to the receiver, so it is freed here.
            if (e.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(e.packet);
        }
    }
    void Send(const std::vector<uint8_t>& bytes) {
        // ENet copies the bytes, so the vector may go away after the call.
        enet_peer_send(_peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        // Sends now instead of at the next Service.
        enet_host_flush(_host);
    }
    bool connected = false;
    bool disconnected = false;

private:
    ENetHost* _host;
    ENetPeer* _peer;
};

// The header is the version and then the kind; a test passes another version to have it refused.
inline Engine::NetWriter Message(uint8_t kind, uint8_t version = Engine::NetWireVersion) {
    Engine::NetWriter w;
    w.U8(version);
    w.U8(kind);
    return w;
}
inline std::vector<uint8_t> Rpc(uint32_t object, uint16_t behaviour, uint32_t rpc,
                                std::vector<uint8_t> args = {}) {
    Engine::NetWriter w = Message(static_cast<uint8_t>(Engine::NetMessage::ServerRpc));
    w.U32(object);
    w.U16(behaviour);
    w.U32(rpc);
    w.Bytes(args);
    return w.bytes();
}
} // namespace NetTesting
