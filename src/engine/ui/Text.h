#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Color.h"

#include <string>

namespace Engine {

// A UI text label. Data only; the viewer draws it.
class Text : public Behaviour {
public:
    std::string text;
    Color color = Color::black();
    int fontSize = 14;

    static void Describe(TypeBuilder<Text>& t) {
        t.Name("Engine.Text");
        t.Field("text", &Text::text);
        t.Field("color", &Text::color);
        t.Field("fontSize", &Text::fontSize, AtLeast(1));
    }
};

} // namespace Engine
