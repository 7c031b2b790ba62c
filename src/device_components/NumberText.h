#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/ui/Text.h"

#include <cstdint>

namespace Nubix::Example {

// Shows a number on the UI text of its own object, for binding to a hook with an integer (a score, a die).
// Main thread only.
class NumberText : public Engine::Behaviour {
public:
    // The empty text for a negative number (none), else its decimal text.
    void SetNumber(int32_t number);

    void OnCreate() override;

    static void Describe(Engine::TypeBuilder<NumberText>& t);

    Engine::Ref<Engine::Text> text;
};

} // namespace Nubix::Example
