#pragma once

#include <sys/socket.h>

#include <vector>

namespace Nubix {

// Paho opens and owns its socket and has no option for TCP_NODELAY. Without it Nagle's algorithm holds
// back the first small publish after each keep-alive ping until the broker's delayed ACK comes (about
// 40 ms). So the link finds the socket itself: before a connect it notes this process's TCP sockets
// whose peer port is the broker's (descriptor plus local address, from /proc/self/fd, getpeername and
// getsockname); after the connect, the socket to the broker that was not there before is the client's.
// Another client of this process connecting to the same port at the same moment may be caught too;
// switching Nagle off on its socket does it no harm.
class TcpSockets {
public:
    // One TCP socket of this process: its descriptor and local address (a reused descriptor differs).
    struct SocketKey {
        int fd;
        sockaddr_storage local;
        socklen_t localSize;
        bool operator==(const SocketKey& other) const;
    };

    // This process's TCP sockets whose peer port is `port`.
    static std::vector<SocketKey> SocketsToPort(int port);
    // Switches Nagle off on the sockets to `port` that are not in `before`; false if there was none.
    // A descriptor closed and reused between the scan and the call at worst gets the option too.
    // `found`, if given, receives their descriptors.
    static bool SetNoDelayOnNewSockets(int port, const std::vector<SocketKey>& before,
                                       std::vector<int>* found = nullptr);
    // Switches Nagle's algorithm off (`on`) or back on for `fd`. Switching it off sends whatever Nagle
    // holds back at once.
    static bool SetNoDelay(int fd, bool on);
};

} // namespace Nubix
