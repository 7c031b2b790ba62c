#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace LinkTest {

// A loopback port held by this test so no other test's broker can take it: closed (connections are
// refused at once) or silent (connections are accepted by the kernel and never answered).
class LoopbackPort {
public:
    enum class Mode { Closed, Silent };

    explicit LoopbackPort(Mode mode) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0)
            throw std::runtime_error("LoopbackPort: socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("LoopbackPort: bind failed");
        if (mode == Mode::Silent && ::listen(_fd, 16) != 0)
            throw std::runtime_error("LoopbackPort: listen failed");
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~LoopbackPort() { ::close(_fd); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int Port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

} // namespace LinkTest
