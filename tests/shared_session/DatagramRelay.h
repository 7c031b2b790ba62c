#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace SessionTesting {

// A UDP relay on 127.0.0.1 between one client and a server, for links slower than loopback: what the
// client sends goes on at the next Pump, what the server sends waits in the relay until Release lets it
// through. Releasing one datagram per client frame models a link whose datagrams arrive in different
// frames, as jitter or a lost and resent datagram does. Single-threaded; the test pumps it between frames.
class DatagramRelay {
public:
    explicit DatagramRelay(uint16_t serverPort);
    ~DatagramRelay();
    DatagramRelay(const DatagramRelay&) = delete;
    DatagramRelay& operator=(const DatagramRelay&) = delete;

    bool ok() const { return _clientSide >= 0 && _serverSide >= 0; }
    // Where the client connects.
    uint16_t port() const { return _port; }
    // Forwards what the client sent; what the server sent joins the hold.
    void Pump();
    // Sends up to `count` held datagrams to the client, oldest first (all of them when negative).
    void Release(int count = -1);
    size_t held() const { return _held.size(); }

private:
    int _clientSide = -1; // bound to `port`, talks to the client
    int _serverSide = -1; // its own port, talks to the server
    uint16_t _port = 0;
    sockaddr_in _server{};
    sockaddr_in _client{};
    bool _knowsClient = false;
    std::deque<std::vector<uint8_t>> _held;
};

} // namespace SessionTesting
