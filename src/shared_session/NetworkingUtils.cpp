/*
 * Finds this machine's own IPv4 address as text. A lookup runs the installed resolver, or the
 * system one when none is installed, and takes the first IPv4 entry of its list. The installed
 * resolver is one static for the whole process, so replacing it changes later lookups everywhere.
 */
#include "shared_session/NetworkingUtils.h"

#include "engine/core/support/Errors.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace Utils {

namespace {

NetworkingUtils::Resolver& CurrentResolver() {
    static NetworkingUtils::Resolver resolver;
    return resolver;
}

} // namespace

std::string NetworkingUtils::GetLocalIPAddress() {
    const Resolver& custom = CurrentResolver();
    return FirstIPv4(custom ? custom() : ResolveLocalHost());
}

std::string NetworkingUtils::FirstIPv4(const std::vector<ResolvedAddress>& addresses) {
    for (const ResolvedAddress& a : addresses)
        if (a.ipv4)
            return a.text;
    // A failed lookup arrives here as an empty list, so it ends in the same error as a machine
    // with IPv6 addresses only.
    throw Engine::EngineError("No network adapters with an IPv4 address in the system!");
}

std::vector<NetworkingUtils::ResolvedAddress> NetworkingUtils::ResolveLocalHost() {
    std::array<char, 256> name{};
    // The array starts zeroed and its last byte is kept out of the call, so the name stays
    // terminated even when all 255 bytes offered are filled.
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address rather than one per socket type
    addrinfo* list = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &list) != 0)
        return {};
    std::vector<ResolvedAddress> out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        std::array<char, INET6_ADDRSTRLEN> text{};
        if (a->ai_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size());
            out.push_back({true, text.data()});
        } else if (a->ai_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text.data(), text.size());
            out.push_back({false, text.data()});
        }
    }
    // The entries hold copies of the text, so the list can go now.
    freeaddrinfo(list);
    return out;
}

void NetworkingUtils::SetResolver(Resolver resolver) {
    CurrentResolver() = std::move(resolver);
}

} // namespace Utils
