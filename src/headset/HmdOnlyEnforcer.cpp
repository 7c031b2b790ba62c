#include "headset/HmdOnlyEnforcer.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/xr/headset/XRHeadset.h"

void HmdOnlyEnforcer::Describe(Engine::TypeBuilder<HmdOnlyEnforcer>& t) {
    t.Name("HmdOnlyEnforcer");
    t.Field("subjects", &HmdOnlyEnforcer::subjects);
}

void HmdOnlyEnforcer::OnStart() {
    if (Engine::XRHeadset::Of(runtime()).isPresent())
        return;
    // A subject destroyed before the first frame has nothing left to switch off.
    for (const auto& subject : subjects)
        if (Engine::Behaviour* behaviour = subject.Get())
            behaviour->SetEnabled(false);
}
