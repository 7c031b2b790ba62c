/*
 * Gives message kinds the names used in log lines; the strings are literals, so the caller frees
 * nothing.
 */
#include "engine/net/NetMessage.h"

namespace Engine {

const char* ToString(NetMessage kind) {
    switch (kind) {
    case NetMessage::Welcome:
        return "Welcome";
    case NetMessage::Spawn:
        return "Spawn";
    case NetMessage::Despawn:
        return "Despawn";
    case NetMessage::OwnerChange:
        return "OwnerChange";
    case NetMessage::Parent:
        return "Parent";
    case NetMessage::Variable:
        return "Variable";
    case NetMessage::ServerRpc:
        return "ServerRpc";
    case NetMessage::ClientRpc:
        return "ClientRpc";
    case NetMessage::Transform:
        return "Transform";
    }
    // Reached by a value cast from a received byte that matches no enumerator.
    return "unknown";
}

} // namespace Engine
