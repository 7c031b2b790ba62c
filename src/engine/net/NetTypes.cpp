/*
 * Hands the transport, manager, object and transform components to the type registry in one call,
 * needed before a scene that names them is loaded.
 */
#include "engine/net/NetTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkTransform.h"
#include "engine/net/UdpTransport.h"

namespace Engine {

void RegisterNetTypes() {
    TypeRegistry::Register<UdpTransport>();
    TypeRegistry::Register<NetworkManager>();
    TypeRegistry::Register<NetworkObject>();
    TypeRegistry::Register<NetworkTransform>();
}

} // namespace Engine
