/*
 * Describes the type's name and its one field for reflection.
 */
#include "shared_session/TableHolder.h"

#include "engine/core/reflection/FieldCodec.h"

void TableHolder::Describe(Engine::TypeBuilder<TableHolder>& t) {
    t.Name("TableHolder");
    t.Field("heldObjects", &TableHolder::heldObjects);
}
