/*
 * Enters the shared session's types in the engine's type registry. The engine's own net, render
 * and UI types go in first, then the two enumerations, then the behaviours, so what a behaviour's
 * fields are made of is registered ahead of it.
 */
#include "shared_session/SharedSessionTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/net/NetTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/ui/UITypes.h"
#include "shared_session/ChangeOwnershipRequester.h"
#include "shared_session/ClientNetworkTransform.h"
#include "shared_session/GameManager.h"
#include "shared_session/HostOnlyEnforcer.h"
#include "shared_session/LobbyManager.h"
#include "shared_session/PlayerCameraFollow.h"
#include "shared_session/PlayerLauncher.h"
#include "shared_session/PlayerPainter.h"
#include "shared_session/PlayerType.h"
#include "shared_session/ResetButton.h"
#include "shared_session/SceneBuilder.h"
#include "shared_session/StartType.h"
#include "shared_session/TableHolder.h"

namespace Networking {

// Sets the type's own name and leaves its fields to DescribeFields, which works on the same
// builder.
void ClientNetworkTransform::Describe(Engine::TypeBuilder<ClientNetworkTransform>& t) {
    t.Name("Networking.ClientNetworkTransform");
    DescribeFields(t);
}

} // namespace Networking

namespace Lumora {

void RegisterSharedSessionTypes() {
    using Engine::TypeRegistry;
    Engine::RegisterNetTypes();
    Engine::RegisterRenderTypes();
    Engine::RegisterUITypes();
    // PlayerLauncher describes two fields of this type. A value added to the enum needs its name
    // here as well.
    TypeRegistry::RegisterEnum<Networking::StartType>({
        {"Server", Networking::StartType::Server},
        {"Host", Networking::StartType::Host},
        {"Client", Networking::StartType::Client},
    });
    // The names and numbers equal those of StartType, but it is a separate type and needs its own
    // table.
    TypeRegistry::RegisterEnum<Networking::PlayerType>({
        {"Server", Networking::PlayerType::Server},
        {"Host", Networking::PlayerType::Host},
        {"Client", Networking::PlayerType::Client},
    });
    // A new behaviour needs a line in this list before scene files can name it.
    TypeRegistry::Register<Networking::PlayerLauncher>();
    TypeRegistry::Register<Networking::LobbyManager>();
    TypeRegistry::Register<Networking::PlayerPainter>();
    TypeRegistry::Register<Networking::PlayerCameraFollow>();
    TypeRegistry::Register<Networking::ChangeOwnershipRequester>();
    TypeRegistry::Register<Networking::ClientNetworkTransform>();
    TypeRegistry::Register<SceneBuilder>();
    TypeRegistry::Register<TableHolder>();
    TypeRegistry::Register<GameManager>();
    TypeRegistry::Register<ResetButton>();
    TypeRegistry::Register<HostOnlyEnforcer>();
}

} // namespace Lumora
