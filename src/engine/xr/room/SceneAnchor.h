#pragma once

#include "engine/core/objects/Component.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>

namespace Engine {

// Marks a scene object as one anchor of the room model; `uuid` is the anchor's id in the room file.
class SceneAnchor : public Component {
public:
    std::string uuid;

    static void Describe(TypeBuilder<SceneAnchor>& t);
};

} // namespace Engine
