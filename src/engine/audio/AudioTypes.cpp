/*
 * Makes AudioSource known to the type registry, under the name its Describe gives.
 */
#include "engine/audio/AudioTypes.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"

namespace Engine {

void RegisterAudioTypes() {
    TypeRegistry::Register<AudioSource>();
}

} // namespace Engine
