#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Utils {

// The local machine's addresses as the system resolver gives them.
class NetworkingUtils {
public:
    struct ResolvedAddress {
        bool ipv4 = false;
        std::string text; // dotted for IPv4
    };
    using Resolver = std::function<std::vector<ResolvedAddress>()>;

    // The first IPv4 address that the local host name resolves to, in the resolver's order. Throws
    // Engine::EngineError "No network adapters with an IPv4 address in the system!" when there is none.
    static std::string GetLocalIPAddress();

    // The first IPv4 entry of `addresses`; the same error when there is none.
    static std::string FirstIPv4(const std::vector<ResolvedAddress>& addresses);

    // The local host name resolved by the system (getaddrinfo, in its order); empty when it fails.
    static std::vector<ResolvedAddress> ResolveLocalHost();

    // Replaces the system resolver (null: back to it). Tests give a fixed list so that no lookup leaves
    // the machine.
    static void SetResolver(Resolver resolver);
};

} // namespace Utils
