/*
 * Passes datagrams between a client and a server through two non-blocking loopback sockets. Pump
 * drains both: client data goes straight on to the server, while replies queue in _held. Release
 * later sends them to the address Pump last saw a client datagram come from, so nothing is
 * released before the client has spoken.
 */
#include "DatagramRelay.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace SessionTesting {
namespace {

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. On
// failure the result is -1 and port is 0.
int OpenLoopback(uint16_t& port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (s >= 0 && (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                   ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)) {
        ::close(s);
        s = -1;
    }
    port = s >= 0 ? ntohs(a.sin_port) : 0;
    return s;
}

} // namespace

DatagramRelay::DatagramRelay(uint16_t serverPort) {
    uint16_t unused = 0;
    _clientSide = OpenLoopback(_port);
    _serverSide = OpenLoopback(unused);
    _server.sin_family = AF_INET;
    _server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _server.sin_port = htons(serverPort);
}

DatagramRelay::~DatagramRelay() {
    for (int s : {_clientSide, _serverSide})
        if (s >= 0)
            ::close(s);
}

void DatagramRelay::Pump() {
    if (!ok())
        return;
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
    std::array<uint8_t, 65536> buffer{};
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(_clientSide, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            break;
        _client = from;
        _knowsClient = true;
        ::sendto(_serverSide, buffer.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&_server),
                 sizeof _server);
    }
    for (;;) {
        ssize_t n = ::recv(_serverSide, buffer.data(), buffer.size(), 0);
        if (n < 0)
            break;
        _held.emplace_back(buffer.begin(), buffer.begin() + n);
    }
}

void DatagramRelay::Release(int count) {
    // A negative count moves away from zero, so the empty queue ends the loop: with three held, -1
    // runs to -4 and all three go.
    for (; count != 0 && !_held.empty() && _knowsClient; --count) {
        const std::vector<uint8_t>& datagram = _held.front();
        ::sendto(_clientSide, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&_client),
                 sizeof _client);
        _held.pop_front();
    }
}

} // namespace SessionTesting
