/*
 * Passes the pointer callbacks on to two event hooks, and registers those hooks by name so that
 * the reflection layer can reach them as fields.
 */
#include "device_components/Clickable.h"

#include "engine/core/reflection/FieldCodec.h"

namespace Nubix::Example {

void Clickable::Describe(Engine::TypeBuilder<Clickable>& t) {
    t.Name("Nubix.Example.Clickable");
    t.Field("MouseDown", &Clickable::MouseDown);
    t.Field("MouseUp", &Clickable::MouseUp);
}

void Clickable::OnPointerDown() {
    MouseDown.Invoke();
}

void Clickable::OnPointerUp(bool overPressedCollider) {
    if (overPressedCollider)
        MouseUp.Invoke();
}

} // namespace Nubix::Example
