#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkBehaviour.h"

#include <vector>

// Keeps `subjects` switched off except on the host: off from creation, on once the session spawns this
// object on a host (never on a pure server or a client).
class HostOnlyEnforcer : public Engine::NetworkBehaviour {
public:
    std::vector<Engine::Ref<Engine::Behaviour>> subjects;

    void OnCreate() override;
    void OnNetworkSpawn() override;

    static void Describe(Engine::TypeBuilder<HostOnlyEnforcer>& t);
};
