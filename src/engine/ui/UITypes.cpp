#include "engine/ui/UITypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace Engine {

void RegisterUITypes() {
    TypeRegistry::Register<Image>();
    TypeRegistry::Register<Text>();
    TypeRegistry::Register<InputField>();
}

// Types without a .cpp of their own describe themselves here, where the field codecs are compiled anyway.
void Text::Describe(TypeBuilder<Text>& t) {
    t.Name("Engine.Text");
    t.Field("text", &Text::text);
    t.Field("color", &Text::color);
    t.Field("fontSize", &Text::fontSize, AtLeast(1));
}

void InputField::Describe(TypeBuilder<InputField>& t) {
    t.Name("Engine.InputField");
    t.Field("text", &InputField::text);
    t.Field("placeholder", &InputField::placeholder);
}

} // namespace Engine
