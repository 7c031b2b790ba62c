#pragma once

#include "engine/core/objects/Component.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// The semantic labels of a room anchor ("TABLE", "WALL_FACE", ...), in the order the room reported them.
class SemanticClassification : public Component {
public:
    std::vector<std::string> labels;

    bool Contains(std::string_view label) const;

    static void Describe(TypeBuilder<SemanticClassification>& t);
};

} // namespace Engine
