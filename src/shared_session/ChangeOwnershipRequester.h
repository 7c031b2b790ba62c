#pragma once

#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkBehaviour.h"

#include <cstdint>

namespace Networking {

// Lets a peer take the shared table: the server gives every networked object of the table holder (its
// own included) to the peer that asked last.
class ChangeOwnershipRequester : public Engine::NetworkBehaviour {
public:
    static constexpr uint32_t RequestOwnershipServerRpcId = 4164300292u;

    ChangeOwnershipRequester();

    // Sends RequestOwnershipServerRpc.
    void RequestOwnership();

    static void Describe(Engine::TypeBuilder<ChangeOwnershipRequester>& t);

private:
    void GiveTableTo(uint32_t clientId);
};

} // namespace Networking
