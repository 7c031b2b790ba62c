/*
 * Finds this process's own TCP connections by walking its open descriptors and sets TCP_NODELAY on
 * them. The caller takes a snapshot with SocketsToPort before connecting and passes it to
 * SetNoDelayOnNewSockets afterwards, which scans again and handles only the sockets missing from
 * the snapshot. Nothing is kept between calls, and the descriptors stay owned by whoever opened
 * them.
 */
#include "device_link/TcpSockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Nubix {

namespace {
// Ports are stored in network byte order, hence ntohs. Other families, such as Unix sockets, give
// -1, which matches no real port.
int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}
} // namespace

// Only the first localSize bytes were filled in by the kernel, so only those are compared; the
// sizes must be equal first.
bool TcpSockets::SocketKey::operator==(const SocketKey& other) const {
    return fd == other.fd && localSize == other.localSize &&
           std::memcmp(&local, &other.local, localSize) == 0;
}

std::vector<TcpSockets::SocketKey> TcpSockets::SocketsToPort(int port) {
    std::vector<SocketKey> sockets;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return sockets;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor opendir itself uses for
        // this scan.
        if (end == entry->d_name || *end != '\0' || number == ::dirfd(dir))
            continue;
        const int fd = static_cast<int>(number);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof(peer);
        // getpeername fails for a socket without a peer, such as a listening one, which drops it
        // here.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || PortOf(peer) != port)
            continue;
        int type = 0;
        socklen_t typeSize = sizeof(type);
        // A connected UDP socket has a peer port as well, so the type must be checked separately.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM)
            continue;
        // localSize goes in as the buffer's capacity and getsockname replaces it with the
        // address's real length.
        SocketKey key{fd, {}, sizeof(sockaddr_storage)};
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&key.local), &key.localSize) != 0)
            continue;
        sockets.push_back(key);
    }
    ::closedir(dir);
    return sockets;
}

bool TcpSockets::SetNoDelayOnNewSockets(int port, const std::vector<SocketKey>& before,
                                        std::vector<int>* fds) {
    bool found = false;
    for (const SocketKey& socket : SocketsToPort(port)) {
        if (std::find(before.begin(), before.end(), socket) != before.end())
            continue;
        const int on = 1;
        // A socket that refuses the option is neither counted nor reported, so the result is also
        // false when every attempt failed.
        if (::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0) {
            found = true;
            if (fds != nullptr)
                fds->push_back(socket.fd);
        }
    }
    return found;
}

bool TcpSockets::SetNoDelay(int fd, bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) == 0;
}

} // namespace Nubix
