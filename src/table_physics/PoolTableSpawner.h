#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <memory>

// Puts a copy of the table template under its object when created, so that a scene file can join the
// table by naming its template. Main thread only.
class PoolTableSpawner : public Engine::Behaviour {
public:
    void OnCreate() override;

    static void Describe(Engine::TypeBuilder<PoolTableSpawner>& t);

    std::shared_ptr<Engine::Template> table;
};
