/*
 * Relays bytes between clients on a loopback port picked by the kernel and a server on another
 * port, with one upstream connection per client. The constructor has the socket listening before
 * it starts the thread, so Port() is usable at once; from then on Run() does all the socket work
 * in a poll loop. Other threads steer that loop through atomic flags, which it rereads each round.
 */
#include "support/TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Testing {
namespace {

// Bounds how long an idle or paused loop takes to notice a changed flag.
constexpr int PollMs = 10;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Writes everything; false once the peer is gone.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TcpProxy::TcpProxy(int targetPort) : _targetPort(targetPort) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen < 0)
        throw std::runtime_error(std::string("TcpProxy: socket() failed: ") + std::strerror(errno));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listen, 16) != 0 ||
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since close() may overwrite errno.
        const int err = errno;
        ::close(_listen);
        throw std::runtime_error(std::string("TcpProxy: cannot listen on loopback: ") + std::strerror(err));
    }
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy() {
    // The thread must end before _listen is closed, because Run() polls it. A paused loop checks
    // _stop too, so no Resume() is needed.
    _stop = true;
    _thread.join();
    ::close(_listen);
}

void TcpProxy::Run() {
    // Pairs of (accepted, upstream) sockets; only this thread touches them.
    std::vector<std::pair<int, int>> pairs;
    std::vector<char> buffer(64 * 1024);
    while (!_stop) {
        if (_paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
            continue;
        }
        // The listener is entry 0 and pair i takes entries 1 + 2i and 2 + 2i, so the upstream side
        // of pair 2 is entry 6.
        std::vector<pollfd> fds{{_listen, POLLIN, 0}};
        for (const auto& [a, b] : pairs) {
            fds.push_back({a, POLLIN, 0});
            fds.push_back({b, POLLIN, 0});
        }
        // _paused is read again because Pause() may come during the wait; unread bytes stay in the
        // kernel's buffers for a later round.
        if (::poll(fds.data(), fds.size(), PollMs) <= 0 || _paused)
            continue;
        std::vector<bool> closed(pairs.size(), false);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            for (int side = 0; side < 2 && !closed[i]; ++side) {
                if ((fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const int from = side == 0 ? pairs[i].first : pairs[i].second;
                const int to = side == 0 ? pairs[i].second : pairs[i].first;
                const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
                // End of stream or an error on either side closes both. n is tested first, so the
                // cast never sees a negative value.
                if (n <= 0 || !WriteAll(to, buffer.data(), static_cast<std::size_t>(n)))
                    closed[i] = true;
            }
        }
        // Backwards, so an erase shifts no pair still to be visited and closed[i] keeps matching
        // pairs[i].
        for (std::size_t i = pairs.size(); i-- > 0;) {
            if (closed[i]) {
                ::close(pairs[i].first);
                ::close(pairs[i].second);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // New pairs join after the loops above, since fds and closed are sized for the old ones.
        if ((fds[0].revents & POLLIN) != 0) {
            const int client = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(_targetPort);
            if (upstream < 0 ||
                ::connect(upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                // The server is down: the client sees its connection closed, as it would without us.
                if (upstream >= 0)
                    ::close(upstream);
                ::close(client);
                continue;
            }
            pairs.emplace_back(client, upstream);
            ++_connections;
        }
    }
    for (const auto& [a, b] : pairs) {
        ::close(a);
        ::close(b);
    }
}

} // namespace Testing
