#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <vector>

// Keeps headset-only behaviours off on a run without a headset: before the first frame, when the XR SDK
// reports no headset present, every behaviour in `subjects` is disabled, in list order (those already
// disabled too). With a headset present it does nothing. Acts once.
class HmdOnlyEnforcer : public Engine::Behaviour {
public:
    std::vector<Engine::Ref<Engine::Behaviour>> subjects;

    void OnStart() override;

    static void Describe(Engine::TypeBuilder<HmdOnlyEnforcer>& t);
};
