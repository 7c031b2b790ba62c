#pragma once

#include <string>

namespace Nubix {

class MqttError;

// Turns a failed connect into the reason a user can act on, and tells which failures are the same
// cause again (so the link warns once for a run of them, not at every retry).
class ConnectFailure {
public:
    // The name resolution's complaint about `host`, empty if it resolves (or is an address).
    static std::string ResolveError(const std::string& host);
    using Resolver = std::string (*)(const std::string& host);
    // The reason for a connect to `host` that failed with `error`; tests pass a resolver that asks no
    // name server.
    static std::string Describe(const MqttError& error, const std::string& host, Resolver resolve = &ResolveError);
};

} // namespace Nubix
