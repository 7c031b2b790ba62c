/*
 * Writes an integer to the text component of its own object, which is blanked on creation and
 * stays so until SetNumber is called.
 */
#include "device_components/NumberText.h"

#include "engine/core/reflection/FieldCodec.h"

#include <string>

namespace Nubix::Example {

void NumberText::Describe(Engine::TypeBuilder<NumberText>& t) {
    t.Name("Nubix.Example.NumberText");
    t.Requires<Engine::Text>();
    t.Method("SetNumber", &NumberText::SetNumber);
}

void NumberText::OnCreate() {
    text = Engine::Ref<Engine::Text>(GetComponent<Engine::Text>());
    text->text.clear();
}

void NumberText::SetNumber(int32_t number) {
    // 0 still shows as "0"; -1 blanks the label.
    if (Engine::Text* label = text.Get())
        label->text = number < 0 ? std::string() : std::to_string(number);
}

} // namespace Nubix::Example
