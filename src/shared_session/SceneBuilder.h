#pragma once

#include "engine/core/files/Template.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkBehaviour.h"

#include <cstdint>
#include <memory>
#include <vector>

// Builds the shared table on the server: the table holder, one copy of a part template per child of
// `tableReference` (matched by name, placed at the child's world pose and local scale) and the reset
// button, all spawned as server-owned networked objects that outlive a scene unload. Resets rebuild the
// table; a client asks the server with ResetServerRpc. One per runtime: a later one removes itself.
class SceneBuilder : public Engine::NetworkBehaviour {
public:
    static constexpr uint32_t ResetServerRpcId = 3784335212u;

    // Its direct children lay the table out.
    Engine::Ref<Engine::SceneObject> tableReference;
    std::vector<std::shared_ptr<Engine::Template>> tableParts;
    // Carries a TableHolder and a NetworkObject, tagged "TableHolder".
    std::shared_ptr<Engine::Template> tableHolder;
    // Carries a NetworkObject.
    std::shared_ptr<Engine::Template> resetButton;

    SceneBuilder();

    void OnCreate() override;
    // On the server: the table, then the reset button.
    void OnNetworkSpawn() override;

    // On the server the table is rebuilt now; a client sends ResetServerRpc.
    void Reset();

    static void Describe(Engine::TypeBuilder<SceneBuilder>& t);

private:
    void SpawnTable();
    void SpawnResetButton();
    void ResetTable();

    uint64_t _resetFrame = ~uint64_t{0}; // the frame of the last reset
};
