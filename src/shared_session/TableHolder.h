#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <vector>

// The root of one spawned shared table: the objects the SceneBuilder made for it, in the order of the
// reference layout (copies without a NetworkObject exist on the server only and are listed too).
class TableHolder : public Engine::Behaviour {
public:
    std::vector<Engine::Ref<Engine::SceneObject>> heldObjects;

    static void Describe(Engine::TypeBuilder<TableHolder>& t);
};
