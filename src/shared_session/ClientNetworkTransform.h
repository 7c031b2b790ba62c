#pragma once

#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkTransform.h"

namespace Networking {

// The network transform with the object's owner as its authority: the owner writes the pose, the other
// peers follow it.
class ClientNetworkTransform : public Engine::NetworkTransform {
public:
    bool OnIsServerAuthoritative() const override { return false; }

    static void Describe(Engine::TypeBuilder<ClientNetworkTransform>& t);
};

} // namespace Networking
