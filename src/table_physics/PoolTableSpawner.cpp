/*
 * Turns the template reference of a scene file into live objects at creation time, through the
 * scene loader.
 */
#include "table_physics/PoolTableSpawner.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/SceneObject.h"

#include <fmt/format.h>

void PoolTableSpawner::Describe(Engine::TypeBuilder<PoolTableSpawner>& t) {
    t.Name("PoolTableSpawner");
    t.Field("table", &PoolTableSpawner::table);
}

void PoolTableSpawner::OnCreate() {
    // `table` is dereferenced below, so an unset one has to throw first; the path in the message
    // tells which object in the scene lacks it.
    if (!table)
        throw Engine::ArgumentError(
            fmt::format("{0} (PoolTableSpawner): 'table' is not set; give it a table template such as "
                        "\"templates/pool_table.json\"",
                        sceneObject().Path()));
    Engine::SceneLoader::Instantiate(runtime(), *table, &sceneObject());
}
