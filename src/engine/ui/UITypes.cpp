#include "engine/ui/UITypes.h"

#include "engine/core/FieldCodec.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace Engine {

void RegisterUITypes() {
    TypeRegistry::Register<Image>();
    TypeRegistry::Register<Text>();
}

} // namespace Engine
