#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace Lumora {

class ShotRecorder;

// Sits next to a PocketDetector and tells the recorder which ball entered that pocket, by the same naming
// rule the detector reads. Added by ShotRecorder; the detector itself is left as it is.
class PocketWatch : public Engine::Behaviour {
public:
    void OnTriggerEnter(Engine::Collider& other) override;
    static void Describe(Engine::TypeBuilder<PocketWatch>& t);

    Engine::Ref<ShotRecorder> recorder;
};

} // namespace Lumora
