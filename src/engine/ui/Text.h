#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

#include <string>

namespace Engine {

// A UI text label. Data only; the viewer draws it.
class Text : public Behaviour {
public:
    std::string text;
    Color color = Color::black();
    int fontSize = 14;

    static void Describe(TypeBuilder<Text>& t);
};

} // namespace Engine
