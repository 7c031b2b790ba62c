#pragma once

#include <cstdint>

namespace Engine {

// The message kinds of the session wire format (README.md describes each body).
enum class NetMessage : uint8_t {
    Welcome = 1,     // server -> client
    Spawn = 2,       // server -> client
    Despawn = 3,     // server -> client
    OwnerChange = 4, // server -> client
    Parent = 5,      // server -> client
    Variable = 6,    // both ways
    ServerRpc = 7,   // client -> server
    ClientRpc = 8,   // server -> client
    Transform = 9,   // both ways
};

// The first byte of every message; a peer drops messages of another version.
inline constexpr uint8_t NetWireVersion = 1;

const char* ToString(NetMessage kind);

} // namespace Engine
