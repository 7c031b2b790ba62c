#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>

namespace Engine {

// A UI text input: what the user typed (or code set) and the hint shown while it is empty. Data only; the
// viewer draws it and writes `text` when the user types.
class InputField : public Behaviour {
public:
    std::string text;
    std::string placeholder;

    static void Describe(TypeBuilder<InputField>& t);
};

} // namespace Engine
