#pragma once

#include <string>

namespace Nubix {

class MqttError;

// Turns a failed connect into the reason a user can act on, and tells a refusal that no retry can cure
// without a change of settings (login, TLS, an unknown name) from one that the next attempt may not meet.
class ConnectFailure {
public:
    struct Reason {
        std::string text;
        // The settings must change: logged once as an error, not at every retry.
        bool settings = false;
    };
    // The name resolution's complaint about `host`, empty if it resolves (or is an address).
    static std::string ResolveError(const std::string& host);
    // A plain TCP connect to host:port succeeds within half a second.
    static bool Accepts(const std::string& host, int port);
    using Resolver = std::string (*)(const std::string& host);
    // The reason for a connect to host:port that failed with `error`; tls: the connect was over TLS, and
    // tlsError what the TLS library said during the handshake. Tests pass a resolver that asks no name
    // server.
    static Reason Describe(const MqttError& error, const std::string& host, int port, bool tls,
                           const std::string& tlsError, Resolver resolve = &ResolveError);
};

} // namespace Nubix
