/*
 * Describes the text label to the type registry, with a font size of at least 1.
 */
#include "engine/ui/Text.h"

#include "engine/core/FieldCodec.h"

namespace Engine {

void Text::Describe(TypeBuilder<Text>& t) {
    t.Name("Engine.Text");
    t.Field("text", &Text::text);
    t.Field("color", &Text::color);
    t.Field("fontSize", &Text::fontSize, AtLeast(1));
}

} // namespace Engine
