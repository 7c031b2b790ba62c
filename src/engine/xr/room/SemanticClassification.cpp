/*
 * Looks labels up by a linear scan for an exact, case-sensitive match, so an empty list contains
 * nothing, and describes that list to reflection.
 */
#include "engine/xr/room/SemanticClassification.h"

#include "engine/core/reflection/FieldCodec.h"

#include <algorithm>

namespace Engine {

bool SemanticClassification::Contains(std::string_view label) const {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

void SemanticClassification::Describe(TypeBuilder<SemanticClassification>& t) {
    t.Name("Engine.SemanticClassification");
    t.Field("labels", &SemanticClassification::labels);
}

} // namespace Engine
